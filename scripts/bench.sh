#!/usr/bin/env bash
# Builds the x86_64 and i386 trees and runs the guide benchmark of each twice: with TZ unset, as
# the media center runs, and with TZ=Europe/Berlin. Prints one table per run (bench/README.md).
# Usage: scripts/bench.sh [--size small|full]   (full, the default: a 1000-channel guide)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size=full
case "${1:-}" in
  "") ;;
  --size) size="${2:?bench.sh: --size needs small or full}" ;;
  *) echo "usage: scripts/bench.sh [--size small|full]" >&2; exit 2 ;;
esac
case "$size" in
  small | full) ;;
  *) echo "bench.sh: unknown size '$size' (small or full)" >&2; exit 2 ;;
esac

mkdir -p "$root/build"
"$root/scripts/build.sh" x86_64 i386 > "$root/build/bench-build.log" 2>&1 || {
  tail -n 40 "$root/build/bench-build.log" >&2
  echo "bench.sh: building the x86_64 and i386 trees failed (build/bench-build.log)" >&2
  exit 1
}
for tree in x86_64 i386; do
  env -u TZ "$root/build/$tree/bin/guide_bench" --size "$size"
  echo
  env TZ=Europe/Berlin "$root/build/$tree/bin/guide_bench" --size "$size"
  echo
done
