#!/usr/bin/env bash
# Writes link-only stand-ins for the C library of glibc 2.13 (Debian 7, the oldest system the
# add-on must load on): libc.so.6, libm.so.6, libpthread.so.0, libdl.so.2, librt.so.1 and the
# dynamic loader, each holding every function and object that glibc 2.13 exported from it, under
# the default version it had there, and nothing newer. Linking the add-on against them makes the
# use of a newer symbol a link error here instead of a failed load on a user's box. The lists
# come from glibc's own ABI lists (*.abilist in the source tarball of Debian's glibc-source).
#
# Those lists are of a newer glibc, which moved functions into libc: the clock functions from
# librt in 2.17, four thread functions from libpthread in 2.32, and the rest of libpthread, libdl,
# librt, libutil, libanl and part of libresolv in 2.34. A moved function keeps its old version in
# libc and gains the version of the move, so it is put back into the library it came from; the
# thread functions all go to libpthread, which held every one of them (libc only forwarded some).
# What came from libraries the add-on may not need (libutil, libanl, libresolv) is left out.
#
# On ARM EABI the versions start at GLIBC_2.4, the first glibc of that ABI: what 2.13 held is the
# same, only older names carry 2.4. ARM assembly differs in three places: "@" starts a comment, so
# symbol types are written "%function"; a function returns with "bx lr"; and the file says that it
# passes floats in VFP registers, as the libraries it stands for do (the hard-float flag of their
# ELF header).
#
# Usage: old_glibc_stubs.sh OUTPUT_DIR x86_64|i386|armhf C_COMPILER [COMPILER_FLAGS...]
set -euo pipefail
out="$1"
arch="$2"
cc="$3"
shift 3
flags=("$@")
newest=2.13

fail() {
  echo "old_glibc_stubs.sh: $*" >&2
  exit 1
}

type_mark=@ return_instruction=ret preamble=""
case "$arch" in
  x86_64) dir=x86_64/64 loader=ld-linux-x86-64.so.2 ;;
  i386) dir=i386 loader=ld-linux.so.2 ;;
  armhf)
    dir=arm/le loader=ld-linux-armhf.so.3 type_mark=% return_instruction="bx lr"
    preamble=".eabi_attribute Tag_ABI_VFP_args, 1" ;;
  *) fail "unknown architecture '$arch' (x86_64, i386 or armhf)" ;;
esac
tarball="$(ls /usr/src/glibc/glibc-*.tar.xz 2>/dev/null | head -n 1)"
[ -n "$tarball" ] || fail "no glibc source tarball in /usr/src/glibc (Debian package glibc-source)"
nonshared="$("$cc" "${flags[@]}" -print-file-name=libc_nonshared.a)"
[ -f "$nonshared" ] || fail "$cc ${flags[*]} finds no libc_nonshared.a"

mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
top="$(basename "$tarball" .tar.xz)"
tar -xJf "$tarball" -C "$work" "$top/sysdeps/unix/sysv/linux/$dir/"{libc,libm,ld}.abilist ||
  fail "cannot read the ABI lists of $dir from $tarball"
lists="$work/$top/sysdeps/unix/sysv/linux/$dir"

# Each line of an ABI list: "VERSION NAME F" for a function, "VERSION NAME D SIZE" for an object.
# Prints "LIBRARY VERSION NAME KIND SIZE" for each name glibc 2.13 exported, with the newest of
# its versions up to 2.13 (its default version there).
classify() {
  awk -v newest="$newest" '
    function number(version,   parts, n, i, value) {  # GLIBC_2.3.4 -> 2003004000
      sub(/^GLIBC_/, "", version)
      n = split(version, parts, ".")
      value = 0
      for (i = 1; i <= 4; i++) value = value * 1000 + (i <= n ? parts[i] : 0)
      return value
    }
    BEGIN { limit = number(newest) }
    $1 !~ /^GLIBC_[0-9.]+$/ { next }
    {
      library = FILENAME; sub(/.*\//, "", library); sub(/\.abilist$/, "", library)
      key = library " " $2
      v = number($1)
      if (v > limit) {
        if (library == "libc" && (v == number("2.17") || v == number("2.32") || v == number("2.34")))
          moved[key] = 1
        next
      }
      if (!(key in best) || v > best[key]) {
        best[key] = v; version[key] = $1; kind[key] = $3; size[key] = ($3 == "D" ? $4 : 0)
      }
    }
    END {
      for (key in best) {
        split(key, part, " "); library = part[1]; name = part[2]
        # The program start entry gained a new version in 2.34 without moving.
        if (library == "libc" && name != "__libc_start_main" &&
            (key in moved || name ~ /^_*pthread_|^sem_/)) {
          if (name == "pthread_atfork") continue  # linked from libc_nonshared.a
          else if (name ~ /^_*pthread_|^sem_/) library = "libpthread"
          else if (name ~ /^dl[a-z]/) library = "libdl"
          else if (name ~ /^(aio_|lio_|mq_|__mq_|shm_|timer_|clock_)/) library = "librt"
          else continue  # libutil, libanl, libresolv
        }
        print library, version[key], name, kind[key], size[key]
      }
    }' "$lists/libc.abilist" "$lists/libm.abilist" "$lists/ld.abilist" | LC_ALL=C sort
}
classify > "$work/symbols"

# stub LIBRARY SONAME: assembles the stand-in of one library from its lines of the table.
stub() {
  local library="$1" soname="$2"
  awk -v library="$library" -v mark="$type_mark" -v back="$return_instruction" -v preamble="$preamble" '
    BEGIN { if (preamble != "") print preamble }
    $1 != library { next }
    $4 == "F" { printf ".text\n.globl %s\n.type %s,%sfunction\n%s:\n  %s\n", $3, $3, mark, $3, back }
    $4 == "D" { printf ".data\n.globl %s\n.type %s,%sobject\n.size %s,%s\n%s:\n  .zero %s\n",
                       $3, $3, mark, $3, $5, $3, $5 }' \
    "$work/symbols" > "$work/$library.s"
  awk -v library="$library" '
    $1 != library { next }
    { names[$2] = names[$2] "    " $3 ";\n" }
    END { for (v in names) printf "%s {\n  global:\n%s};\n", v, names[v] }' \
    "$work/symbols" > "$work/$library.map"
  [ -s "$work/$library.s" ] || fail "no symbols of $library in the ABI lists of $tarball"
  "$cc" "${flags[@]}" -shared -nostdlib -Wl,-soname,"$soname" -Wl,--version-script="$work/$library.map" \
    -Wa,--noexecstack -o "$out/$soname" -x assembler "$work/$library.s" ||
    fail "cannot build the stand-in $soname"
}
stub ld "$loader"
stub libm libm.so.6
stub libpthread libpthread.so.0
stub libdl libdl.so.2
stub librt librt.so.1
stub libc libc.so.6
for library in libm libpthread libdl librt; do
  ln -sf "$(basename "$out"/"$library".so.*)" "$out/$library.so"
done
# As the system's libc.so: the shared library, the parts every program links statically, and the
# dynamic loader.
echo "GROUP ( $out/libc.so.6 $nonshared AS_NEEDED ( $out/$loader ) )" > "$out/libc.so"
# The table itself, for reading what the stand-ins hold.
cp "$work/symbols" "$out/symbols.txt"
