#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a fresh copy of its seed corpus (fuzz/corpus/<name>)
# and fails on any crash, sanitizer report, leak, time-out or memory blow-up. An input that
# failed is kept as <build folder>/artifacts/<name>/crash-* (or leak-*, timeout-*, oom-*).
# Usage: fuzz/run.sh <fuzz build folder> <name> [seconds] [more libFuzzer flags...]
set -euo pipefail
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=$1
name=$2
seconds=${3:-20}
shift $(($# < 3 ? $# : 3))

binary=$build_dir/bin/fuzz_$name
[ -x "$binary" ] || { echo "fuzz/run.sh: $binary is missing; run fuzz/build.sh first" >&2; exit 1; }

corpus=$build_dir/corpus/$name
artifacts=$build_dir/artifacts/$name
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$fuzz_dir/corpus/$name/"* "$corpus/"

flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
       -artifact_prefix="$artifacts/")
[ -f "$fuzz_dir/$name.dict" ] && flags+=(-dict="$fuzz_dir/$name.dict")
exec "$binary" "${flags[@]}" "$@" "$corpus"
