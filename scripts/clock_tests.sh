#!/usr/bin/env bash
# Runs the tests that read the clock, of one built tree, at a moment (see scripts/at_moment.sh):
#
#   scripts/clock_tests.sh TREE [--zone ZONE] [--how shift|zone] MOMENT [CTEST-OPTION...]
#
# TREE is a directory under build/ (x86_64, i386, armhf). The set is every test of the store, the add-on
# over HTTP, the stand-in host, pvrhost with its page, and the stand-in server: each of them reads
# the clock or a guide written from it (CLOCK_TESTS, a ctest -R pattern, names another set). Prints one line: the moment, the zone, how it was placed,
# the tree and the result (with the failing tests); answers ctest's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$1"
shift
placing=()
while [ $# -gt 0 ]; do
  case "$1" in
    --zone | --how) placing+=("$1" "$2"); shift 2 ;;
    *) placing+=("$1"); shift; break ;;
  esac
done
clock_tests="${CLOCK_TESTS:-^(store|addon|standin_host|pvrhost|standin_server)\.|^pvrhost_guide_page\.}"
log="$(mktemp)"
status=0
"$root/scripts/at_moment.sh" "${placing[@]}" -- \
  sh -c 'echo "at: $AT_MOMENT"; exec "$@"' sh ctest --test-dir "$root/build/$tree" -R "$clock_tests" \
  --output-on-failure -j 8 "$@" >"$log" 2>&1 || status=$?
at="$(sed -n 's/^at: //p' "$log" | head -1)"
summary="$(grep -E '^[0-9]+% tests passed' "$log" || echo "no ctest summary")"
skipped="$(sed -n '/did not run:/,/^$/p' "$log" | grep -c '(Skipped)' || true)"
[ "$skipped" -gt 0 ] && summary="$summary, $skipped skipped"
failing="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Not Run\).*/\1/p' "$log" | tr '\n' ' ')"
echo "$at | $tree | $summary${failing:+ | failing: $failing}"
if [ "$status" -ne 0 ] && [ -n "${CLOCK_TESTS_KEEP_LOG:-}" ]; then
  cp "$log" "$CLOCK_TESTS_KEEP_LOG"
fi
rm -f "$log"
exit "$status"
