#!/usr/bin/env bash
# Runs every benchmark of a release build. Usage: bench.sh BUILD_DIR [benchmark flags]
set -euo pipefail
build=${1:?usage: bench.sh BUILD_DIR}
shift
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
