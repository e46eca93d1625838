#!/usr/bin/env bash
# A runner's life as GARM drives it: the provider executable against a local
# TarnVelo emulator, with a temporary configuration. Usage: demo.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
emulator="$build/tools/tarnvelo-emulator/tarnvelo-emulator"
provider="$build/garm-provider-tarnvelo"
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

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
# shellcheck source=tools/emulator.sh
. "$(dirname "$0")/emulator.sh"
start_emulator "$emulator" "$work" garm-demo "$password"
url=$emulator_url

cat >"$work/provider.toml" <<TOML
log_file = "$work/provider.log"
credentials_file = "$work/credentials.toml"

[tarn_velo]
url = "$url"
organization = "demo-org"
region = "EU"
default_flavor = "tv.small"

[tarn_velo.cloudlet]
organization = "demo-operator"
name = "demo-cloudlet"
TOML
cat >"$work/credentials.toml" <<TOML
username = "garm-demo"
password = "$password"
TOML

controller=5f1c0e2a-7d1b-4c55-9a3e-0c7b2d9e8f10
pool=a3f9c2d1-6b7e-4f10-8c2d-4e5f6a7b8c9d

bootstrap() {
  cat <<JSON
{"name":"$1","repo_url":"https://github.com/acme/widgets","callback-url":"https://garm.example/api/v1/callbacks",
 "metadata-url":"https://garm.example/api/v1/metadata","instance-token":"demo-instance-token",
 "extra_specs":{"runner_ephemeral":true},"image":"ghcr.io/acme/actions-runner:2.321.0",
 "labels":["self-hosted","linux","x64"],"pool_id":"$pool","os_type":"linux","arch":"amd64","flavor":"small"}
JSON
}

# Runs one command with only the GARM_ variables, as GARM does.
garm() {
  local command=$1 instance=${2:-} input=${3:-}
  echo "\$ GARM_COMMAND=$command${instance:+ GARM_INSTANCE_ID=$instance} garm-provider-tarnvelo"
  local status=0
  local -a vars=(GARM_COMMAND="$command" GARM_CONTROLLER_ID="$controller" GARM_POOL_ID="$pool"
                 GARM_PROVIDER_CONFIG_FILE="$work/provider.toml" GARM_INSTANCE_ID="$instance")
  if [ -n "$input" ]; then
    env -i "${vars[@]}" "$provider" <<<"$input" >"$work/out" 2>"$work/err" || status=$?
  else
    env -i "${vars[@]}" "$provider" </dev/null >"$work/out" 2>"$work/err" || status=$?
  fi
  [ -s "$work/out" ] && { cat "$work/out"; echo; }
  [ -s "$work/err" ] && sed 's/^/stderr: /' "$work/err"
  echo "exit status $status"
  echo
}

echo "TarnVelo emulator at $url"
echo
garm CreateInstance "" "$(bootstrap garm-demo0001)"
garm CreateInstance "" "$(bootstrap garm-demo0002)"
garm ListInstances
garm GetInstance garm-demo0001
garm DeleteInstance garm-demo0001
garm ListInstances
garm RemoveAllInstances
garm ListInstances

echo "--- the provider's log file ---"
cut -c1-240 "$work/provider.log"
