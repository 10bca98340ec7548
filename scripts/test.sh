#!/usr/bin/env bash
# Installs what the project needs, builds both architectures, two sanitizer trees and the fuzz
# tree, and runs every test: all tests of the x86_64 and i386 trees, all of them again under
# AddressSanitizer and LeakSanitizer, the concurrency tests under ThreadSanitizer, repeated
# creation under valgrind's leak check, a short run of each fuzz target on its seed corpus, the
# guide benchmark at its smallest size, and the layout check of the C++ files.
# On the terminal: one line per stage and a summary; the details are in build/logs/. A failed suite
# names its failing tests and shows the last lines of their output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x86_64 i386 tsan asan fuzz

# ctest_failures TREE: each failed test of the tree's last ctest run, with its output's last lines.
ctest_failures() {
  local temporary="$root/build/$1/Testing/Temporary"
  [ -s "$temporary/LastTestsFailed.log" ] || return 0
  local name
  while IFS=: read -r _ name; do
    echo "failed: $name" >&2
    # The test's output stands between its "Output:" line and "<end of output>".
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { found = (substr($0, index($0, ": ") + 2) == name); next }
      found && /^Output:$/ { getline; inside = 1; found = 0; next }
      inside && /^<end of output>/ { inside = 0 }
      inside { print }' "$temporary/LastTest.log" | tail -n 20 | sed 's/^/    /' >&2
  done < "$temporary/LastTestsFailed.log"
  return 0
}

# gtest_failures LOG: the failing cases a gtest program names, then the log's last lines.
gtest_failures() {
  grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$1" | sort -u | sed 's/^\[  FAILED  \] /failed: /' >&2 || true
  stage_tail "$1" 30
}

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

for tree in x86_64 i386 asan; do
  suite "tests of build/$tree" "$logs/test-$tree.log" \
    ctest --test-dir "$root/build/$tree" --output-on-failure -j 8 || ctest_failures "$tree"
done
# The sanitizer splits its options at spaces: the path is quoted, as a checkout may have one in it.
suite "concurrency tests under ThreadSanitizer" "$logs/test-tsan.log" \
  env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions='$root/tests/tsan.supp'" \
  "$root/build/tsan/tests/addon_tests" --gtest_filter='ConcurrencyTest.*' ||
  gtest_failures "$logs/test-tsan.log"
suite "100 creations and destructions under valgrind" "$logs/test-valgrind.log" \
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=9 \
  "$root/build/x86_64/tests/addon_tests" \
  --gtest_filter='CreationTest.RepeatedCreationLeavesNothingBehind' ||
  gtest_failures "$logs/test-valgrind.log"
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
