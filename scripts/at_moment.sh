#!/usr/bin/env bash
# Runs a command with the local clock placed at a moment, so that a test that reads the clock can
# be run at the hour where it failed (a night, a minute before midnight, a clock change, 2038):
#
#   scripts/at_moment.sh [--zone ZONE] [--how shift|zone] MOMENT -- COMMAND [ARGUMENT...]
#
# MOMENT is local time in ZONE as `date -d` reads it: "02:30" (today), "23:59:30",
# "2026-10-25 02:30 CEST" (an abbreviation or "+0200" picks the pass of a repeated hour), or
# "now". ZONE is a zone name ("Europe/Berlin"), "unset" (the default: TZ stays out of the
# environment, as the media center runs, and the system's zone applies) or "UTC".
#
# --how shift (the default) moves the real-time clock of every process the command starts by the
# preload tests/support/clock_shift.c (built here for x86_64, i386 and, where the cross compiler is
# installed, armhf), with TZ=ZONE; the clock
# keeps running and timed waits keep their length. --how zone leaves the clock alone and sets TZ to
# the Etc/GMT±N zone that puts the local hour at MOMENT's hour; the minutes stay the real ones,
# and ZONE and MOMENT's date are not used. Both reach every process, Chromium included.
#
# The command runs with AT_MOMENT (what it was placed at, for its messages) in its environment;
# the script answers the command's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

zone=unset
how=shift
while [ $# -gt 0 ]; do
  case "$1" in
    --zone) zone="$2"; shift 2 ;;
    --how) how="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "at_moment.sh: unknown option $1" >&2; exit 2 ;;
    *) moment="$1"; shift ;;
  esac
done
if [ -z "${moment:-}" ] || [ $# -eq 0 ]; then
  echo "usage: at_moment.sh [--zone ZONE] [--how shift|zone] MOMENT -- COMMAND..." >&2
  exit 2
fi

# `date` in the zone asked for.
in_zone() {
  if [ "$zone" = unset ]; then
    env -u TZ date "$@"
  else
    TZ="$zone" date "$@"
  fi
}

# The preload for each architecture, where ld.so's $LIB finds the one of each program: an ARM
# program under the emulator (qemu-arm-static, which takes no preload itself) loads the ARM one.
preload_dir="$root/build/clock-shift"
build_preload() {
  local source="$root/tests/support/clock_shift.c"
  local builds=("x86_64-linux-gnu gcc -m64" "i386-linux-gnu gcc -m32")
  if command -v arm-linux-gnueabihf-gcc > /dev/null; then
    builds+=("arm-linux-gnueabihf arm-linux-gnueabihf-gcc")
  fi
  local build arch compiler
  for build in "${builds[@]}"; do
    read -r arch compiler <<< "$build"
    local library="$preload_dir/lib/$arch/libclock_shift.so"
    if [ ! -e "$library" ] || [ "$source" -nt "$library" ]; then
      mkdir -p "$(dirname "$library")"
      # Written aside and moved into place, so that runs started at once never load half of it.
      $compiler -O2 -Wall -Wextra -Werror -shared -fPIC -o "$library.$$" "$source" -ldl
      mv "$library.$$" "$library"
    fi
  done
}

case "$how" in
  shift)
    if [ "$moment" = now ]; then
      target="$(date +%s)"
    else
      target="$(in_zone -d "$moment" +%s)" ||
        { echo "at_moment.sh: '$moment' is no time that date reads" >&2; exit 2; }
    fi
    build_preload
    shown="$(in_zone -d "@$target" '+%Y-%m-%d %H:%M:%S %Z (UTC%z)')"
    export CLOCK_SHIFT_SECONDS="$((target - $(date +%s)))"
    export LD_PRELOAD="$preload_dir/\$LIB/libclock_shift.so${LD_PRELOAD:+ $LD_PRELOAD}"
    if [ "$zone" = unset ]; then unset TZ; else export TZ="$zone"; fi
    ;;
  zone)
    hour="$(date -d "$moment" +%-H)"
    offset=$(( (hour - $(date -u +%-H) + 36) % 24 - 12 ))  # -12 to +11 hours from UTC
    # Etc/GMT zones have their sign turned round: Etc/GMT-2 is two hours ahead of UTC.
    if [ "$offset" -gt 0 ]; then export TZ="Etc/GMT-$offset"
    elif [ "$offset" -lt 0 ]; then export TZ="Etc/GMT+$((-offset))"
    else export TZ="Etc/GMT"; fi
    shown="$(date '+%Y-%m-%d %H:%M:%S %Z (UTC%z)')"
    ;;
  *) echo "at_moment.sh: --how is shift or zone, not '$how'" >&2; exit 2 ;;
esac

export AT_MOMENT="$shown, TZ=${TZ:-unset}, by $how"
exec "$@"
