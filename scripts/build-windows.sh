#!/usr/bin/env bash
# Cross-builds Mavlin for 64-bit Windows on Debian 12 and packs the NSIS installer:
#
#   build-windows/bin/mavlin.exe                                 (and the Windows test programs)
#   build-windows/mavlin-<version>-windows-x86_64-setup.exe      (its mavlin.exe marked "NSS")
#
# Installs what is missing (mingw-w64, Wine, NSIS, ...) with apt-get, cross-builds the
# libraries Debian ships only for Linux from Debian's own source packages (the versions the
# Linux build links, cached in build-windows/deps), builds the build-time tools natively into
# build-windows/host-tools, and reuses the page of the Linux build (web/dist). Run it again
# after a change: it rebuilds only what changed. scripts/windows-tests.sh runs the tests.
#
# Environment: WINDOWS_BUILD_DIR (default build-windows), JOBS (default 2).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
DEPS=$BUILD/deps
PREFIX=$DEPS/prefix
HOST_TOOLS=$BUILD/host-tools
JOBS=${JOBS:-2}
TRIPLET=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
SYSROOT=/usr/$TRIPLET

log() { echo "build-windows: $*" >&2; }
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---- packages ---------------------------------------------------------------------------
# The Linux build's libraries are here too: their installed versions pin the sources below.
DEB_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine wine64 nsis python3-pefile libz-mingw-w64-dev dpkg-dev
  cmake ninja-build make file ccache autoconf automake libtool
  libbrotli-dev libsodium-dev libcurl4-openssl-dev libzip-dev nlohmann-json3-dev libspdlog-dev
  libfmt-dev libgtest-dev libgmock-dev googletest
)
missing=()
for package in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing Debian packages: ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# ---- cross-built libraries ----------------------------------------------------------------
# Each library is built from the Debian source package of the version the Linux build links
# (the installed -dev package's source version), once: a stamp names the version, and a
# changed version rebuilds it. Static libraries only, nothing else of the packages.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
BROTLI_VERSION=$(source_version libbrotli-dev)
SODIUM_VERSION=$(source_version libsodium-dev)
CURL_VERSION=$(source_version libcurl4-openssl-dev)
LIBZIP_VERSION=$(source_version libzip-dev)

# The apt sources list binary packages only; a list of its own adds the matching sources.
SOURCES_LIST=/etc/apt/sources.list.d/mavlin-debian-src.sources
ensure_deb_src() {
  if apt-cache showsrc --only-source brotli 2>/dev/null | grep '^Package:' >/dev/null; then return; fi
  if [ ! -f "$SOURCES_LIST" ]; then
    log "adding Debian's source packages to apt ($SOURCES_LIST)"
    local base=/etc/apt/sources.list.d/debian.sources
    [ -f "$base" ] || { echo "build-windows: $base not found: add a deb-src entry for Debian 12 by hand" >&2; exit 1; }
    # The same entries as debian.sources, as source entries.
    sed -e 's/^Types:.*/Types: deb-src/' "$base" | as_root tee "$SOURCES_LIST" >/dev/null
  fi
  as_root apt-get update >&2
}

