#!/usr/bin/env bash
# The add-on library for the first Raspberry Pi runs on its CPU, the ARM1176JZF-S: ARMv6 (with the
# v6K additions) and VFPv2, no Thumb-2, no NEON, on a hard-float system. Its attributes must say
# so (architecture v6, not v7; Thumb-1 at most; VFPv2; no Advanced SIMD; the hard-float ABI flag),
# and no function may hold an instruction that CPU cannot run; a wrong attribute is named, and so
# is every such function, with its first such instruction and how many it holds. The attributes
# alone are not enough: a linker marks a library with the newest architecture of its objects or
# not at all, and says nothing of the instructions in them.
# Usage: check_arm1176.sh LIBRARY (not stripped, so that functions have names)
set -euo pipefail
library="$1"
name="$(basename "$library")"
objdump="${OBJDUMP:-arm-linux-gnueabihf-objdump}"
[ -f "$library" ] || { echo "check_arm1176.sh: $library: no such file" >&2; exit 1; }
command -v "$objdump" > /dev/null ||
  { echo "check_arm1176.sh: no $objdump (Debian's binutils-arm-linux-gnueabihf)" >&2; exit 1; }

problems=0
report() {
  echo "check_arm1176.sh: $name: $*" >&2
  problems=$((problems + 1))
}

attributes="$(readelf -A "$library")"
attribute() {  # the value of one attribute, empty when the library does not give it
  sed -n "s/^ *$1: //p" <<< "$attributes"
}
arch="$(attribute Tag_CPU_arch)"
[[ "$arch" =~ ^v6(K|KZ)?$ ]] ||
  report "its architecture is '${arch:-not given}', not v6 (the ARM1176 is ARMv6 with v6K's additions)"
thumb="$(attribute Tag_THUMB_ISA_use)"
[[ -z "$thumb" || "$thumb" == "Thumb-1" || "$thumb" == "No" ]] ||
  report "it uses the Thumb set '$thumb', not Thumb-1 (the ARM1176 has no Thumb-2)"
fp="$(attribute Tag_FP_arch)"
[ "$fp" = VFPv2 ] || report "its floating-point unit is '${fp:-not given}', not VFPv2"
simd="$(attribute Tag_Advanced_SIMD_arch)"
[[ -z "$simd" || "$simd" == "No" ]] || report "it uses Advanced SIMD '$simd' (the ARM1176 has no NEON)"
readelf -h "$library" | grep -q '^ *Flags:.*hard-float ABI' ||
  report "its header lacks the hard-float ABI flag: $(readelf -h "$library" | sed -n 's/^ *Flags: *//p')"

