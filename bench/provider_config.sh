# Sourced by the benchmarks: a provider configuration for a platform at a
# URL and an organisation, with the benchmarks' login (bench /
# bench-password) in WORK_DIR/credentials.toml.
#   write_provider_config WORK_DIR URL ORGANIZATION
# Prints the configuration's path.
write_provider_config() {
  local work=$1 url=$2 org=$3
  cat >"$work/provider-$org.toml" <<TOML
log_file = "$work/provider.log"
credentials_file = "$work/credentials.toml"
[tarn_velo]
url = "$url"
organization = "$org"
region = "EU"
default_flavor = "tv.small"
[tarn_velo.cloudlet]
organization = "bench-operator"
name = "bench-cloudlet"
TOML
  printf 'username = "bench"\npassword = "bench-password"\n' >"$work/credentials.toml"
  echo "$work/provider-$org.toml"
}
