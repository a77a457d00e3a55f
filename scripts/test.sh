#!/usr/bin/env bash
# Builds everything and runs every suite (C++ unit tests, page unit tests, browser tests and the
# end-to-end tests under Xvfb) through CTest. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

./scripts/setup.sh
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 "$@"
