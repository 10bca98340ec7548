#!/usr/bin/env bash
# Writes documents far larger than a fuzzer's -max_len can make, for one run of each document
# target: a million levels of nesting, and hundreds of thousands of small elements.
# Usage: fuzz/large_inputs.sh DIR   (writes DIR/<target>/<name>.xml for the three document targets)
set -euo pipefail
dir="${1:?usage: fuzz/large_inputs.sh DIR}"
depth=1000000
many=215000

# repeat N TEXT: TEXT N times, on one line.
repeat() {
  awk -v n="$1" -v text="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", text }'
}
# nested ROOT ELEMENT: the document's root holding ELEMENT nested $depth levels deep.
nested() {
  printf '<%s>' "$1"
  repeat "$depth" "<$2>"
  repeat "$depth" "</$2>"
  printf '</%s>' "$1"
}

mkdir -p "$dir/fuzz_playlist" "$dir/fuzz_guide" "$dir/fuzz_records"

nested result channels > "$dir/fuzz_playlist/deep.xml"
nested programms channel > "$dir/fuzz_guide/deep.xml"
nested records record > "$dir/fuzz_records/deep.xml"

# A line-up of $many channels in 40 categories.
awk -v many="$many" 'BEGIN {
  printf "<result><state><success>1</success></state><categories>"
  for (c = 1; c <= 40; c++) printf "<category id=\"%d\" name=\"c%d\"/>", c, c
  printf "</categories><channels>"
  for (i = 1; i <= many; i++)
    printf "<channel id=\"%d\" epg_id=\"e%d\" name=\"n%d\" group=\"%d\"/>", i, i, i, i % 41
  printf "</channels></result>"
}' > "$dir/fuzz_playlist/many.xml"

# $many programmes inside the guide target's week from 19 December 2026, shared among guide
# channels that its line-up matches by id and by name.
awk -v many="$many" 'BEGIN {
  split("id=\"n1\"|id=\"s1\"|id=\"x\" name=\"Film Night\"|id=\"y\" name=\"Quiet Hours\"", ids, "|")
  printf "<programms>"
  per = int(many / 4)
  for (c = 1; c <= 4; c++) {
    printf "<channel %s>", ids[c]
    for (i = 0; i < per; i++) {
      m = i % 10050
      printf "<program start=\"%02d122026%02d%02d\" stop=\"%02d122026%02d%02d\" title=\"t\"/>",
             19 + int(m / 1440), int(m % 1440 / 60), m % 60,
             19 + int((m + 30) / 1440), int((m + 30) % 1440 / 60), (m + 30) % 60
    }
    printf "</channel>"
  }
  printf "</programms>"
}' > "$dir/fuzz_guide/many.xml"

# $many records of nine bytes each.
{ printf '<records>'; repeat "$many" '<record/>'; printf '</records>'; } > "$dir/fuzz_records/many.xml"
