#!/usr/bin/env bash
# A library linked against another C library's stand-ins than the project's own (the armv6 one,
# which zig links against its own stubs of glibc 2.13) takes from glibc only what glibc 2.13
# exported, as glibc's loader binds it: each library it names defines the version it asks of it,
# and each function and object it needs is defined at the version it asks for by one of the glibc
# libraries it loads (the loader looks a versioned name up in all of them). The project's glibc 2.13
# stand-ins (cmake/old_glibc_stubs.sh, from glibc's own lists) say what glibc 2.13 defined. Every
# other need is named, with the library and version it asks for.
# Usage: check_glibc_imports.sh LIBRARY STAND_IN_DIR
set -euo pipefail
library="$1"
dir="$2"
name="$(basename "$library")"
list="$dir/symbols.txt"
[ -f "$library" ] || { echo "check_glibc_imports.sh: $library: no such file" >&2; exit 1; }
[ -f "$list" ] || { echo "check_glibc_imports.sh: $list: no such file" >&2; exit 1; }

# Each need as "FILE VERSION NAME": readelf -V gives the file of each version index, and the
# dynamic symbols the index of each undefined one ("name@VERSION (INDEX)").
needs="$(
  {
    readelf -V "$library" | awk '
      / File: / { for (i = 1; i <= NF; i++) if ($i == "File:") file = $(i + 1) }
      / Name: .* Version: / && file != "" { print "index", $NF, file }'
    readelf --dyn-syms -W "$library" | awk '$7 == "UND" && $8 ~ /@/ {
      split($8, part, "@"); index_ = $9; gsub(/[()]/, "", index_); print "symbol", index_, part[1], part[2] }'
  } | awk '
    $1 == "index" { file[$2] = $3; next }
    { print ($2 in file ? file[$2] : "?"), $4, $3 }'
)"

# symbols.txt holds "LIBRARY VERSION NAME KIND SIZE" for what glibc 2.13 exported; LIBRARY is the
# file name up to ".so" ("ld" for the dynamic loader, which every process has).
stem() {
  local stem="${1%%.so*}"
  [[ "$stem" != ld-linux* ]] || stem=ld
  echo "$stem"
}
loaded="ld"
for file in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  loaded+=" $(stem "$file")"
done
problems=0
checked=0
while read -r file version symbol; do
  [ -n "$file" ] || continue
  [[ "$version" == GLIBC_* ]] || continue
  checked=$((checked + 1))
  if ! awk -v lib="$(stem "$file")" -v v="$version" \
      '$1 == lib && $2 == v { found = 1; exit } END { exit !found }' "$list"; then
    echo "check_glibc_imports.sh: $name: needs $symbol@$version from $file, and glibc 2.13's" \
      "$file has no version $version" >&2
    problems=$((problems + 1))
  elif ! awk -v libs=" $loaded " -v v="$version" -v s="$symbol" \
      'index(libs, " " $1 " ") && $2 == v && $3 == s { found = 1; exit } END { exit !found }' \
      "$list"; then
    echo "check_glibc_imports.sh: $name: needs $symbol@$version, which none of glibc 2.13's" \
      "libraries it loads ($loaded) defines" >&2
    problems=$((problems + 1))
  fi
done <<< "$needs"
if [ "$problems" -gt 0 ]; then
  echo "check_glibc_imports.sh: $name would not load on a system of glibc 2.13 (problems found: $problems)" >&2
  exit 1
fi
echo "check_glibc_imports.sh: $name: each of its $checked glibc needs is defined at the version" \
  "it asks for by glibc 2.13's libraries it loads ($loaded)"
