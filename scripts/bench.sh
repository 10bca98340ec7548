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

# build.sh's stage lines go to standard error, so that standard output carries the tables alone.
"$root/scripts/build.sh" x86_64 i386 >&2
for tree in x86_64 i386; do
  env -u TZ "$root/build/$tree/bin/guide_bench" --size "$size"
  echo
  env TZ=Europe/Berlin "$root/build/$tree/bin/guide_bench" --size "$size"
  echo
done
