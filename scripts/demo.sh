#!/usr/bin/env bash
# The main job: installs what the project needs, builds the add-on and its stand-ins, starts the
# stand-in Quellvar server on a copy of its sample data, and has the command-line host load the
# add-on exactly as the media center does and show what the media center would show.
# With --serve, the stand-in server and "pvrhost serve" stay running afterwards for a browser, the
# page on port 8090 (or --port N), or on the next free one when that is taken. One process keeps
# them: stopping it with the "kill" the script prints stops both and removes their temporary
# directory.
# Usage: scripts/demo.sh [--serve [--port N]] [--bin DIR] [DEMO OPTIONS...]
#   --bin DIR  the programs built already in DIR (such as build/x86_64/bin): nothing is installed
#              or built
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
serve=false
page_port=8090
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --serve) serve=true; shift ;;
    --port) page_port="${2:?demo.sh: --port needs a number}"; shift 2 ;;
    --bin) bin="${2:?demo.sh: --bin needs a directory}"; shift 2 ;;
    *) break ;;
  esac
done
case "$page_port" in
  '' | *[!0-9]*) echo "demo.sh: --port needs a number from 1 to 65535, not '$page_port'" >&2; exit 2 ;;
esac
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"
if [ -z "$bin" ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" x86_64
  bin="$root/build/x86_64/bin"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/pvr-nimbrel-demo.XXXXXX")"
server_pid=""
keeper_pid=""
cleanup() {
  if [ -n "$keeper_pid" ]; then
    kill "$keeper_pid" 2> /dev/null && wait "$keeper_pid" 2> /dev/null
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A script stopped by a signal exits, so that the clean-up above runs then too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# wait_for_url LOG PID WHAT: prints the loopback URL that WHAT (process PID) says it serves at in
# LOG ("serving ... at URL"; its errors name URLs too). When WHAT ends first or names no URL within
# 10 s, shows the log's tail and fails.
wait_for_url() {
  local log="$1" pid="$2" what="$3" found
  for _ in $(seq 1 100); do
    found="$(grep -o 'serving .* at http://127\.0\.0\.1:[0-9]*/' "$log" | head -n 1 || true)"
    found="${found##* at }"
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  tail -n 40 "$log" >&2
  echo "demo.sh: $what did not start (it named no address within 10 s); its output is in $log" >&2
  return 1
}

# port_taken PORT: whether something accepts connections on 127.0.0.1:PORT.
port_taken() {
  (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null
}

# The server keeps its record list in its data directory: it gets a copy of the sample.
mkdir -p "$work/data"
cp -R "$root/standin/server/sample/." "$work/data/"
server_log="$logs/demo-server.log"
serve_log="$logs/demo-serve.log"

# keep_serving: the stand-in server and the guide page for as long as both run. Killed, or when
# either ends, it stops the other and removes the temporary directory. It writes the two URLs to
# $work/server-url and $work/page-url once they answer.
# It runs as a process of its own, so its variables are its own.
keep_serving() {
  server="" page=""
  finish() {
    trap - TERM INT EXIT
    for pid in $page $server; do kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null; done
    rm -rf "$work"
    exit 0
  }
  trap finish TERM INT EXIT
  trap '' HUP  # it outlives the terminal it was started from, as nohup does
  "$bin/quellvar-standin" --data "$work/data" --port 0 --exit-after 0 > "$server_log" 2>&1 &
  server=$!
  url="$(wait_for_url "$server_log" "$server" "the stand-in server")" || exit 1
  # The fixed port first, then the next ones, then any free port.
  for port in $(seq "$page_port" $((page_port + 9))) 0; do
    if [ "$port" -ne 0 ] && port_taken "$port"; then
      echo "$port" >> "$work/ports-taken"
      continue
    fi
    "$bin/pvrhost" --user-dir "$work/user" --server "$url" serve --port "$port" \
      > "$serve_log" 2>&1 &
    page=$!
    if page_url="$(wait_for_url "$serve_log" "$page" "pvrhost serve" 2> /dev/null)"; then
      break
    fi
    wait "$page" 2> /dev/null || true
    page=""
  done
  [ -n "$page" ] || exit 1
  echo "$url" > "$work/server-url.part" && mv "$work/server-url.part" "$work/server-url"
  echo "$page_url" > "$work/page-url.part" && mv "$work/page-url.part" "$work/page-url"
  wait -n "$server" "$page" || true
}

if $serve; then
  echo "starting the stand-in server and the guide page (logs: $server_log, $serve_log)"
  keep_serving < /dev/null > /dev/null 2>&1 &
  keeper_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$work/page-url" ] && break
    kill -0 "$keeper_pid" 2> /dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/page-url" ]; then
    tail -n 40 "$server_log" "$serve_log" >&2 || true
    echo "demo.sh: the stand-in server or the guide page did not start; see $server_log and $serve_log" >&2
    exit 1
  fi
  url="$(cat "$work/server-url")"
  page="$(cat "$work/page-url")"
else
  echo "starting the stand-in server (log: $server_log)"
  "$bin/quellvar-standin" --data "$work/data" --port 0 --exit-after 900 > "$server_log" 2>&1 &
  server_pid=$!
  url="$(wait_for_url "$server_log" "$server_pid" "the stand-in server")"
fi
echo "the stand-in Quellvar server answers at $url (on a copy of its sample data in $work/data)"
echo "loading the add-on into pvrhost, as the media center does"
echo

"$bin/pvrhost" --user-dir "$work/demo-user" --server "$url" demo "$@"

if $serve; then
  trap - EXIT INT TERM HUP  # the keeper runs on, and cleans up after itself
  echo
  if [ -s "$work/ports-taken" ]; then
    echo "port $page_port was taken, so the page took the next free one"
  fi
  echo "the guide page: $page (loopback only; log: $serve_log)"
  echo "stop the page and the stand-in server, and remove $work, with: kill $keeper_pid"
fi
