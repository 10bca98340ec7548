#!/usr/bin/env bash
# The main job: installs what the project needs, builds the add-on and its stand-ins, starts the
# stand-in Quellvar server on a copy of its sample data, and has the command-line host load the
# add-on exactly as the media center does and show what the media center would show.
# With --serve, the stand-in server and "pvrhost serve" stay running afterwards for a browser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
serve=false
if [ "${1:-}" = "--serve" ]; then serve=true; shift; fi
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x86_64

bin="$root/build/x86_64/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/pvr-nimbrel-demo.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for_url LOG PID WHAT: prints the loopback URL that WHAT (process PID) writes first into LOG.
# When WHAT ends first or names no URL within 10 s, shows the log's tail and fails.
wait_for_url() {
  local log="$1" pid="$2" what="$3" found
  for _ in $(seq 1 100); do
    found="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$log" | head -n 1 || true)"
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  tail -n 40 "$log" >&2
  echo "demo.sh: $what did not start (it named no address within 10 s); its output is in $log" >&2
  return 1
}

# The server keeps its record list in its data directory: it gets a copy of the sample.
mkdir -p "$work/data"
cp -R "$root/standin/server/sample/." "$work/data/"
server_log="$logs/demo-server.log"
echo "starting the stand-in server (log: $server_log)"
limit=900
$serve && limit=0  # 0: until it is stopped
"$bin/quellvar-standin" --data "$work/data" --port 0 --exit-after "$limit" > "$server_log" 2>&1 &
server_pid=$!
url="$(wait_for_url "$server_log" "$server_pid" "the stand-in server")"
echo "the stand-in Quellvar server answers at $url (on a copy of its sample data in $work/data)"
echo "loading the add-on into pvrhost, as the media center does"
echo

"$bin/pvrhost" --user-dir "$work/user" --server "$url" demo "$@"

if $serve; then
  serve_log="$logs/demo-serve.log"
  nohup "$bin/pvrhost" --user-dir "$work/user" serve --port 0 > "$serve_log" 2>&1 &
  serve_pid=$!
  page="$(wait_for_url "$serve_log" "$serve_pid" "pvrhost serve")"
  trap - EXIT  # both keep running, with their data in $work
  echo
  echo "the guide page: $page (loopback only; log: $serve_log)"
  echo "stop the page and the stand-in server with: kill $serve_pid $server_pid"
fi
