#!/usr/bin/env bash
# The stage lines of scripts/stage.sh and what they show of a failure: a failed ctest run names
# each failing test with the last lines of its output, and no test that passed; a gtest log is
# reduced to its failing cases and its tail.
# Usage: tests/stage_report_test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stage.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/stage-report-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# expect_line TEXT FILE WHAT: FILE holds the line TEXT.
expect_line() {
  grep -qxF -- "$1" "$2" || { fail "$3: no line '$1' in:"; cat "$2" >&2; }
}

# One line per stage, ending in its result; the command's status is the stage's.
stage_try "a stage that works" "$scratch/works.log" sh -c 'echo working' > "$scratch/works.out"
expect_line "a stage that works (log: $scratch/works.log): passed" "$scratch/works.out" "passed stage"
expect_line "working" "$scratch/works.log" "passed stage's log"
status=0
stage_try "a stage that fails" "$scratch/fails.log" sh -c 'echo broken; exit 3' \
  > "$scratch/fails.out" || status=$?
[ "$status" -eq 3 ] || fail "failed stage: status $status, not 3"
expect_line "a stage that fails (log: $scratch/fails.log): FAILED (status 3)" "$scratch/fails.out" \
  "failed stage"

# stage ends the script with the log's tail and the stage's name.
status=0
(stage "the last stage" "$scratch/last.log" sh -c 'echo "the reason"; exit 1') \
  > /dev/null 2> "$scratch/last.err" || status=$?
[ "$status" -eq 1 ] || fail "stage: status $status, not 1"
expect_line "the reason" "$scratch/last.err" "stage's tail"
grep -qF "the last stage failed; the whole output is in $scratch/last.log" "$scratch/last.err" ||
  fail "stage: the failure does not name the stage and its log"

# A ctest run with one test that passes, two that fail and one that runs out of time.
mkdir -p "$scratch/project"
cat > "$scratch/project/CMakeLists.txt" << 'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(report NONE)
enable_testing()
add_test(NAME suite.Passes COMMAND sh -c "echo all well")
add_test(NAME suite.FailsLoudly COMMAND sh -c "seq 1 30; echo 'expected 2, got 3'; exit 1")
add_test(NAME other.FailsQuietly COMMAND sh -c "exit 2")
add_test(NAME other.TimesOut COMMAND sh -c "echo waiting; sleep 10")
set_tests_properties(other.TimesOut PROPERTIES TIMEOUT 1)
CMAKE
cmake -S "$scratch/project" -B "$scratch/tree" > "$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log" >&2; fail "cmake could not configure the test project"; }
ctest --test-dir "$scratch/tree" -j 4 > "$scratch/ctest.log" 2>&1 && fail "ctest passed"
stage_ctest_failures "$scratch/tree" 2> "$scratch/report.err"
expect_line "failed: suite.FailsLoudly" "$scratch/report.err" "ctest report"
expect_line "failed: other.FailsQuietly" "$scratch/report.err" "ctest report"
expect_line "failed: other.TimesOut" "$scratch/report.err" "ctest report: a time-out"
expect_line "    expected 2, got 3" "$scratch/report.err" "ctest report: the output's last line"
expect_line "    12" "$scratch/report.err" "ctest report: the last 20 lines"
grep -qx "    11" "$scratch/report.err" && fail "ctest report: more than the last 20 lines"
grep -q "Passes\|all well" "$scratch/report.err" && fail "ctest report: names a test that passed"
# A tree whose last run failed nothing reports nothing.
ctest --test-dir "$scratch/tree" -R Passes > /dev/null 2>&1
stage_ctest_failures "$scratch/tree" 2> "$scratch/quiet.err"
[ ! -s "$scratch/quiet.err" ] || fail "ctest report after a run that passed: $(cat "$scratch/quiet.err")"

# A gtest program's log.
printf '%s\n' '[ RUN      ] Soak.Runs' '[       OK ] Soak.Runs (3 ms)' '[ RUN      ] Soak.Breaks' \
  'soak_test.cpp:10: Failure' '[  FAILED  ] Soak.Breaks (1 ms)' '[  FAILED  ] 1 test, listed below:' \
  '[  FAILED  ] Soak.Breaks' > "$scratch/gtest.log"
stage_gtest_failures "$scratch/gtest.log" 2> "$scratch/gtest.err"
[ "$(grep -c '^failed: ' "$scratch/gtest.err")" -eq 1 ] || fail "gtest report: not one failed case"
expect_line "failed: Soak.Breaks" "$scratch/gtest.err" "gtest report"
expect_line "soak_test.cpp:10: Failure" "$scratch/gtest.err" "gtest report's tail"

[ "$failures" -eq 0 ] && echo "stage lines and failure reports: every check passed"
exit $((failures > 0))
