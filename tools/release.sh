#!/usr/bin/env bash
# Builds the static release executables and their archives.
# Usage: release.sh   (from ./run release; the Debian packages are installed)
#
#   build/static/garm-provider-tarnvelo        linux/amd64 (x86-64)
#   build/static-arm64/garm-provider-tarnvelo  linux/arm64, a cross build
#   dist/garm-provider-tarnvelo_<version>_linux_{amd64,arm64}.tar.gz
#       the executable, the operator's README.md, examples/ and LICENSE
#   dist/SHA256SUMS
#
# <version> is what the executables' GetVersion prints: the build makes it
# from project(VERSION) in CMakeLists.txt and the checkout's commit
# (cmake/version.cmake), as every other build of this checkout does.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Set by the first executable built; the second must say the same.
version=""

check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
printf 'log_file = "%s/log"\ncredentials_file = "%s/credentials.toml"\n[tarn_velo]\nurl = "https://tarnvelo.invalid"\n' \
  "$check" "$check" >"$check/config.toml"
printf 'username = "release"\npassword = "check"\n' >"$check/credentials.toml"

# Builds one executable and checks that it needs nothing from the machine it
# runs on and reports the release's version.
#   build_static ARCH PRESET MACHINE [RUNNER]   (RUNNER: qemu for a cross build)
build_static() {
  local arch=$1 preset=$2 machine=$3 runner=("${@:4}")
  tools/static-deps.sh "$arch"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  local exe=build/$preset/garm-provider-tarnvelo
  if ! readelf -h "$exe" | grep -q "Machine:.*$machine"; then
    echo "release: $exe is not built for $machine" >&2
    exit 1
  fi
  if readelf -l "$exe" | grep -q 'INTERP'; then
    echo "release: $exe has a program interpreter" >&2
    exit 1
  fi
  if readelf -d "$exe" 2>/dev/null | grep -q '(NEEDED)'; then
    echo "release: $exe needs shared libraries:" >&2
    readelf -d "$exe" | grep '(NEEDED)' >&2
    exit 1
  fi
  local got
  got=$(env -i GARM_COMMAND=GetVersion GARM_CONTROLLER_ID=release-check \
    GARM_PROVIDER_CONFIG_FILE="$check/config.toml" "${runner[@]}" "$exe" </dev/null)
  if [[ ! "$got" =~ ^v[0-9]+\.[0-9]+\.[0-9]+ ]]; then
    echo "release: $exe says GetVersion '$got', not a version" >&2
    exit 1
  fi
  if [ -z "$version" ]; then
    version=$got
  elif [ "$got" != "$version" ]; then
    echo "release: $exe says GetVersion '$got', the first executable '$version'" >&2
    exit 1
  fi
}

# dist/garm-provider-tarnvelo_<version>_linux_<goarch>.tar.gz
#   package PRESET GOARCH
package() {
  local preset=$1 goarch=$2
  local name="garm-provider-tarnvelo_${version}_linux_${goarch}"
  local stage=build/dist/$name
  rm -rf "$stage"
  mkdir -p "$stage" dist
  cp "build/$preset/garm-provider-tarnvelo" LICENSE "$stage/"
  # The operator's README: the repository's without the passages that need
  # the source (./run, tools/, the build), which stand between the
  # source-only comments.
  sed '/^<!-- source-only -->$/,/^<!-- \/source-only -->$/d' README.md >"$stage/README.md"
  cp -r examples "$stage/"
  # Owner, group and times fixed, so that the same tree gives the same archive.
  local stamp
  stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -C build/dist -cf - "$name" | gzip -n >"dist/$name.tar.gz"
}

build_static x86_64 static 'X86-64'
build_static aarch64 static-arm64 'AArch64' qemu-aarch64-static
rm -f dist/garm-provider-tarnvelo_*.tar.gz dist/SHA256SUMS
package static amd64
package static-arm64 arm64
(cd dist && sha256sum -- *.tar.gz >SHA256SUMS)
echo "release $version:"
sed 's/^/  /' dist/SHA256SUMS
