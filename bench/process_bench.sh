#!/usr/bin/env bash
# The whole provider process next to curl, on loopback: hyperfine for the
# wall time and the CPU time (user + system), /usr/bin/time for the peak
# resident memory. ListInstances of generated listings (bench/listing_server)
# next to curl fetching the same listing from the same server, CreateInstance
# against the emulator next to curl sending the same five requests, and
# GetVersion next to /bin/true. Prints one table. The commands of a case
# are run in turn, run by run, so that each ratio compares runs made in
# the same stretch of time.
# Usage: process_bench.sh BUILD_DIR [EXECUTABLE...]: further provider
# executables (a static build) are measured beside the build's own.
# BENCH_RUNS sets the runs per measurement (default 20).
set -euo pipefail

build=$(cd "${1:?usage: process_bench.sh BUILD_DIR [EXECUTABLE...]}" && pwd)
shift
providers=("$build/garm-provider-tarnvelo")
for extra in "$@"; do providers+=("$(realpath "$extra")"); done
runs=${BENCH_RUNS:-20}
emulator="$build/tools/tarnvelo-emulator/tarnvelo-emulator"
work=$(mktemp -d)
emulator_pid=""
cleanup() {
  # Closing its input ends the listing server.
  if [ -n "${LISTINGS_PID:-}" ]; then
    exec {LISTINGS[1]}>&- 2>/dev/null || true
    wait "$LISTINGS_PID" 2>/dev/null || true
  fi
  if [ -n "$emulator_pid" ]; then
    kill -TERM "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/recorded"
coproc LISTINGS { "$build/bench/listing_server" "$work/recorded"; }
read -r listing_url <&"${LISTINGS[0]}"

# shellcheck source=bench/provider_config.sh
. "$(dirname "$0")/provider_config.sh"
export GARM_CONTROLLER_ID=5f1c0e2a-7d1b-4c55-9a3e-0c7b2d9e8f10
export GARM_POOL_ID=3f2a9c1d-6b7e-4f10-8c2d-4e5f6a7b8c9d

# One line per measured command: case, command, wall ms, its deviation, CPU
# ms, peak MiB, and whether it is the case's floor.
results="$work/results.tsv"

# The highest peak resident set (MiB) of three runs of a command line.
peak_mib() {
  local peak=0 kib
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$work/time.out" bash -c "$1" >/dev/null
    kib=$(tail -n 1 "$work/time.out")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }'
}

# A command run before every timed run (and before each memory run), or
# none.
prepare=""

# How hyperfine starts the commands: through bash (whose start it measures
# and subtracts), or directly ("none") for commands too short for that.
shell=bash

