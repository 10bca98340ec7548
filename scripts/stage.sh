#!/usr/bin/env bash
# Sourced by the other scripts. A stage is one step of a long job (installing packages, building a
# tree): it says in one line what it is doing and where its output goes, keeps that output in a
# log, and when it fails shows the log's last lines and names the stage.

# The folder of the logs: build/logs at the top of the repository.
stage_log_dir() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs"
  mkdir -p "$dir"
  echo "$dir"
}

# stage TITLE LOG COMMAND...: runs COMMAND with its output in LOG (overwritten); on failure shows
# the log's tail and ends the script with status 1.
stage() {
  local title="$1" log="$2"
  shift 2
  echo "$title (log: $log)"
  if ! "$@" > "$log" 2>&1; then
    echo "---- last 40 lines of $log" >&2
    tail -n 40 "$log" >&2
    echo "----" >&2
    echo "$(basename "$0"): $title failed; the whole output is in $log" >&2
    exit 1
  fi
}
