#!/usr/bin/env bash
# The clock preload of scripts/at_moment.sh: in programs of both widths it moves the real-time
# clock to the moment asked for and keeps it running, leaves the monotonic clock alone, and keeps
# every timed wait its length, on either clock; a 32-bit program past January 2038 reads the clock
# as its libc would there (EOVERFLOW). With a shift of 0 it changes nothing. Given an ARM compiler
# and the emulator, the same holds for an ARM program run under the emulator, as the armhf tree's
# tests run.
#
#   tests/clock_shift_test.sh SCRATCH-DIRECTORY [ARM-COMPILER EMULATOR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$1"
arm_compiler="${2:-}"
emulator="${3:-}"
mkdir -p "$scratch"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A probe that prints the real-time clock and how long a wait of 300 ms lasts on each clock a
# program can wait by: a condition variable of either clock, a semaphore and an absolute sleep.
cat >"$scratch/probe.c" <<'EOF'
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

static double monotonic(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

static struct timespec in300ms(clockid_t clock) {
  struct timespec deadline;
  clock_gettime(clock, &deadline);
  deadline.tv_nsec += 300000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return deadline;
}

int main(void) {
  struct timespec real;
  const int read = clock_gettime(CLOCK_REALTIME, &real);
  struct timeval day;
  gettimeofday(&day, NULL);
  printf("clock %s %lld %lld %lld\n", read == 0 ? "ok" : (errno == EOVERFLOW ? "overflow" : "error"),
         (long long)real.tv_sec, (long long)day.tv_sec, (long long)time(NULL));

  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t byRealTime = PTHREAD_COND_INITIALIZER;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_t byMonotonic;
  pthread_cond_init(&byMonotonic, &attributes);
  sem_t semaphore;
  sem_init(&semaphore, 0, 0);
  pthread_mutex_lock(&mutex);
  struct timespec deadline;
  double start = monotonic();

  deadline = in300ms(CLOCK_REALTIME);
  pthread_cond_timedwait(&byRealTime, &mutex, &deadline);
  printf("wait cond-realtime %.2f\n", monotonic() - start);
  start = monotonic();
  deadline = in300ms(CLOCK_MONOTONIC);
  pthread_cond_timedwait(&byMonotonic, &mutex, &deadline);
  printf("wait cond-monotonic %.2f\n", monotonic() - start);
  start = monotonic();
  deadline = in300ms(CLOCK_REALTIME);
  pthread_cond_clockwait(&byRealTime, &mutex, CLOCK_REALTIME, &deadline);
  printf("wait clockwait-realtime %.2f\n", monotonic() - start);
  start = monotonic();
  deadline = in300ms(CLOCK_REALTIME);
  sem_timedwait(&semaphore, &deadline);
  printf("wait semaphore %.2f\n", monotonic() - start);
  start = monotonic();
  deadline = in300ms(CLOCK_REALTIME);
  clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL);
  printf("wait sleep-realtime %.2f\n", monotonic() - start);
  return 0;
}
EOF
gcc -m64 -O1 -o "$scratch/probe64" "$scratch/probe.c" -lpthread
gcc -m32 -O1 -o "$scratch/probe32" "$scratch/probe.c" -lpthread
# The probes of each kind, as each is started: "KIND COMMAND...".
probes=("64 $scratch/probe64" "32 $scratch/probe32")
if [ -n "$arm_compiler" ]; then
  "$arm_compiler" -O1 -o "$scratch/probe-arm" "$scratch/probe.c" -lpthread
  probes+=("arm $emulator $scratch/probe-arm")
fi

# check_probe KIND MOMENT EXPECTED-SECONDS: the probe's clock reads EXPECTED-SECONDS (within 5 s)
# and each of its waits lasted 300 ms (within 150 ms).
check_probe() {
  local width="$1" moment="$2" expected="$3"
  local output command
  for probe in "${probes[@]}"; do
    [ "${probe%% *}" = "$width" ] && read -r -a command <<< "${probe#* }"
  done
  if ! output="$("$root/scripts/at_moment.sh" --zone UTC "$moment" -- timeout 10 "${command[@]}")"; then
    fail "the $width probe at $moment: the probe did not end within 10 s ($output)"
    return
  fi
  read -r _ state realtime timeofday seconds <<<"$(grep '^clock ' <<<"$output")"
  if [ "$state" != ok ]; then
    fail "the $width probe at $moment: the clock read '$state'"
  fi
  for value in "$realtime" "$timeofday" "$seconds"; do
    if [ $((value - expected)) -gt 5 ] || [ $((expected - value)) -gt 5 ]; then
      fail "the $width probe at $moment: the clock reads $value, not $expected ($output)"
    fi
  done
  while read -r _ kind lasted; do
    if ! awk -v t="$lasted" 'BEGIN { exit !(t >= 0.25 && t <= 0.45) }'; then
      fail "the $width probe at $moment: a wait of 300 ms on $kind lasted $lasted s"
    fi
  done < <(grep '^wait ' <<<"$output")
}

for probe in "${probes[@]}"; do
  width="${probe%% *}"
  check_probe "$width" now "$(date +%s)"
  check_probe "$width" "2026-10-25 00:30" "$(date -u -d '2026-10-25 00:30' +%s)"
  check_probe "$width" "2031-06-01 12:00" "$(date -u -d '2031-06-01 12:00' +%s)"
done
check_probe 64 "2038-06-01 12:00" "$(date -u -d '2038-06-01 12:00' +%s)"
# Past 2038 a 32-bit clock cannot be read, as with the real clock there.
for probe in "${probes[@]}"; do
  [ "${probe%% *}" != 64 ] || continue
  read -r -a command <<< "${probe#* }"
  late="$("$root/scripts/at_moment.sh" --zone UTC "2038-06-01 12:00" -- "${command[@]}")"
  if ! grep -q '^clock overflow .* -1$' <<<"$late"; then
    fail "a ${probe%% *} program past 2038 reads the clock as: $(grep '^clock ' <<<"$late")"
  fi
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "the preload moves the clock of the programs (${#probes[@]} kinds) and keeps their waits 300 ms long"