# measure CASE WARMUP NAME=COMMAND... : the first command is the floor.
# Names hold no comma (hyperfine's table is read as comma-separated).
# The commands take turns, one run each per round and the order reversed
# every other round, so that a change in the host's speed during the
# measurement (this machine's varies by twice within minutes) falls on
# every command alike rather than on whichever ran in that stretch.
measure() {
  local case_name=$1 warmup=$2
  shift 2
  local names=() commands=() forward=() spec
  for spec in "$@"; do
    names+=("${spec%%=*}")
    commands+=("${spec#*=}")
    forward+=("${#forward[@]}")
  done
  local prepared=()
  [ -z "$prepare" ] || prepared=(--prepare "$prepare")
  local per_run="$work/runs.tsv" round order args i
  : >"$per_run"
  for ((round = 0; round < runs; round++)); do
    order=("${forward[@]}")
    if ((round % 2 == 1)); then
      order=()
      for ((i = ${#forward[@]} - 1; i >= 0; i--)); do order+=("$i"); done
    fi
    args=()
    for i in "${order[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
    hyperfine --shell="$shell" --warmup "$((round == 0 ? warmup : 0))" --runs 1 --style none \
      "${prepared[@]}" --export-csv "$work/hyperfine.csv" "${args[@]}" >/dev/null
    # name, wall seconds, CPU seconds of each run
    awk -F, 'NR > 1 { printf "%s\t%s\t%.9f\n", $1, $2, $5 + $6 }' "$work/hyperfine.csv" >>"$per_run"
  done
  local peak stats
  for i in "${forward[@]}"; do
    peak=$(peak_mib "${prepare:+$prepare; }${commands[$i]}")
    # mean wall, its standard deviation, mean CPU, in ms
    stats=$(awk -F'\t' -v name="${names[$i]}" '
      $1 == name { n++; w += $2; ww += $2 * $2; c += $3 }
      END {
        mean = w / n; var = n > 1 ? (ww - n * mean * mean) / (n - 1) : 0
        printf "%.1f\t%.1f\t%.1f", mean * 1000, sqrt(var > 0 ? var : 0) * 1000, c / n * 1000
      }' "$per_run")
    printf '%s\t%s\t%s\t%s\t%s\n' "$case_name" "${names[$i]}" "$stats" "$peak" \
      "$([ "$i" -eq 0 ] && echo 1 || echo 0)" >>"$results"
  done
}

# "provider (DIR)" for an executable in DIR.
provider_name() { echo "provider ($(basename "$(dirname "$1")"))"; }

# ListInstances of a listing of N App instances, P of them the pool's.
listing_case() {
  local n=$1 p=$2 warmup=$3 org="n$1-p$2" size
  echo "$org" >&"${LISTINGS[1]}"
  read -r size <&"${LISTINGS[0]}"
  local config
  config=$(write_provider_config "$work" "$listing_url" "$org")
  printf '{"appinst":{"key":{"organization":"%s","name":"","cloudlet_key":{"organization":"","name":""}}},"region":"EU"}' \
    "$org" >"$work/filter-$org.json"
  cat >"$work/curl-$org.cfg" <<CFG
silent
output = "/dev/null"
header = "Content-Type: application/json"
header = "Authorization: Bearer bench-token"
data-binary = "@$work/filter-$org.json"
url = "$listing_url/api/v1/auth/ctrl/ShowAppInst"
CFG
  local label
  label="ListInstances, $n instances ($(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB), $p of the pool"
  local specs=("curl=curl -K $work/curl-$org.cfg") exe
  for exe in "${providers[@]}"; do
    # Each executable's answer is checked once before it is timed.
    local got
    got=$(GARM_COMMAND=ListInstances GARM_PROVIDER_CONFIG_FILE="$config" "$exe" | grep -o '"provider_id"' | wc -l)
    [ "$got" -eq "$p" ] || { echo "$exe listed $got runners, not $p" >&2; exit 1; }
    specs+=("$(provider_name "$exe")=GARM_COMMAND=ListInstances GARM_PROVIDER_CONFIG_FILE=$config $exe")
  done
  measure "$label" "$warmup" "${specs[@]}"
}

listing_case 100000 100000 3
listing_case 1000 1000 5
listing_case 100000 100 3
runs=$((runs < 5 ? runs : 5)) listing_case 1000000 1000 1

# CreateInstance: its five requests are recorded from a run against the
# listing server, then sent again by curl to the emulator.
bootstrap="$work/bootstrap.json"
printf '{"name":"runner-bench","repo_url":"https://github.com/acme/widgets","callback-url":"https://garm.example/api/v1/callbacks","metadata-url":"https://garm.example/api/v1/metadata","instance-token":"bench-instance-token","image":"ghcr.io/acme/runner:2","pool_id":"%s","os_type":"linux","arch":"amd64","flavor":"small","labels":["self-hosted"]}' \
  "$GARM_POOL_ID" >"$bootstrap"
record_config=$(write_provider_config "$work" "$listing_url" bench-org)
GARM_COMMAND=CreateInstance GARM_PROVIDER_CONFIG_FILE="$record_config" "${providers[0]}" <"$bootstrap" >/dev/null

# shellcheck source=tools/emulator.sh
. "$(dirname "$0")/../tools/emulator.sh"
start_emulator "$emulator" "$work" bench bench-password
token=$(curl -s -X POST --data-binary "@$work/recorded/login.json" "$emulator_url/api/v1/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
{
  first=1
  for endpoint in login ShowApp CreateApp ShowAppInst CreateAppInst; do
    [ "$first" -eq 1 ] || echo next
    first=0
    path="auth/ctrl/$endpoint"
    [ "$endpoint" = login ] && path=login
    echo 'silent'
    echo 'output = "/dev/null"'
    echo 'header = "Content-Type: application/json"'
    echo 'header = "Accept: application/json"'
    # No waiting for "100 Continue", as the provider does not wait.
    echo 'header = "Expect:"'
    [ "$endpoint" = login ] || echo "header = \"Authorization: Bearer $token\""
    echo "data-binary = \"@$work/recorded/$endpoint.json\""
    echo "url = \"$emulator_url/api/v1/$path\""
  done
} >"$work/curl-create.cfg"
create_config=$(write_provider_config "$work" "$emulator_url" bench-org)
clear_state="curl -s -o /dev/null -X DELETE $emulator_url/emulator/state"
specs=("curl (5 requests)=curl -K $work/curl-create.cfg")
for exe in "${providers[@]}"; do
  $clear_state
  GARM_COMMAND=CreateInstance GARM_PROVIDER_CONFIG_FILE="$create_config" "$exe" <"$bootstrap" |
    grep -q '"status":"running"' || { echo "$exe did not create the runner" >&2; exit 1; }
  specs+=("$(provider_name "$exe")=GARM_COMMAND=CreateInstance GARM_PROVIDER_CONFIG_FILE=$create_config $exe <$bootstrap")
done
# Every run starts from an empty platform.
prepare=$clear_state measure "CreateInstance against the emulator" 3 "${specs[@]}"

specs=("/bin/true=/bin/true")
for exe in "${providers[@]}"; do specs+=("$(provider_name "$exe")=$exe"); done
export GARM_COMMAND=GetVersion GARM_PROVIDER_CONFIG_FILE=$create_config
shell=none runs=$((runs * 5)) measure "GetVersion" 10 "${specs[@]}"

# The table: each command beside its case's floor.
echo "| case | command | wall ms | CPU ms | peak MiB | wall / floor | CPU / floor |"
echo "|---|---|---:|---:|---:|---:|---:|"
awk -F'\t' '
  $7 == 1 { wall = $3; cpu = $5 }
  { printf "| %s | %s | %.1f ± %.1f | %.1f | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6,
      $7 == 1 ? "1" : sprintf("%.2f", $3 / wall), $7 == 1 ? "1" : sprintf("%.2f", $5 / cpu) }
' "$results"
echo
echo "Provider executables: ${providers[*]}; runs of each command, in turn with the others: $runs ($((runs < 5 ? runs : 5)) for 1000000 instances, $((runs * 5)) for GetVersion); load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
