#!/usr/bin/env bash
# Builds the static release executable and its archive.
# Usage: release.sh   (from ./run release; the Debian packages are installed)
#
#   build/static/garm-provider-tarnvelo        the x86-64 executable
#   dist/garm-provider-tarnvelo_<version>_linux_amd64.tar.gz
#   dist/SHA256SUMS
#
# <version> is `git describe --tags --always --dirty` in a git checkout, else
# the CMake variable GARM_PROVIDER_VERSION; GetVersion prints the same text.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

version=""
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  version=$(git describe --tags --always --dirty)
fi
version_flag=()
[ -n "$version" ] && version_flag=(-DGARM_PROVIDER_VERSION="$version")

tools/static-deps.sh "$PWD/build/static-deps/x86_64/prefix"
cmake --preset static "${version_flag[@]}" >/dev/null
cmake --build --preset static -j "$jobs"
exe=build/static/garm-provider-tarnvelo
[ -n "$version" ] || version=$(sed -n 's/^GARM_PROVIDER_VERSION:STRING=//p' build/static/CMakeCache.txt)

# The executable must need nothing from the machine it runs on.
if readelf -l "$exe" | grep -q 'INTERP'; then
  echo "release: $exe has a program interpreter" >&2
  exit 1
fi
if readelf -d "$exe" 2>/dev/null | grep -q '(NEEDED)'; then
  echo "release: $exe needs shared libraries:" >&2
  readelf -d "$exe" | grep '(NEEDED)' >&2
  exit 1
fi
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
printf 'log_file = "%s/log"\ncredentials_file = "%s/credentials.toml"\n[tarn_velo]\nurl = "https://tarnvelo.invalid"\n' \
  "$check" "$check" >"$check/config.toml"
printf 'username = "release"\npassword = "check"\n' >"$check/credentials.toml"
got=$(env -i GARM_COMMAND=GetVersion GARM_CONTROLLER_ID=release-check \
  GARM_PROVIDER_CONFIG_FILE="$check/config.toml" "$exe" </dev/null)
if [ "$got" != "$version" ]; then
  echo "release: GetVersion says '$got', the release is '$version'" >&2
  exit 1
fi

name="garm-provider-tarnvelo_${version}_linux_amd64"
stage=build/dist/$name
rm -rf "$stage"
mkdir -p "$stage" dist
cp "$exe" README.md "$stage/"
cp -r examples "$stage/"
for licence in LICENSE LICENSE.md COPYING; do
  [ -f "$licence" ] && cp "$licence" "$stage/"
done
# Owner, group and times fixed, so that the same tree gives the same archive.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  -C build/dist -cf - "$name" | gzip -n >"dist/$name.tar.gz"
(cd dist && sha256sum -- *.tar.gz >SHA256SUMS)
echo "release $version:"
sed 's/^/  /' dist/SHA256SUMS
