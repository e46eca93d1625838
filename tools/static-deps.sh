#!/usr/bin/env bash
# Builds the libraries that Debian ships without a static archive (libcurl,
# simdjson) from their Debian source packages, once, into
# build/static-deps/ARCH/prefix. Usage: static-deps.sh x86_64|aarch64
#
# aarch64 is a cross build (cmake/aarch64-linux-gnu.cmake): Debian's arm64
# development packages of OpenSSL, utf8proc, fmt and toml++ are downloaded
# through the same private apt state and unpacked into
# build/static-deps/aarch64/sysroot, not installed.
#
# The sources come through apt with a private state under build/apt: its own
# deb-src list (the machine's Debian mirrors), package lists and cache, so the
# machine's apt configuration is never touched; apt checks the signatures as
# for any install. The source version is the one of the installed -dev
# package, so the static and the dynamic builds see the same library.
set -euo pipefail
arch=${1:?usage: static-deps.sh x86_64|aarch64}
top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/build/static-deps/$arch"
prefix="$deps/prefix"
state="$top/build/apt"
sources="$top/build/static-src"
jobs=$(nproc 2>/dev/null || echo 2)
cross=()
case "$arch" in
  x86_64) ;;
  aarch64) cross=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake") ;;
  *) echo "static-deps.sh: unknown architecture $arch" >&2; exit 2 ;;
esac

curl_version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
simdjson_version=$(dpkg-query -W -f='${Version}' libsimdjson-dev)
stamp="$prefix/.built-from"
want="curl=$curl_version simdjson=$simdjson_version"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

# Source and arm64 entries for the Debian mirrors the machine already uses.
write_sources() {
  mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
  local list="$state/sources.list.d/debian-src.sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
  else
    cat >"$list" <<'EOF'
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
}

private_apt() {
  local tool=$1
  shift
  "$tool" -o Dir::Etc::SourceList=/dev/null \
    -o Dir::Etc::SourceParts="$state/sources.list.d" \
    -o Dir::State::Lists="$state/lists" \
    -o Dir::Cache="$state/cache" \
    -o APT::Architectures::=arm64 \
    -o APT::Sandbox::User="$(id -un)" "$@"
}

# Unpacks the source of package into $sources/<package>-<upstream version>
# (with Debian's patches): the installed version when the mirror still serves
# it, else the mirror's current one.
fetch_source() {
  local package=$1 version=$2
  local upstream=${version#*:}
  upstream=${upstream%-*}
  local dir="$sources/$package-$upstream"
  if [ ! -d "$dir" ]; then
    mkdir -p "$sources"
    if ! (cd "$sources" && private_apt apt-get -qq source "$package=$version") >&2; then
      echo "static-deps: $package $version is no longer served; taking the current source" >&2
      (cd "$sources" && private_apt apt-get -qq source "$package") >&2
      dir=$(find "$sources" -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1)
    fi
  fi
  echo "$dir"
}

# The arm64 packages of the libraries that Debian ships as static archives
# (and the headers-only ones): the versions installed on this machine where
# the mirror still serves them, else the current ones.
unpack_arm64_sysroot() {
  local sysroot="$deps/sysroot" debs="$deps/debs"
  rm -rf "$sysroot" "$debs"
  mkdir -p "$sysroot" "$debs"
  local p version
  for p in libssl-dev libssl3 libutf8proc-dev libutf8proc2 libfmt-dev libfmt9 \
    libtomlplusplus-dev libtomlplusplus3; do
    version=$(dpkg-query -W -f='${Version}' "$p")
    (cd "$debs" && private_apt apt-get -qq download "$p:arm64=$version" 2>/dev/null ||
      private_apt apt-get -qq download "$p:arm64") >&2
  done
  for p in "$debs"/*.deb; do dpkg-deb -x "$p" "$sysroot"; done
}

write_sources
private_apt apt-get -qq update
[ "$arch" = aarch64 ] && unpack_arm64_sysroot

# libcurl for this program only: HTTP and HTTPS over OpenSSL, proxies, the
# threaded resolver. No CA path is taken from the build machine: the
# provider finds its certificates at run time.
curl_src=$(fetch_source curl "$curl_version")
# Debian's last two patches turn the tree into the GnuTLS and NSS flavours.
for p in 99_nss 90_gnutls; do
  if patch -R -p1 -s -f --dry-run -d "$curl_src" <"$curl_src/debian/patches/$p.patch" >/dev/null; then
    patch -R -p1 -s -f -d "$curl_src" <"$curl_src/debian/patches/$p.patch"
  fi
done
cmake -S "$curl_src" -B "$deps/curl-build" -G Ninja -Wno-dev "${cross[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_NETRC=ON \
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON \
  -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NTLM=ON \
  -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF -DENABLE_WEBSOCKETS=OFF \
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF >/dev/null
cmake --build "$deps/curl-build" -j "$jobs" >/dev/null
cmake --install "$deps/curl-build" >/dev/null

simdjson_src=$(fetch_source simdjson "$simdjson_version")
cmake -S "$simdjson_src" -B "$deps/simdjson-build" -G Ninja -Wno-dev "${cross[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF >/dev/null
cmake --build "$deps/simdjson-build" -j "$jobs" >/dev/null
cmake --install "$deps/simdjson-build" >/dev/null

echo "$want" >"$stamp"
echo "static libraries in $prefix: $want"
