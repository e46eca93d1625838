#!/usr/bin/env bash
# The peak resident memory of `check --pool` (and with --runners) over
# generated listings of bench/listing_server, whose every App instance is
# the pool's runner with a state of its own: the listing is read while it
# arrives, so only the counts and the listed runners are held.
# Usage: check_memory.sh BUILD_DIR [EXECUTABLE...]: further executables (an
# earlier build) are measured beside the build's own.
# CHECK_SIZES sets the listing sizes (default "100000 1000000").
set -euo pipefail

build=$(cd "${1:?usage: check_memory.sh BUILD_DIR [EXECUTABLE...]}" && pwd)
shift
providers=("$build/garm-provider-tarnvelo")
for extra in "$@"; do providers+=("$(realpath "$extra")"); done
work=$(mktemp -d)
cleanup() {
  if [ -n "${LISTINGS_PID:-}" ]; then
    exec {LISTINGS[1]}>&- 2>/dev/null || true
    wait "$LISTINGS_PID" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/recorded"
coproc LISTINGS { "$build/bench/listing_server" "$work/recorded"; }
read -r listing_url <&"${LISTINGS[0]}"
# shellcheck source=bench/provider_config.sh
. "$(dirname "$0")/provider_config.sh"
pool=3f2a9c1d-6b7e-4f10-8c2d-4e5f6a7b8c9d

printf '%-10s %-9s %s\n' instances options "peak MiB per executable"
for n in ${CHECK_SIZES:-100000 1000000}; do
  org="n$n-p$n-d"
  echo "$org" >&"${LISTINGS[1]}"
  read -r _ <&"${LISTINGS[0]}"  # built ahead of the measurements
  config=$(write_provider_config "$work" "$listing_url" "$org")
  chmod 600 "$work/credentials.toml"
  for options in "" "--runners"; do
    line=$(printf '%-10s %-9s' "$n" "${options:--}")
    for provider in "${providers[@]}"; do
      # shellcheck disable=SC2086
      /usr/bin/time -f %M -o "$work/time.out" "$provider" check "$config" --pool "$pool" \
        $options --json >"$work/report.json"
      grep -q '"ok":true' "$work/report.json" || { echo "check failed: $provider" >&2; exit 1; }
      line+=$(awk -v k="$(tail -n 1 "$work/time.out")" 'BEGIN { printf " %8.1f", k / 1024 }')
    done
    echo "$line"
  done
done
