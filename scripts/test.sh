#!/usr/bin/env bash
# Installs what the project needs, builds both architectures and two sanitizer trees, and runs
# every test: all tests of the x86_64 and i386 trees, all of them again under AddressSanitizer and
# LeakSanitizer, the concurrency tests under ThreadSanitizer, repeated creation under valgrind's
# leak check, and a short run of each fuzz target on its seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$root/build"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x86_64 i386 tsan asan fuzz

passed=0
failed=()
run() {  # run NAME COMMAND...: one suite, its output shown, its failure named in the summary
  local name="$1"
  shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed+=("$name"); fi
}

for tree in x86_64 i386 asan; do
  run "tests of build/$tree" ctest --test-dir "$root/build/$tree" --output-on-failure -j 4
done
# The sanitizer splits its options at spaces: the path is quoted, as a checkout may have one in it.
run "concurrency tests under ThreadSanitizer" \
  env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions='$root/tests/tsan.supp'" \
  "$root/build/tsan/tests/addon_tests" --gtest_filter='ConcurrencyTest.*'
run "100 creations and destructions under valgrind" \
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=9 \
  "$root/build/x86_64/tests/addon_tests" \
  --gtest_filter='CreationTest.RepeatedCreationLeavesNothingBehind'
run "fuzz targets, a short run each on the seed corpus" "$root/fuzz/smoke.sh" "$root/build/fuzz"
run "guide benchmark at the smallest size, both trees, TZ unset and Berlin" \
  "$root/scripts/bench.sh" --size small

echo
echo "suites: $passed passed, ${#failed[@]} failed"
for name in "${failed[@]}"; do
  echo "failed: $name" >&2
done
[ "${#failed[@]}" -eq 0 ]
