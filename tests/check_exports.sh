#!/usr/bin/env bash
# The add-on library exports exactly the names of its version script: the add-on functions,
# get_addon and the 65 PVR entries, and no other symbol of its code.
# Usage: check_exports.sh LIBRARY VERSION_SCRIPT
set -euo pipefail
library="$1"
script="$2"
expected="$(sed -n '/global:/,/local:/p' "$script" | grep -o '[A-Za-z_][A-Za-z0-9_]*;' | tr -d ';' | sort)"
actual="$(nm -D --defined-only "$library" | awk '{print $3}' | sort)"
if [ "$expected" != "$actual" ]; then
  echo "check_exports.sh: $library exports other names than $script lists:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
count="$(echo "$actual" | wc -l)"
entries="$(echo "$actual" | grep -v -c -E '^(ADDON_|get_addon$)')"
if [ "$entries" -ne 65 ]; then
  echo "check_exports.sh: $library exports $entries PVR entries, not 65" >&2
  exit 1
fi
echo "check_exports.sh: $library exports its $count names and nothing else"