# Each line of the disassembly: "ADDRESS:<tab>RAW<tab>MNEMONIC OPERANDS". The raw field tells the
# state: 8 hex digits in ARM state, one group of 4 in Thumb state, two groups for a 32-bit Thumb
# instruction, which only Thumb-2 has, except the BL and BLX pair of Thumb-1. Prints, for each
# function that holds an instruction the ARM1176 cannot run, "FUNCTION<tab>COUNT<tab>FIRST" with
# the first such instruction and why.
scan() {
  awk -F'\t' '
    BEGIN {
      h4 = "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
      cond = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
      # ARMv6T2, ARMv7 and later instructions of the ARM set.
      armv7 = "^(movw|movt|bfc|bfi|sbfx|ubfx|mls|rbit|sdiv|udiv|ldrht|strht|ldrsbt|ldrsht|eret|hvc|dbg|" \
              "lda|ldab|ldah|ldaex|ldaexb|ldaexh|ldaexd|stl|stlb|stlh|stlex|stlexb|stlexh|stlexd|" \
              "crc32b|crc32h|crc32w|crc32cb|crc32ch|crc32cw)" cond "(\\.w)?$"
      barriers = "^(dmb|dsb|isb|pldw|sevl)$"
      # What VFPv2 has; anything else that starts with v is VFPv3, VFPv4 or NEON.
      vfpv2 = "^(vadd|vsub|vmul|vnmul|vdiv|vmla|vmls|vnmla|vnmls|vneg|vabs|vsqrt|vcmp|vcmpe|vcvt|vcvtr|" \
              "vmov|vmrs|vmsr|vldr|vstr|vldmia|vldmdb|vstmia|vstmdb|vldm|vstm|vpush|vpop)" cond "$"
    }
    function flag(why) {
      # The unwinder of zig saves and restores d16-d31 only for a frame whose unwind entries name
      # them, which no VFPv2 code has: those two functions are never reached on an ARM1176.
      if (fn ~ /^libunwind::Registers_arm::(save|restore)VFPv3\(void\*\)$/ &&
          text ~ /^v(ld|st)mia r0, \{d16-d31\}$/) {
        if (!(fn in allowed)) { allowed[fn] = 1; print "allowed\t" fn "\t" text }
        return
      }
      if (!(fn in count)) { first[fn] = text " (" why ")"; order[++n] = fn }
      count[fn]++
    }
    /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn); next }
    NF < 3 || $1 !~ /^ *[0-9a-f]+:$/ { next }
    {
      raw = $2; gsub(/ +$/, "", raw)
      text = $3
      for (i = 4; i <= NF; i++) text = text " " $i
      sub(/[ \t]*[;@].*$/, "", text)
      split(text, word, " "); mnemonic = word[1]
      if (mnemonic ~ /^\./) next  # data in code: literal pools
      operands = substr(text, length(mnemonic) + 2)
      if (raw ~ "^" h4 " " h4 "$") {
        if (mnemonic !~ "^blx?" cond "$") flag("32-bit Thumb-2 instruction")
        next
      }
      base = mnemonic; sub(/\..*$/, "", base)
      types = substr(mnemonic, length(base) + 1)
      # The 16-bit IT, hint and compare-and-branch encodings belong to Thumb-2 too.
      if (raw ~ "^" h4 "$" && (raw ~ /^bf/ || base ~ /^cbn?z$/)) { flag("Thumb-2 instruction"); next }
      if (mnemonic ~ armv7 || mnemonic ~ barriers) { flag("ARMv7 instruction"); next }
      if (base !~ /^v/) next
      if (base !~ vfpv2) { flag("not in VFPv2"); next }
      if (operands ~ /(^|[^a-z])q[0-9]/ || operands ~ /(^|[^a-z])d(1[6-9]|2[0-9]|3[01])([^0-9]|$)/) {
        flag("NEON or VFPv3 register"); next
      }
      if (types ~ /\.(i|p)[0-9]+|\.[su](8|16|64)|\.f16/) { flag("NEON or half-precision type"); next }
      if (base ~ /^vmov/ && operands ~ /#/) { flag("VFPv3 immediate"); next }
      if (base ~ /^vcvt/ && operands ~ /#/) { flag("VFPv3 fixed-point conversion"); next }
      # A single-precision operation on a D register is NEON.
      if (types ~ /^\.f32$/ && base !~ /^(vmov|vldr|vstr|vldm|vstm|vpush|vpop)/ && operands ~ /(^|[^a-z])d[0-9]/) {
        flag("NEON operation"); next
      }
    }
    END { for (i = 1; i <= n; i++) print order[i] "\t" count[order[i]] "\t" first[order[i]] }'
}

disassembly="$(mktemp)"
trap 'rm -rf "$disassembly"' EXIT
"$objdump" -d -C "$library" > "$disassembly"
functions=0
allowances=""
while IFS=$'\t' read -r function count first; do
  [ -n "$function" ] || continue
  if [ "$function" = allowed ]; then
    allowances+="${allowances:+; }$count: $first"
    continue
  fi
  report "function $function holds $count instruction(s) the ARM1176 cannot run, first: $first"
  functions=$((functions + 1))
done < <(scan < "$disassembly")

instructions="$(awk -F'\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ && $3 !~ /^\./' "$disassembly" | wc -l)"
if [ "$problems" -gt 0 ]; then
  echo "check_arm1176.sh: $name would not run on an ARM1176 (problems found: $problems, of them" \
    "$functions functions)" >&2
  exit 1
fi
[ -z "$allowances" ] || allowances=", but for those of functions that only frames using d16-d31 reach,\
 which no VFPv2 code has ($allowances)"
echo "check_arm1176.sh: $name is ARMv6 ($arch, ${thumb:-no Thumb}, $fp, hard-float ABI);" \
  "none of its $instructions instructions is one an ARM1176 cannot run$allowances"
