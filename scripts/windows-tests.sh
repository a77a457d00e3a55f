#!/usr/bin/env bash
# Runs the tests of the Windows build (the CTest tree in build-windows/, made by
# scripts/build-windows.sh): the platform suite, the resources, the installer-kind marker and
# the installer, with the Windows programs under Wine. One Wine server is kept for the whole
# run, so each program is spared Wine's start-up; it is ended afterwards.
#
#   scripts/windows-tests.sh [ctest options]     e.g. -R windows_installer
# Environment: WINDOWS_BUILD_DIR (default build-windows), WINEPREFIX (as cmake/wine-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${WINDOWS_BUILD_DIR:-build-windows}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/mavlin-wine}
export WINEDEBUG=${WINEDEBUG:--all}
[ -f "$BUILD/CTestTestfile.cmake" ] || { echo "windows-tests: no Windows build in $BUILD: run scripts/build-windows.sh" >&2; exit 1; }

wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first program makes the prefix if needed and starts Wine's own services; it runs with no
# pipes, since those services would hold a test's output pipe open.
cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$BUILD" --output-on-failure --timeout 900 "$@"