# download_source <source package> <version> <folder>: downloads that exact source package and
# unpacks it (Debian's patches applied); fails quietly (log in $DEPS/download/<package>.log).
download_source() {
  local package=$1 version=$2 folder=$3
  rm -rf "$folder" "$DEPS/download/$package"
  mkdir -p "$DEPS/download/$package" "$DEPS/src"
  (cd "$DEPS/download/$package" &&
    apt-get source --only-source --download-only -q -o APT::Sandbox::User=root "$package=$version" &&
    dpkg-source --no-check -x ./*.dsc "$folder") >"$DEPS/download/$package.log" 2>&1
}

# served_versions <source package> <version>: the versions of that source package that apt
# serves with the same upstream version (epoch and upstream part alike), newest first by
# dpkg's order (which sorts 1.0.9-2+deb12u1 after 1.0.9-2).
served_versions() {
  local package=$1 upstream=${2%-*} candidate i sorted=()
  while read -r candidate; do
    [ "${candidate%-*}" = "$upstream" ] || continue
    i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$candidate"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:$i}" "$candidate" "${sorted[@]:$i}")
  done < <(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# source_note <package> <installed version> <source version>: the warning that the Windows
# build is made from another Debian revision than the Linux build links.
source_note() {
  local package=$1 installed=$2 used=$3
  if dpkg --compare-versions "$used" lt "$installed"; then
    log "WARNING: the Debian source of $package $installed (the installed version) is not served;" \
      "the Windows build uses $package $used, the newest served source of the same upstream version," \
      "and lacks the update $installed"
  else
    log "WARNING: the Debian source of $package $installed (the installed version) is not served;" \
      "the Windows build uses $package $used, the newest served source of the same upstream version," \
      "which is newer than the installed one"
  fi
}

# fetch_source <source package> <version>: unpacks the Debian source of exactly that version
# into $DEPS/src/<package>-<version> and prints the version taken and the folder. When that
# version is not served (a security update whose source the mirror no longer or not yet
# has), it takes the newest served source of the same upstream version and warns, naming both.
fetch_source() {
  local package=$1 version=$2 folder=$DEPS/src/$1-$2 candidate
  if [ -f "$folder/.unpacked" ]; then echo "$version $folder"; return; fi
  for candidate in "$DEPS"/src/"$package"-*/.substitute-for-"$version"; do
    [ -f "$candidate" ] || continue
    folder=$(dirname "$candidate")
    echo "$(cat "$candidate") $folder"
    return
  done
  ensure_deb_src
  log "fetching the Debian source package $package $version"
  if download_source "$package" "$version" "$folder"; then
    touch "$folder/.unpacked"
    echo "$version $folder"
    return
  fi
  local failure
  failure=$(cat "$DEPS/download/$package.log")
  while read -r candidate; do
    [ -n "$candidate" ] && [ "$candidate" != "$version" ] || continue
    folder=$DEPS/src/$package-$candidate
    log "the source of $package $version is not served; fetching $package $candidate"
    if download_source "$package" "$candidate" "$folder"; then
      touch "$folder/.unpacked"
      echo "$candidate" >"$folder/.substitute-for-$version"
      echo "$candidate $folder"
      return
    fi
  done < <(served_versions "$package" "$version")
  echo "$failure" >&2
  echo "build-windows: could not fetch the source package $package $version, nor another of upstream ${version%-*}" >&2
  exit 1
}

stamp_ok() { [ -f "$PREFIX/.stamp-$1" ] && [ "$(cat "$PREFIX/.stamp-$1")" = "$2" ]; }
stamp_set() { echo "$2" >"$PREFIX/.stamp-$1"; }
# Which source a library was built from; a substitute is warned about on every run, not only
# on the one that built it.
remember_source() {  # remember_source <name> <source package> <installed version> <version used>
  echo "$2 $3 $4" >"$PREFIX/.source-$1"
  [ "$3" = "$4" ] || source_note "$2" "$3" "$4"
}
recall_source() {  # recall_source <name>
  local file=$PREFIX/.source-$1 package installed used
  [ -f "$file" ] || return 0
  read -r package installed used <"$file"
  [ "$installed" = "$used" ] || source_note "$package" "$installed" "$used"
}

cross_cmake() {  # cross_cmake <source> <build> <options...>
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DMAVLIN_WINDOWS_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

build_brotli() {  # the decoder only: the program never compresses
  stamp_ok brotli "$BROTLI_VERSION" && { recall_source brotli; return; }
  local fetched source used
  fetched=$(fetch_source brotli "$BROTLI_VERSION")
  used=${fetched%% *} source=${fetched#* }
  log "cross-building Brotli $used (decoder)"
  local objects=$DEPS/obj/brotli
  rm -rf "$objects" && mkdir -p "$objects" "$PREFIX/lib" "$PREFIX/include"
  for part in common dec; do
    for file in "$source"/c/$part/*.c; do
      $TRIPLET-gcc-posix -O2 -I"$source/c/include" -c "$file" -o "$objects/$part-$(basename "$file" .c).o"
    done
    rm -f "$PREFIX/lib/libbrotli$part.a"
    $TRIPLET-ar rcs "$PREFIX/lib/libbrotli$part.a" "$objects"/$part-*.o
  done
  cp -r "$source/c/include/brotli" "$PREFIX/include/"
  stamp_set brotli "$BROTLI_VERSION"
  remember_source brotli brotli "$BROTLI_VERSION" "$used"
}

build_sodium() {  # the minimal build holds everything the updater uses (Ed25519, BLAKE2b, base64)
  stamp_ok sodium "$SODIUM_VERSION" && { recall_source sodium; return; }
  local fetched source used
  fetched=$(fetch_source libsodium "$SODIUM_VERSION")
  used=${fetched%% *} source=${fetched#* }
  log "cross-building libsodium $used"
  local build=$DEPS/obj/sodium
  rm -rf "$build" && mkdir -p "$build"
  # Debian's source package has no generated configure script: it is made as Debian makes it.
  [ -x "$source/configure" ] || (cd "$source" && autoreconf -fi >/dev/null 2>&1)
  (cd "$build" &&
    "$source/configure" --host=$TRIPLET --prefix="$PREFIX" --enable-minimal --disable-shared --enable-static \
      --disable-dependency-tracking --disable-pie --disable-ssp CC=$TRIPLET-gcc-posix >/dev/null &&
    make -j"$JOBS" -C src/libsodium install >/dev/null)
  stamp_set sodium "$SODIUM_VERSION"
  remember_source sodium libsodium "$SODIUM_VERSION" "$used"
}

build_curl() {  # HTTPS through Windows' Schannel; no other protocol, no other library
  stamp_ok curl "$CURL_VERSION" && { recall_source curl; return; }
  local fetched source used
  fetched=$(fetch_source curl "$CURL_VERSION")
  used=${fetched%% *} source=${fetched#* }
  log "cross-building libcurl $used (Schannel, HTTP(S) only)"
  cross_cmake "$source" "$DEPS/obj/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DPICKY_COMPILER=OFF
  cmake --build "$DEPS/obj/curl" -j"$JOBS" >/dev/null
  cmake --install "$DEPS/obj/curl" >/dev/null
  stamp_set curl "$CURL_VERSION"
  remember_source curl curl "$CURL_VERSION" "$used"
}

build_libzip() {  # reading archives, with zlib (Debian's libz-mingw-w64-dev); no crypto, no bzip2/xz
  stamp_ok libzip "$LIBZIP_VERSION" && { recall_source libzip; return; }
  local fetched source used
  fetched=$(fetch_source libzip "$LIBZIP_VERSION")
  used=${fetched%% *} source=${fetched#* }
  log "cross-building libzip $used"
  cross_cmake "$source" "$DEPS/obj/libzip" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include"
  cmake --build "$DEPS/obj/libzip" -j"$JOBS" >/dev/null
  cmake --install "$DEPS/obj/libzip" >/dev/null
  stamp_set libzip "$LIBZIP_VERSION"
  remember_source libzip libzip "$LIBZIP_VERSION" "$used"
}

# Header-only libraries: Debian's own headers, copied so that the cross build never searches
# the build machine's /usr/include. spdlog uses fmt as an outside library (Debian's choice),
# here header-only (FMT_HEADER_ONLY, set by the Windows build).
copy_headers() {
  local key
  key="$(source_version nlohmann-json3-dev) $(source_version libspdlog-dev) $(source_version libfmt-dev)"
  stamp_ok headers "$key" && return
  log "copying the headers of nlohmann-json, spdlog and fmt"
  mkdir -p "$PREFIX/include"
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/include/spdlog" "$PREFIX/include/fmt"
  cp -r /usr/include/nlohmann /usr/include/spdlog /usr/include/fmt "$PREFIX/include/"
  stamp_set headers "$key"
}

mkdir -p "$PREFIX"
started=$SECONDS
build_brotli
build_sodium
build_curl
build_libzip
copy_headers
log "libraries ready in $PREFIX ($((SECONDS - started)) s)"

# ---- Deno for Windows ------------------------------------------------------------------------
# The same Deno as on Linux (resources/deno/package.json pins 2.9.5), from npm's
# @deno/win32-x64, which npm will not install on Linux: fetched as a package file, checked
# against its pinned integrity hash, and cached.
DENO_PACKAGE=@deno/win32-x64@2.9.5
DENO_INTEGRITY=sha512-LkcERsH0olOgevg9L9eootSr1U8ydyfnX1bS3mFqU+lGBeTYtlec5b/QF473WUOGVgPlWECrkxi4As5kEaFOzg==
DENO_DIR=$BUILD/deno-win32-x64-2.9.5
if [ ! -f "$DENO_DIR/deno.exe" ]; then
  log "fetching $DENO_PACKAGE"
  rm -rf "$DENO_DIR" && mkdir -p "$DENO_DIR"
  tarball=$(cd "$DENO_DIR" && npm pack --silent "$DENO_PACKAGE" | tail -n 1)
  actual="sha512-$(openssl dgst -sha512 -binary "$DENO_DIR/$tarball" | base64 -w0)"
  if [ "$actual" != "$DENO_INTEGRITY" ]; then
    echo "build-windows: $DENO_PACKAGE does not match its pinned integrity hash ($actual)" >&2
    exit 1
  fi
  tar -xzf "$DENO_DIR/$tarball" -C "$DENO_DIR" --strip-components=1 package/deno.exe
  rm -f "$DENO_DIR/$tarball"
fi

# ---- build-time tools, for this machine --------------------------------------------------------
# embed_assets, resolve_permissions and mark_installer run during the build, so they are built
# natively from the same sources as in the Linux build (rebuilt when a source is newer).
mkdir -p "$HOST_TOOLS"
host_tool() {  # host_tool <name> <libraries> <sources...>
  local name=$1 libraries=$2
  shift 2
  local output=$HOST_TOOLS/$name stale=0
  for source in "$@"; do [ "$output" -nt "$source" ] || stale=1; done
  [ "$output" -nt "$ROOT/src/common/result.h" ] || stale=1
  if [ $stale = 1 ]; then
    log "building $name for this machine"
    # shellcheck disable=SC2086
    g++ -std=c++20 -O2 -Wall -Wextra -I"$ROOT/src" -I"$ROOT/tools/mark_installer" "$@" -o "$output" $libraries
  fi
}
host_tool embed_assets "-lbrotlienc -lsodium" "$ROOT/tools/embed_assets/main.cpp"
host_tool resolve_permissions "" "$ROOT/tools/resolve_permissions/main.cpp"
host_tool mark_installer "" "$ROOT/tools/mark_installer/main.cpp" "$ROOT/tools/mark_installer/installer_marker.cpp"

# ---- the page --------------------------------------------------------------------------------
# The Linux build's page; built here only when it is missing (a fresh checkout without a Linux
# build).
if [ ! -f "$ROOT/web/dist/index.html" ]; then
  log "building the page (npm run build in web/)"
  [ -f "$ROOT/web/node_modules/.package-lock.json" ] || (cd "$ROOT/web" && npm ci --no-audit --no-fund)
  (cd "$ROOT/web" && npm run build --silent)
fi

# ---- the program, its tests and the installer -------------------------------------------------
cmake_args=(-S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release
  -DMAVLIN_WINDOWS_DEPS="$PREFIX" -DMAVLIN_HOST_TOOLS="$HOST_TOOLS" -DMAVLIN_DENO_EXE="$DENO_DIR/deno.exe")
if command -v ccache >/dev/null; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
[ -f "$BUILD/CMakeCache.txt" ] || log "configuring $BUILD"
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
log "built $BUILD/bin/mavlin.exe and $(ls "$BUILD"/mavlin-*-windows-x86_64-setup.exe)"
