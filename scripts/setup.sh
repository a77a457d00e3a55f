#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, then configures and
# builds. Safe to run again: it only installs what is missing and rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}

DEB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libspdlog-dev libbrotli-dev libsodium-dev
  libcurl4-openssl-dev libzip-dev minisign openssl lintian file
  libgtest-dev libgmock-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils imagemagick tesseract-ocr tesseract-ocr-eng chromium
  python3-xlib python3-gi gir1.2-gtk-3.0 iproute2
  fonts-noto-color-emoji fonts-noto-cjk
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page is built with Vite 8, which needs Node.js 20.19 or later and npm 11.
node_ok=$(node -e 'const [a,b]=process.versions.node.split(".").map(Number);console.log(a>22||(a===20&&b>=19)||(a===22&&b>=12)?1:0)')
if [ "$node_ok" != 1 ]; then
  echo "Node.js $(node --version) is too old; installing Node.js 22 from the npm registry"
  as_root npm install -g node@22
  hash -r
fi
if [ "$(npm --version | cut -d. -f1)" -lt 11 ]; then
  echo "Upgrading npm to 11"
  as_root npm install -g npm@11
  hash -r
fi

# npm packages, exactly as the lock files say; skipped when node_modules is newer than the lock.
npm_ci() {
  local folder=$1
  if [ ! -f "$folder/node_modules/.package-lock.json" ] || [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
    (cd "$folder" && npm ci --no-audit --no-fund)
  fi
}
npm_ci resources/deno
npm_ci web

cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR"
