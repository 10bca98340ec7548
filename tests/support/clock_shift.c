// A preload that moves a process's real-time clock by CLOCK_SHIFT_SECONDS (a whole number,
// negative for the past) and leaves it running, so that a test can run at a moment of its
// choice: a night of a clock change, a minute before midnight, 2038. Every process started with
// it and the same shift sees the same moment. The monotonic clock stays as it is, and a wait
// for a real-time deadline is turned back into the real clock's deadline, so that timed waits
// last as long as they did. Without CLOCK_SHIFT_SECONDS (or with 0) nothing changes.
//
// Where time_t has 32 bits, a moved clock past January 2038 fails as the real clock would there:
// clock_gettime and gettimeofday answer EOVERFLOW, and time answers -1.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

static long long shift_seconds;

// glibc keeps a condition variable's clock in bit 1 of its word __wrefs (set for the monotonic
// clock; bit 0 marks one shared between processes). Where that word lies has moved between
// releases of glibc, and the headers of a cross toolchain may be older than the libraries its
// programs run with (Debian's armhf ones are), so it is found in the running library: the one
// word that a new condition variable of the monotonic clock holds as 2. The header's place is the
// fallback.
static size_t clock_word_offset = offsetof(pthread_cond_t, __data.__wrefs);

static void find_clock_word(void) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_t condition;
  memset(&condition, 0, sizeof(condition));
  pthread_cond_init(&condition, &attributes);
  for (size_t offset = 0; offset + sizeof(unsigned) <= sizeof(condition);
       offset += sizeof(unsigned)) {
    unsigned word;
    memcpy(&word, (const char*)&condition + offset, sizeof(word));
    if (word == 2) {
      clock_word_offset = offset;
      break;
    }
  }
  pthread_cond_destroy(&condition);
  pthread_condattr_destroy(&attributes);
}

__attribute__((constructor)) static void read_shift(void) {
  const char* text = getenv("CLOCK_SHIFT_SECONDS");
  shift_seconds = text ? strtoll(text, NULL, 10) : 0;
  find_clock_word();
}

// The next definition of `name` after this library's, found once.
#define REAL(name)                                            \
  static __typeof__(name)* real_##name;                       \
  if (!real_##name) {                                         \
    real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name); \
  }

static int is_real_time(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

// `seconds` moved by the shift, or 0 and EOVERFLOW where time_t cannot hold it.
static int moved(time_t* seconds) {
  const long long value = (long long)*seconds + shift_seconds;
  if (sizeof(time_t) < sizeof(long long) && (value > INT32_MAX || value < INT32_MIN)) {
    errno = EOVERFLOW;
    return 0;
  }
  *seconds = (time_t)value;
  return 1;
}

// A deadline of the moved clock on the real one.
static const struct timespec* real_deadline(const struct timespec* deadline,
                                            struct timespec* real) {
  if (deadline == NULL || shift_seconds == 0) {
    return deadline;
  }
  *real = *deadline;
  real->tv_sec = (time_t)((long long)real->tv_sec - shift_seconds);
  return real;
}

int clock_gettime(clockid_t clock, struct timespec* answer) {
  REAL(clock_gettime);
  const int result = real_clock_gettime(clock, answer);
  if (result == 0 && is_real_time(clock) && shift_seconds != 0 && !moved(&answer->tv_sec)) {
    return -1;
  }
  return result;
}

int gettimeofday(struct timeval* restrict answer, void* restrict zone) {
  REAL(gettimeofday);
  const int result = real_gettimeofday(answer, zone);
  if (result == 0 && shift_seconds != 0 && !moved(&answer->tv_sec)) {
    return -1;
  }
  return result;
}

time_t time(time_t* answer) {
  struct timespec now;
  const time_t seconds = clock_gettime(CLOCK_REALTIME, &now) == 0 ? now.tv_sec : (time_t)-1;
  if (answer != NULL) {
    *answer = seconds;
  }
  return seconds;
}

static int waits_on_real_time(const pthread_cond_t* condition) {
  unsigned word;
  memcpy(&word, (const char*)condition + clock_word_offset, sizeof(word));
  return (word & 2) == 0;
}

int pthread_cond_timedwait(pthread_cond_t* restrict condition, pthread_mutex_t* restrict mutex,
                           const struct timespec* restrict deadline) {
  REAL(pthread_cond_timedwait);
  struct timespec real;
  return real_pthread_cond_timedwait(
      condition, mutex, waits_on_real_time(condition) ? real_deadline(deadline, &real) : deadline);
}

int pthread_cond_clockwait(pthread_cond_t* restrict condition, pthread_mutex_t* restrict mutex,
                           clockid_t clock, const struct timespec* restrict deadline) {
  REAL(pthread_cond_clockwait);
  struct timespec real;
  return real_pthread_cond_clockwait(
      condition, mutex, clock, is_real_time(clock) ? real_deadline(deadline, &real) : deadline);
}

int pthread_mutex_timedlock(pthread_mutex_t* restrict mutex,
                            const struct timespec* restrict deadline) {
  REAL(pthread_mutex_timedlock);
  struct timespec real;
  return real_pthread_mutex_timedlock(mutex, real_deadline(deadline, &real));
}

int sem_timedwait(sem_t* restrict semaphore, const struct timespec* restrict deadline) {
  REAL(sem_timedwait);
  struct timespec real;
  return real_sem_timedwait(semaphore, real_deadline(deadline, &real));
}

int sem_clockwait(sem_t* restrict semaphore, clockid_t clock,
                  const struct timespec* restrict deadline) {
  REAL(sem_clockwait);
  struct timespec real;
  return real_sem_clockwait(semaphore, clock,
                            is_real_time(clock) ? real_deadline(deadline, &real) : deadline);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* deadline,
                    struct timespec* remaining) {
  REAL(clock_nanosleep);
  struct timespec real;
  const int absolute = (flags & TIMER_ABSTIME) != 0 && is_real_time(clock);
  return real_clock_nanosleep(clock, flags, absolute ? real_deadline(deadline, &real) : deadline,
                              remaining);
}
