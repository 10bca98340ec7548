#!/usr/bin/env bash
# Sourced by the other scripts. A stage is one step of a long job (installing packages, building a
# tree, running a suite of tests): it says in one line what it is doing and where its output goes,
# keeps that output in a log, and when it fails shows the log's last lines and names the stage.

# The folder of the logs: build/logs at the top of the repository.
stage_log_dir() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs"
  mkdir -p "$dir"
  echo "$dir"
}

# stage_try TITLE LOG COMMAND...: runs COMMAND with its output in LOG (overwritten) and ends the
# stage's line with "passed" or "FAILED". Answers COMMAND's status; showing what failed is left
# to the caller.
stage_try() {
  local title="$1" log="$2" status=0
  shift 2
  printf '%s (log: %s): ' "$title" "$log"
  "$@" > "$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then echo "passed"; else echo "FAILED (status $status)"; fi
  return "$status"
}

# stage_tail LOG [LINES]: shows the last lines of LOG (40 by default) on standard error.
stage_tail() {
  local log="$1" lines="${2:-40}"
  echo "---- last $lines lines of $log" >&2
  tail -n "$lines" "$log" >&2
  echo "----" >&2
}

# stage TITLE LOG COMMAND...: stage_try; on failure shows the log's tail and ends the script with
# status 1.
stage() {
  local title="$1" log="$2"
  if ! stage_try "$@"; then
    stage_tail "$log"
    echo "$(basename "$0"): $title failed; the whole output is in $log" >&2
    exit 1
  fi
}

# stage_ctest_failures BUILD_DIR: each test that failed in the last ctest run of BUILD_DIR, by name,
# with the last 20 lines of its output, on standard error. The run's log says it: a test's output
# stands between the "Output:" line below its "N/M Test: NAME" line and "<end of output>", and
# "Test Failed." follows for a failure (a time-out included).
stage_ctest_failures() {
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, ": ") + 2); lines = 0; next }
    /^Output:$/ { getline; inside = 1; next }
    inside && /^<end of output>$/ { inside = 0; next }
    inside { kept[lines++ % 20] = $0; next }
    /^Test Failed\.$/ {
      print "failed: " name
      for (i = (lines > 20 ? lines - 20 : 0); i < lines; i++) print "    " kept[i % 20]
    }' "$log" >&2
}

# stage_gtest_failures LOG: the failing cases a gtest program named in LOG, then LOG's last lines.
stage_gtest_failures() {
  grep -oE '^\[  FAILED  \] [^ ]+\.[^ ]+' "$1" | sed 's/^\[  FAILED  \] /failed: /' | sort -u >&2 ||
    true
  stage_tail "$1" 30
}
