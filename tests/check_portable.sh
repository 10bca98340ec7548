#!/usr/bin/env bash
# The add-on library loads on the Linux systems of its media center's time (Debian 7, Ubuntu 12.04
# and 14.04: glibc 2.13 or newer, no C++ runtime of their own): it needs no library but libc, libm,
# libpthread, libdl, librt, libz, libgcc_s and the dynamic loader, no glibc version newer than
# GLIBC_2.13, no GLIBCXX_ or CXXABI_ version at all, no GCC_ version newer than GCC_4.2.0 and no
# ZLIB_ version newer than zlib 1.2.7's, and leaves no C++ runtime name to the host. An ARM
# library passes floats in VFP registers (hard-float), as the ARM media centers do: their loader
# refuses a library of the other float ABI. Every offending library, version and symbol is named.
# Usage: check_portable.sh LIBRARY
set -euo pipefail
library="$1"
name="$(basename "$library")"
allowed_libraries="libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 libz.so.1 libgcc_s.so.1"
allowed_libraries+=" ld-linux.so.2 ld-linux-x86-64.so.2 ld-linux-armhf.so.3"
[ -f "$library" ] || { echo "check_portable.sh: $library: no such file" >&2; exit 1; }
header="$(readelf -h "$library")"

needed="$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
# Each version requirement as "FILE VERSION", and each undefined symbol as "VERSION SYMBOL"
# ("Base" for an unversioned one).
requirements="$(readelf -V "$library" | awk '
  /^ *0x[0-9a-f]+: Version: [0-9]+ +File: / { file = $5 }
  /^ *0x[0-9a-f]+: +Name: / && file != "" { print file, $3 }')"
symbols="$(objdump -T "$library" | awk '{
  for (i = 1; i < NF; i++)
    if ($i == "*UND*") {
      version = $(i + 2); gsub(/[()]/, "", version)
      if (i + 2 < NF) print version, $NF
    }
}')"

# Prints, for each version given on standard input as "VERSION REST", the line with the reason
# that version is refused, "VERSION REST\tREASON"; allowed versions print nothing.
refused() {
  awk '
    function number(text,   parts, n, i, value) {  # 2.3.4 -> 2003004000
      n = split(text, parts, ".")
      value = 0
      for (i = 1; i <= 4; i++) value = value * 1000 + (i <= n ? parts[i] : 0)
      return value
    }
    function newer(version, prefix, newest,   text) {
      text = substr(version, length(prefix) + 1)
      return text !~ /^[0-9]+(\.[0-9]+)*$/ || number(text) > number(newest)
    }
    NF == 0 { next }  # a library without versions or undefined symbols
    {
      v = $1; reason = ""
      # Unversioned names come from zlib; a C++ runtime name would be left to the host.
      if (v == "Base") { if ($2 ~ /^(_Z|__cxa_|__gxx_)/) reason = "a C++ runtime those systems do not have" }
      else if (v ~ /^GLIBC_/) { if (newer(v, "GLIBC_", "2.13")) reason = "newer than GLIBC_2.13" }
      else if (v ~ /^(GLIBCXX|CXXABI)_/) reason = "a C++ runtime those systems do not have"
      else if (v ~ /^GCC_/) { if (newer(v, "GCC_", "4.2.0")) reason = "newer than GCC_4.2.0" }
      else if (v ~ /^ZLIB_/) { if (newer(v, "ZLIB_", "1.2.7")) reason = "newer than zlib 1.2.7" }
      else reason = "a version none of those systems is known to have"
      if (reason != "") print $0 "\t" reason
    }'
}

problems=0
report() {
  echo "check_portable.sh: $name: $*" >&2
  problems=$((problems + 1))
}
if grep -qE '^ *Machine: +ARM$' <<< "$header" && ! grep -qE '^ *Flags: .*hard-float ABI' <<< "$header"; then
  report "is no hard-float ARM library ($(sed -n 's/^ *Flags: *//p' <<< "$header"))"
fi
for lib in $needed; do
  [[ " $allowed_libraries " == *" $lib "* ]] ||
    report "needs $lib, which is not among the libraries it may need ($allowed_libraries)"
done
while IFS=$'\t' read -r line reason; do
  [ -n "$line" ] || continue
  report "requires ${line%% *} of ${line#* }: $reason"
done < <(awk '{ print $2, $1 }' <<< "$requirements" | refused)
while IFS=$'\t' read -r line reason; do
  [ -n "$line" ] || continue
  version="${line%% *}"
  [ "$version" != Base ] || version="an unversioned definition"
  report "symbol ${line#* } needs $version: $reason"
done < <(refused <<< "$symbols" | LC_ALL=C sort -u)
if [ "$problems" -gt 0 ]; then
  echo "check_portable.sh: $name would not load on a system of glibc 2.13 (problems found: $problems)" >&2
  exit 1
fi

newest() {  # the newest version of one kind among the symbols
  awk '{ print $1 }' <<< "$symbols" | grep "^$1_" | sort -Vu | tail -n 1 | grep . || echo "no $1_"
}
echo "check_portable.sh: $name needs only $(echo $needed); newest versions" \
  "$(newest GLIBC), $(newest GCC), $(newest ZLIB); no GLIBCXX_ or CXXABI_"
