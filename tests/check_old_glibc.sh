#!/usr/bin/env bash
# The glibc 2.13 stand-ins the add-on library is linked against hold what glibc 2.13 exported,
# from the library that exported it, under its default version there: functions that later
# glibc moved into libc are found in libpthread, libdl and librt again, and nothing newer than
# 2.13 is defined anywhere.
# The ARM stand-ins are hard-float, as the libraries they stand for.
# Usage: check_old_glibc.sh STAND_IN_DIR x86_64|i386|armhf
set -euo pipefail
dir="$1"
arch="$2"
fail=0

# defined FILE: "VERSION NAME" for every symbol the stand-in FILE defines.
defined() {
  objdump -T "$dir/$1" | awk '$0 !~ /\*UND\*/ && NF >= 7 { print $(NF - 1), $NF }'
}

# Each case: the stand-in file, the symbol, and its version there on x86_64, i386 and armhf (whose
# versions start at GLIBC_2.4); "-": the file must not define the symbol at all.
while read -r file symbol x86_64 i386 armhf; do
  [ -n "$file" ] || continue
  case "$arch" in
    x86_64) expected="$x86_64" ;;
    i386) expected="$i386" ;;
    armhf) expected="$armhf" ;;
    *) echo "check_old_glibc.sh: unknown architecture '$arch'" >&2; exit 2 ;;
  esac
  actual="$(defined "$file" | awk -v name="$symbol" '$2 == name { print $1 }')"
  [ -n "$actual" ] || actual=-
  if [ "$actual" != "$expected" ]; then
    echo "check_old_glibc.sh: $file defines $symbol as $actual, not $expected" >&2
    fail=1
  fi
done <<'CASES'
libc.so.6        memcpy                   GLIBC_2.2.5  GLIBC_2.0    GLIBC_2.4
libc.so.6        __isoc99_sscanf          GLIBC_2.7    GLIBC_2.7    GLIBC_2.7
libc.so.6        pthread_create           -            -            -
libc.so.6        clock_gettime            -            -            -
libc.so.6        dlopen                   -            -            -
libc.so.6        __libc_start_main        GLIBC_2.2.5  GLIBC_2.0    GLIBC_2.4
libc.so.6        __libc_single_threaded   -            -            -
libc.so.6        getentropy               -            -            -
libc.so.6        forkpty                  -            -            -
libpthread.so.0  pthread_create           GLIBC_2.2.5  GLIBC_2.1    GLIBC_2.4
libpthread.so.0  pthread_cond_wait        GLIBC_2.3.2  GLIBC_2.3.2  GLIBC_2.4
libpthread.so.0  pthread_sigmask          GLIBC_2.2.5  GLIBC_2.0    GLIBC_2.4
libpthread.so.0  pthread_atfork           -            -            -
libdl.so.2       dlopen                   GLIBC_2.2.5  GLIBC_2.1    GLIBC_2.4
libdl.so.2       dl_iterate_phdr          -            -            -
librt.so.1       clock_gettime            GLIBC_2.2.5  GLIBC_2.2    GLIBC_2.4
librt.so.1       timer_create             GLIBC_2.3.3  GLIBC_2.2    GLIBC_2.4
libm.so.6        exp                      GLIBC_2.2.5  GLIBC_2.0    GLIBC_2.4
CASES

if [ "$arch" = armhf ]; then
  for file in libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-armhf.so.3; do
    if ! readelf -h "$dir/$file" | grep -qE '^ *Flags: .*hard-float ABI'; then
      echo "check_old_glibc.sh: $file is no hard-float library" >&2
      fail=1
    fi
  done
fi

# Nothing newer than 2.13 anywhere.
for file in libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1; do
  newer="$(defined "$file" | awk '{ print $1 }' | grep '^GLIBC_' | sort -Vu |
    awk '{ v = $1; sub(/^GLIBC_/, "", v); split(v, p, "."); if (p[1] > 2 || (p[1] == 2 && p[2] > 13)) print $1 }')"
  if [ -n "$newer" ]; then
    echo "check_old_glibc.sh: $file defines versions newer than GLIBC_2.13:" $newer >&2
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "check_old_glibc.sh: the $arch stand-ins in $dir hold glibc 2.13's symbols"
exit "$fail"
