#!/usr/bin/env bash
# The main job: installs what the project needs, builds the add-on and its stand-ins, starts the
# stand-in Quellvar server on a copy of its sample data, and has the command-line host load the
# add-on exactly as the media center does and show what the media center would show.
# With --serve, the stand-in server and "pvrhost serve" stay running afterwards for a browser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
serve=false
if [ "${1:-}" = "--serve" ]; then serve=true; shift; fi
"$root/scripts/setup.sh" > "${TMPDIR:-/tmp}/pvr-nimbrel-setup.log" 2>&1 || {
  cat "${TMPDIR:-/tmp}/pvr-nimbrel-setup.log" >&2
  echo "demo.sh: installing the packages failed" >&2
  exit 1
}
"$root/scripts/build.sh" x86_64 > "${TMPDIR:-/tmp}/pvr-nimbrel-build.log" 2>&1 || {
  tail -n 40 "${TMPDIR:-/tmp}/pvr-nimbrel-build.log" >&2
  echo "demo.sh: building failed" >&2
  exit 1
}

bin="$root/build/x86_64/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/pvr-nimbrel-demo.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server keeps its record list in its data directory: it gets a copy of the sample.
mkdir -p "$work/data"
cp -R "$root/standin/server/sample/." "$work/data/"
limit=(--exit-after 900)
$serve && limit=()
"$bin/quellvar-standin" --data "$work/data" --port 0 "${limit[@]}" > "$work/server.out" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 100); do
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/server.out" | head -n 1 || true)"
  [ -n "$url" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$work/server.out" >&2
    echo "demo.sh: the stand-in server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -n "$url" ] || { echo "demo.sh: the stand-in server did not report its address" >&2; exit 1; }
echo "Stand-in Quellvar server at $url (sample data copied to $work/data)"
echo

"$bin/pvrhost" --user-dir "$work/user" --server "$url" demo "$@"

if $serve; then
  nohup "$bin/pvrhost" --user-dir "$work/user" serve --port 0 > "$work/serve.out" 2>&1 &
  serve_pid=$!
  page=""
  for _ in $(seq 1 100); do
    page="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" | head -n 1 || true)"
    [ -n "$page" ] || ! kill -0 "$serve_pid" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$page" ] || { cat "$work/serve.out" >&2; echo "demo.sh: pvrhost serve did not start" >&2; exit 1; }
  trap - EXIT  # both keep running, with their data in $work
  echo
  echo "The guide page: $page"
  echo "Stop the page and the stand-in server with: kill $serve_pid $server_pid"
fi
