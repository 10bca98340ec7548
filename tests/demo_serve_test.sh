#!/usr/bin/env bash
# scripts/demo.sh --serve with the programs of a build tree: the page takes the port it is given,
# or the next free one when that is taken; the printed kill stops the page and the stand-in server
# and removes their temporary directory. Every process it starts ends with it.
# Usage: tests/demo_serve_test.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: demo_serve_test.sh BIN_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/demo-serve-test.XXXXXX")"
holder=""
keepers=()
finish() {
  for pid in $holder "${keepers[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap finish EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A free port of 127.0.0.1 (free a moment ago).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# answers URL: whether URL answers 200.
answers() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=5)' "$1" \
    2> /dev/null
}
# ended PID: waits up to 10 s for the process to end.
ended() {
  for _ in $(seq 1 100); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.1
  done
  return 1
}

# run_demo PORT NAME: runs the demo with --serve --port PORT; its output goes to $scratch/NAME.out.
# Sets page, work and keeper from what it printed.
run_demo() {
  local out="$scratch/$2.out"
  if ! TMPDIR="$scratch" bash "$root/scripts/demo.sh" --serve --port "$1" --bin "$bin" \
      > "$out" 2>&1; then
    cat "$out" >&2
    fail "$2: demo.sh --serve failed"
    return 1
  fi
  page="$(sed -n 's|^the guide page: \(http://127\.0\.0\.1:[0-9]*/\).*|\1|p' "$out")"
  work="$(sed -n 's|^stop the page .*, and remove \(.*\), with: kill [0-9]*$|\1|p' "$out")"
  keeper="$(sed -n 's|^stop the page .* with: kill \([0-9]*\)$|\1|p' "$out")"
  if [ -z "$page" ] || [ -z "$work" ] || [ -z "$keeper" ]; then
    cat "$out" >&2
    fail "$2: no page URL, directory or kill command in the output"
    return 1
  fi
  keepers+=("$keeper")
}

# stop_demo NAME: the printed kill, then everything the demo left must be gone.
stop_demo() {
  local children
  children="$(ps -o pid= --ppid "$keeper" | tr -s ' \n' ' ')"
  [ -n "${children// /}" ] || fail "$1: the keeper runs neither the page nor the server"
  [ -d "$work" ] || fail "$1: $work is missing while the demo serves"
  kill "$keeper"
  ended "$keeper" || fail "$1: the keeper $keeper did not end"
  for child in $children; do
    ended "$child" || fail "$1: process $child ($(cat /proc/"$child"/comm 2> /dev/null)) runs on"
  done
  [ ! -e "$work" ] || fail "$1: $work is left behind"
  answers "$page" && fail "$1: $page still answers"
  return 0
}

# The port given is free: the page takes it.
port="$(free_port)"
if run_demo "$port" free; then
  [ "$page" = "http://127.0.0.1:$port/" ] || fail "free port: the page is at $page, not on $port"
  answers "$page" || fail "free port: $page does not answer"
  grep -q "was taken" "$scratch/free.out" && fail "free port: said the port was taken"
  stop_demo "free port"
fi

# The port given is taken: the page says so and takes another.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(60)' > "$scratch/holder.port" &
holder=$!
for _ in $(seq 1 50); do [ -s "$scratch/holder.port" ] && break; sleep 0.1; done
taken="$(cat "$scratch/holder.port")"
if run_demo "$taken" taken; then
  grep -q "port $taken was taken, so the page took the next free one" "$scratch/taken.out" ||
    fail "taken port: the output does not say that port $taken was taken"
  [ "$page" != "http://127.0.0.1:$taken/" ] || fail "taken port: the page shares port $taken"
  answers "$page" || fail "taken port: $page does not answer"
  stop_demo "taken port"
fi

# Without --serve, the demo leaves nothing behind when it ends.
if TMPDIR="$scratch" bash "$root/scripts/demo.sh" --bin "$bin" > "$scratch/plain.out" 2>&1; then
  left="$(find "$scratch" -maxdepth 1 -name 'pvr-nimbrel-demo.*')"
  [ -z "$left" ] || fail "plain demo: left $left behind"
else
  cat "$scratch/plain.out" >&2
  fail "plain demo: demo.sh failed"
fi

[ "$failures" -eq 0 ] && echo "demo.sh --serve: every check passed"
exit $((failures > 0))
