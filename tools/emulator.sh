# Sourced by the demo and the benchmarks: starts the local TarnVelo emulator
# on a free loopback port and waits for the base URL that it prints.
#   start_emulator EMULATOR WORK_DIR USERNAME PASSWORD [FLAG...]
# Sets emulator_pid and emulator_url; the caller stops it by its pid.
start_emulator() {
  local program=$1 work=$2 username=$3 password=$4
  shift 4
  "$program" --listen 127.0.0.1:0 --username "$username" --password "$password" "$@" \
    >"$work/emulator.out" &
  emulator_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/emulator.out" ] && break
    sleep 0.05
  done
  emulator_url=$(head -n 1 "$work/emulator.out")
  [ -n "$emulator_url" ] || { echo "the emulator did not start" >&2; exit 1; }
}
