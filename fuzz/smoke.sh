#!/usr/bin/env bash
# A short run of every fuzz target on its seed corpus, for the test run: each target is bounded
# in runs and in time. New inputs go to a scratch directory, so the committed corpus stays as it
# is; a crashing input is kept there and its path printed. Then each document target runs once on
# the large documents of large_inputs.sh, which no fuzzing run of -max_len 8192 can make.
# Usage: fuzz/smoke.sh BUILD_DIR [RUNS] [SECONDS]   (BUILD_DIR: a tree built by scripts/build.sh fuzz)
set -euo pipefail
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
build_dir="${1:?usage: fuzz/smoke.sh BUILD_DIR [RUNS] [SECONDS]}"
runs="${2:-20000}"
seconds="${3:-10}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/nimbrel-fuzz-XXXXXX")"
failed=0
for target in fuzz_playlist fuzz_guide fuzz_guide_paths fuzz_records fuzz_gzip fuzz_datetime \
    fuzz_timezone; do
  executable="$build_dir/fuzz/$target"
  if [ ! -x "$executable" ]; then
    echo "smoke.sh: $executable is missing; build it with scripts/build.sh fuzz" >&2
    exit 2
  fi
  dictionary=()
  case "$target" in
    fuzz_playlist | fuzz_guide | fuzz_guide_paths | fuzz_records) dictionary=(-dict="$fuzz_dir/documents.dict") ;;
  esac
  mkdir -p "$scratch/$target"
  if "$executable" -runs="$runs" -max_total_time="$seconds" "${dictionary[@]}" \
      -artifact_prefix="$scratch/$target/crash-" "$scratch/$target" "$fuzz_dir/corpus/$target" \
      > "$scratch/$target.log" 2>&1; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$scratch/$target.log" || echo 'done')"
  else
    echo "$target: FAILED; its log follows, the input is kept under $scratch/$target" >&2
    tail -n 60 "$scratch/$target.log" >&2
    failed=1
  fi
done
"$fuzz_dir/large_inputs.sh" "$scratch/large"
for target in fuzz_playlist fuzz_guide fuzz_records; do
  for input in "$scratch/large/$target"/*.xml; do
    log="$input.log"
    # The default memory limit of a fuzzing run, stated: what a document costs is checked too.
    if "$build_dir/fuzz/$target" -rss_limit_mb=2048 -timeout=300 "$input" > "$log" 2>&1; then
      echo "$target: $(basename "$input") ($(stat -c %s "$input") bytes) $(grep -oE 'in [0-9]+ ms' "$log")"
    else
      echo "$target: FAILED on $(basename "$input"); its log follows, the input is kept at $input" >&2
      grep -v -e '^    #[0-9]' -e '^INFO:' "$log" | tail -n 40 >&2
      failed=1
    fi
  done
done
if [ "$failed" -eq 0 ]; then
  rm -rf "$scratch"
fi
exit "$failed"
