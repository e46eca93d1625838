#!/usr/bin/env bash
# The provider process against a hostile platform: the emulator's fault
# switches in the shapes that once hung a run or took its memory (a long
# bearer token with a long error text, an echo of the request, an endless
# result message, a redirect loop, a huge header line). One run of each,
# bounded by a timeout; one line per shape with its exit status, wall
# seconds, peak resident KiB and the bytes it wrote to standard error.
# Usage: hostile_bench.sh BUILD_DIR (with the provider and the emulator)
set -euo pipefail

build=$(cd "${1:?usage: hostile_bench.sh BUILD_DIR}" && pwd)
provider="$build/garm-provider-tarnvelo"
emulator="$build/tools/tarnvelo-emulator/tarnvelo-emulator"
# The longest bearer token that the emulator's HTTP server takes back in a
# request header (8 KiB, the request line and other headers included).
token_size=8000
work=$(mktemp -d)
pids=()
cleanup() {
  # An emulator that did not come up is in emulator_pid alone.
  [ -z "${emulator_pid:-}" ] || [[ " ${pids[*]} " == *" $emulator_pid "* ]] || pids+=("$emulator_pid")
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/provider_config.sh
. "$(dirname "$0")/provider_config.sh"
# shellcheck source=tools/emulator.sh
. "$(dirname "$0")/../tools/emulator.sh"
export GARM_CONTROLLER_ID=5f1c0e2a-7d1b-4c55-9a3e-0c7b2d9e8f10
export GARM_POOL_ID=3f2a9c1d-6b7e-4f10-8c2d-4e5f6a7b8c9d

# Two emulators: one that hands out ordinary tokens, one with long tokens.
mkdir "$work/plain" "$work/long-token"
start_emulator "$emulator" "$work/plain" bench bench-password
pids+=("$emulator_pid")
plain_url=$emulator_url
start_emulator "$emulator" "$work/long-token" bench bench-password --token-size "$token_size"
pids+=("$emulator_pid")
long_token_url=$emulator_url

bootstrap="$work/bootstrap.json"
printf '{"name":"runner-hostile","repo_url":"https://github.com/acme/widgets","callback-url":"https://garm.example/api/v1/callbacks","metadata-url":"https://garm.example/api/v1/metadata","instance-token":"bench-instance-\\"token","image":"ghcr.io/acme/runner:2","pool_id":"%s","os_type":"linux","arch":"amd64","flavor":"small","labels":["self-hosted"]}' \
  "$GARM_POOL_ID" >"$bootstrap"

load=$(cut -d' ' -f1-3 /proc/loadavg)
printf '%-52s %6s %9s %10s %12s\n' shape status seconds "peak KiB" "stderr bytes"

# shape SHAPE URL COMMAND FAULT: one run of COMMAND against the emulator at
# URL, emptied and with FAULT armed.
shape() {
  local name=$1 url=$2 command=$3 fault=$4 config
  curl -sSf -o /dev/null -X DELETE "$url/emulator/state"
  curl -sSf -o /dev/null -X DELETE "$url/emulator/faults"
  curl -sSf -o /dev/null -X POST --data-binary "$fault" "$url/emulator/faults"
  config=$(write_provider_config "$work" "$url" bench-org)
  local status=0
  GARM_COMMAND=$command GARM_PROVIDER_CONFIG_FILE=$config \
    /usr/bin/time -f '%e %M' -o "$work/time.out" \
    timeout --kill-after=10 120 "$provider" <"$bootstrap" >"$work/out" 2>"$work/err" || status=$?
  local seconds kib
  read -r seconds kib < <(tail -n 1 "$work/time.out")
  printf '%-52s %6s %9s %10s %12s\n' "$name" "$status" "$seconds" "$kib" "$(wc -c <"$work/err")"
}

# The message starts with the token, "b" and then 'a's, and goes on in 'a's.
printf '{"kind":"long_message","endpoint":"ShowAppInst","line":"result","bytes":8388608,"body":"b%s"}' \
  "$(printf '%*s' $((token_size - 1)) '' | tr ' ' a)" >"$work/long-message.json"
shape "ListInstances, $token_size-byte token, 8 MiB message" "$long_token_url" ListInstances \
  "@$work/long-message.json"
shape "CreateInstance, CreateApp echoes the request" "$plain_url" CreateInstance \
  '{"kind":"echo","status":400,"endpoint":"CreateApp"}'
shape "CreateInstance, 60 MiB result message" "$plain_url" CreateInstance \
  '{"kind":"long_message","endpoint":"CreateAppInst","line":"result","bytes":62914560}'
shape "ListInstances, login redirect loop (11 redirects)" "$plain_url" ListInstances \
  '{"kind":"redirect","count":11,"endpoint":"login"}'
shape "ListInstances, 200000-byte header line" "$plain_url" ListInstances \
  '{"kind":"huge_header","bytes":200000,"count":100,"endpoint":"ShowAppInst"}'
echo
echo "One run of each, timeout 120 s; load before the run: $load"
