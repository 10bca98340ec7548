#!/usr/bin/env bash
# Installs what the project needs, builds the three architectures, the armv6 tree (the armhf tree
# with the add-on library for the first Raspberry Pi, which zig builds), two sanitizer trees and
# the fuzz tree, and runs every test: all tests of the x86_64 and i386 trees, all of the armhf and
# armv6 trees under the emulator (qemu-arm-static, started by ctest and the tests themselves), all
# of them again under AddressSanitizer and LeakSanitizer, the tests that read the clock again at
# the hours that matter, the concurrency tests under ThreadSanitizer, repeated creation under
# valgrind's leak check, a short run of each fuzz target on its seed corpus, the guide benchmark at
# its smallest size, and the layout check of the C++ files.
# On the terminal: one line per stage and a summary; the details are in build/logs/. A failed suite
# names its failing tests and shows the last lines of their output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x86_64 i386 armhf armv6 tsan asan fuzz

passed=()
failed=()
# suite TITLE LOG COMMAND...: one suite as a stage, counted in the summary; answers its status, so
# that the caller shows what failed.
suite() {
  if stage_try "$@"; then
    passed+=("$1")
  else
    failed+=("$1")
    return 1
  fi
}

# The armv6 library's tests run under the emulator's default CPU, which runs every ARM instruction:
# the tree's check of the instruction set stands in for an ARM1176, as the emulator's model of it
# cannot run Debian's armhf loader.
for tree in x86_64 i386 armhf armv6 asan; do
  suite "tests of build/$tree" "$logs/test-$tree.log" \
    ctest --test-dir "$root/build/$tree" --output-on-failure -j 8 ||
    stage_ctest_failures "$root/build/$tree"
done
# The tests that read the clock again, at the hours where faults hide: the small hours, seconds
# before midnight, both passes of Berlin's autumn night (one of them on armhf too) and its spring
# night, and the server in zones far from UTC (scripts/clock_hours.sh).
suite "the tests that read the clock, again at the hours that matter" "$logs/test-clock.log" \
  "$root/scripts/clock_hours.sh" || stage_tail "$logs/test-clock.log" 20
# The sanitizer splits its options at spaces: the path is quoted, as a checkout may have one in it.
suite "concurrency tests under ThreadSanitizer" "$logs/test-tsan.log" \
  env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions='$root/tests/tsan.supp'" \
  "$root/build/tsan/tests/addon_tests" --gtest_filter='ConcurrencyTest.*' ||
  stage_gtest_failures "$logs/test-tsan.log"
suite "100 creations and destructions under valgrind" "$logs/test-valgrind.log" \
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=9 \
  "$root/build/x86_64/tests/addon_tests" \
  --gtest_filter='CreationTest.RepeatedCreationLeavesNothingBehind' ||
  stage_gtest_failures "$logs/test-valgrind.log"
suite "fuzz targets, a short run each on the seed corpus" "$logs/fuzz-smoke.log" \
  "$root/fuzz/smoke.sh" "$root/build/fuzz" || stage_tail "$logs/fuzz-smoke.log"
suite "guide benchmark at the smallest size, both trees, TZ unset and Berlin" "$logs/bench.log" \
  "$root/scripts/bench.sh" --size small || stage_tail "$logs/bench.log"
suite "layout of the C++ files (clang-format)" "$logs/format.log" \
  "$root/scripts/check_format.sh" || stage_tail "$logs/format.log" 20

echo
echo "suites: ${#passed[@]} passed, ${#failed[@]} failed"
for title in "${failed[@]}"; do
  echo "failed: $title" >&2
done
echo "the benchmark tables: $logs/bench.log; every suite's output: $logs/"
[ "${#failed[@]}" -eq 0 ]
