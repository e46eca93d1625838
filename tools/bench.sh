#!/usr/bin/env bash
# Runs every benchmark of a release build: the micro-benchmarks (flags go to
# them), then the whole-process benchmark against curl, which also measures
# the static release executable when one has been built (build/static), and
# the runs against a hostile platform.
# Usage: bench.sh BUILD_DIR [benchmark flags]
set -euo pipefail
build=$(cd "${1:?usage: bench.sh BUILD_DIR}" && pwd)
shift
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
echo "== whole process"
cd "$(dirname "$0")/.."
static=()
[ -x build/static/garm-provider-tarnvelo ] && static=(build/static/garm-provider-tarnvelo)
bench/process_bench.sh "$build" "${static[@]}"
echo "== hostile platform"
bench/hostile_bench.sh "$build"
