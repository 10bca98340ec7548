#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format says, and names each one that
# is not. Format a file with: clang-format -i FILE
# Usage: scripts/check_format.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! command -v clang-format > /dev/null; then
  echo "check_format.sh: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
if ! files="$(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp' 2> /dev/null)"; then
  echo "check_format.sh: $root is no git checkout, so the tracked files are not known" >&2
  exit 2
fi
unformatted=()
count=0
while IFS= read -r file; do
  [ -n "$file" ] || continue
  count=$((count + 1))
  # The differences go to the log; the summary names the files.
  if ! clang-format --dry-run -Werror "$file"; then
    unformatted+=("$file")
  fi
done <<< "$files"
if [ "${#unformatted[@]}" -gt 0 ]; then
  echo
  echo "check_format.sh: ${#unformatted[@]} of $count C++ files are not laid out as .clang-format says:"
  printf '  %s\n' "${unformatted[@]}"
  echo "format each with: clang-format -i FILE"
  exit 1
fi
echo "check_format.sh: all $count C++ files are laid out as .clang-format says"
