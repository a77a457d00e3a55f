#!/usr/bin/env bash
# Configures and builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build folder of their own: only the layers up to shell
# (mavlin_common .. mavlin_shell), the asset-table tool, the fixture table and the targets, no
# page build.
# Usage: fuzz/build.sh [build folder]      (default: build/fuzz-build)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/fuzz-build}

find_tool() {
  for name in "$@"; do
    if command -v "$name" >/dev/null; then command -v "$name"; return; fi
  done
  echo "fuzz/build.sh: none of $* found; install clang-14, libfuzzer-14-dev and libclang-rt-14-dev" >&2
  exit 1
}
cc=$(find_tool clang-14 clang)
cxx=$(find_tool clang++-14 clang++)

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DMAVLIN_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "${MAVLIN_FUZZ_JOBS:-2}"
