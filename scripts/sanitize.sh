#!/usr/bin/env bash
# Builds the C++ suites (mavlin_tests) with AddressSanitizer + UndefinedBehaviorSanitizer in
# build-asan/ and with ThreadSanitizer in build-tsan/, runs each, and prints a summary. Fails
# when a build fails, a test fails or a sanitizer reports anything. The suppression files
# (scripts/lsan.supp, scripts/tsan.supp) name only GTK, GLib and WebKit internals, never our
# code. Not part of scripts/test.sh: two more builds of everything take a while.
#
# Usage: scripts/sanitize.sh [address] [thread]     (default: both, address first)
#   GTEST_FILTER=Suite.*   runs part of the suites
#   MAVLIN_SANITIZE_JOBS=N build jobs (default 2)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${MAVLIN_SANITIZE_JOBS:-2}
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Keep going after a report so one run shows them all; the exit status still says so.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1"

summary=()
failed=0

for kind in "${kinds[@]}"; do
  case $kind in
    address) dir=build-asan ;;
    thread) dir=build-tsan ;;
    *) echo "scripts/sanitize.sh: unknown kind '$kind' (address or thread)" >&2; exit 2 ;;
  esac
  echo "==== $kind: building $dir"
  if ! cmake -S . -B "$dir" -G Ninja -DMAVLIN_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
     ! cmake --build "$dir" --target mavlin_tests -j "$jobs"; then
    summary+=("$kind: BUILD FAILED")
    failed=1
    continue
  fi

  echo "==== $kind: running mavlin_tests"
  log=$root/$dir/sanitize.log
  # The tests run from bin/, where deno and preload.ts are, as under CTest.
  (cd "$dir/bin" && ./mavlin_tests --gtest_filter="${GTEST_FILTER:-*}") >"$log" 2>&1
  status=$?
  reports=$(grep -cE "^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer:|SUMMARY: UndefinedBehaviorSanitizer|.*: runtime error: )" "$log")
  passed=$(grep -oE "\[  PASSED  \] [0-9]+ tests?" "$log" | grep -oE "[0-9]+" || echo 0)
  failing=$(grep -cE "^\[  FAILED  \] [A-Za-z_].*\.[A-Za-z_]" "$log")
  grep -E "^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer:|SUMMARY: |\[  FAILED  \] )" "$log" | sort | uniq -c | sed 's/^/    /'
  if [ "$status" -eq 0 ] && [ "$reports" -eq 0 ]; then
    summary+=("$kind: clean, $passed tests passed (log: $dir/sanitize.log)")
  else
    summary+=("$kind: FAILED with status $status, $reports sanitizer reports, $failing failed tests (log: $dir/sanitize.log)")
    failed=1
  fi
done

echo "==== summary"
printf '%s\n' "${summary[@]}"
exit $failed
