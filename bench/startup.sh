#!/usr/bin/env bash
# Start-up cost of the static release executable against the dynamic release
# build, whole process, with hyperfine: GetVersion, and ListInstances of a
# pool of three runners against the local emulator on loopback.
# Usage: startup.sh RELEASE_BUILD_DIR STATIC_EXECUTABLE [hyperfine flags]
set -euo pipefail

build=$(cd "${1:?usage: startup.sh RELEASE_BUILD_DIR STATIC_EXECUTABLE}" && pwd)
static=$(realpath "${2:?usage: startup.sh RELEASE_BUILD_DIR STATIC_EXECUTABLE}")
shift 2
dynamic="$build/garm-provider-tarnvelo"
emulator="$build/tools/tarnvelo-emulator/tarnvelo-emulator"
work=$(mktemp -d)
emulator_pid=""
cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill -TERM "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tools/emulator.sh
. "$(dirname "$0")/../tools/emulator.sh"
start_emulator "$emulator" "$work" bench bench-password
url=$emulator_url

# shellcheck source=bench/provider_config.sh
. "$(dirname "$0")/provider_config.sh"
config=$(write_provider_config "$work" "$url" bench-org)

pool=a3f9c2d1-6b7e-4f10-8c2d-4e5f6a7b8c9d
export GARM_CONTROLLER_ID=5f1c0e2a-7d1b-4c55-9a3e-0c7b2d9e8f10 GARM_POOL_ID=$pool
export GARM_PROVIDER_CONFIG_FILE="$config"
for i in 1 2 3; do
  printf '{"name":"runner-%s","repo_url":"https://github.com/acme/widgets","image":"ghcr.io/acme/runner:2","pool_id":"%s","os_type":"linux","arch":"amd64"}' \
    "$i" "$pool" | GARM_COMMAND=CreateInstance "$static" >/dev/null
done

# hyperfine runs the executables directly (-N), with this environment.
GARM_COMMAND=GetVersion hyperfine -N --warmup 20 --min-runs 200 "$@" \
  -n "GetVersion, dynamic" "$dynamic" -n "GetVersion, static" "$static"
GARM_COMMAND=ListInstances hyperfine -N --warmup 10 --min-runs 100 "$@" \
  -n "ListInstances (3 runners), dynamic" "$dynamic" \
  -n "ListInstances (3 runners), static" "$static"
