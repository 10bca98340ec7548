#!/usr/bin/env bash
# The tests that read the clock (scripts/clock_tests.sh), run again with the local clock where
# faults hide, as test.sh does after the trees' own runs:
#   - the small hours before the sample's first programmes of the day, 02:30: by the preload, and
#     by an Etc/GMT zone that puts the local hour at 02 without touching the clock;
#   - seconds before midnight, so that the tests run across it;
#   - the autumn night of Europe/Berlin, in both passes of its repeated hour (the second pass on
#     armhf too, under the emulator), and its spring night;
#   - the stand-in server's suite in zones far from UTC.
# Prints a line per run (the moment, the zone, how, the tree, the result) and a line naming the
# runs that failed; answers 1 when any failed. Each failed run's ctest output is kept in
# build/logs/clock-N.log.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"

runs=(
  "x86_64|--zone unset 02:30"
  "x86_64|--how zone 02:30"
  "x86_64|--zone unset 23:59:54"
  "i386|--zone unset 23:59:48"
  "x86_64|--zone Europe/Berlin 2026-10-25 02:30 CEST"
  "x86_64|--zone Europe/Berlin 2026-10-25 02:30 CET"
  "i386|--zone Europe/Berlin 2026-10-25 02:10 CEST"
  "armhf|--zone Europe/Berlin 2026-10-25 02:30 CET"
  "x86_64|--zone Europe/Berlin 2026-03-29 01:59:50"
)
failed=()
number=0
for run in "${runs[@]}"; do
  tree="${run%%|*}"
  read -r -a placing <<<"${run#*|}"
  # The moment is the rest of the words after the options: it may hold spaces.
  options=()
  while [ "${#placing[@]}" -gt 0 ] && [[ "${placing[0]}" == --* ]]; do
    options+=("${placing[0]}" "${placing[1]}")
    placing=("${placing[@]:2}")
  done
  number=$((number + 1))
  if ! CLOCK_TESTS_KEEP_LOG="$logs/clock-$number.log" \
      "$root/scripts/clock_tests.sh" "$tree" "${options[@]}" "${placing[*]}"; then
    failed+=("$number ($tree, ${placing[*]})")
  fi
done
# The server's own suite where local and universal time lie far apart.
for zone in Asia/Kolkata Pacific/Kiritimati Pacific/Pago_Pago; do
  number=$((number + 1))
  if ! CLOCK_TESTS='^standin_server\.' CLOCK_TESTS_KEEP_LOG="$logs/clock-$number.log" \
      "$root/scripts/clock_tests.sh" x86_64 --zone "$zone" now; then
    failed+=("$number (server in $zone)")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed runs: ${failed[*]}; their output: $logs/clock-N.log"
  exit 1
fi
echo "every run passed"
