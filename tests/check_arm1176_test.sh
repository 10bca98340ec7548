#!/usr/bin/env bash
# check_arm1176.sh on small libraries built for the ARM1176 as the add-on is, each with one thing
# that CPU cannot run: it refuses each with the reason, names the function that holds a wrong
# instruction and no other, and lets the instructions the ARM1176 has pass (the v6K additions,
# VFPv2 on D registers, the Thumb-1 BL pair), and the unwinder's save of d16-d31 in that function
# alone.
# Usage: check_arm1176_test.sh C_COMPILER SCRATCH_DIR (the armv6 add-on build's zig-cc)
set -euo pipefail
cc="$1"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$scratch"
mkdir -p "$scratch"

# Instructions as raw words, so that the compiler's assembler, which knows the CPU, takes them.
cat > "$scratch/fixture.c" << 'EOF'
#define ARM __attribute__((target("arm"), noinline))
#define THUMB __attribute__((target("thumb"), noinline))
ARM int v6_only(int a) {
  /* ldrexd r0, r1, [r2]; clrex; uxtb r0, r1; vadd.f64 d0, d1, d2; vcvt.f64.s32 d0, s1;
     vcmp.f64 d0, #0; vmov r0, r1, d2 */
  __asm__ volatile(".inst 0xe1b20f9f\n.inst 0xf57ff01f\n.inst 0xe6ef0071\n.inst 0xee310b02\n"
                   ".inst 0xeeb80be0\n.inst 0xeeb50b40\n.inst 0xec510b12" ::: "r0", "r1");
  return a + 1;
}
THUMB int thumb1_calls(int a) { return v6_only(a) + 2; }
#ifdef WITH_MOVW
ARM void holds_movw(void) { __asm__ volatile(".inst 0xe3001234" ::: "r1"); }
#endif
#ifdef WITH_DMB
ARM void holds_dmb(void) { __asm__ volatile(".inst 0xf57ff05b"); }
#endif
#ifdef WITH_THUMB2
THUMB void holds_thumb2_load(void) { __asm__ volatile(".inst.w 0xf8d03000" ::: "r3"); }
#endif
#ifdef WITH_IT
THUMB void holds_it_block(void) { __asm__ volatile(".inst.n 0xbf08\n.inst.n 0x4608" ::: "r0"); }
#endif
#ifdef WITH_NEON
ARM void holds_neon(void) { __asm__ volatile(".inst 0xf2000d42"); }
#endif
#ifdef WITH_VFPV3
ARM void holds_vfpv3_immediate(void) { __asm__ volatile(".inst 0xeeb70b00"); }
#endif
#ifdef WITH_VFPV4
ARM void holds_fused_multiply(void) { __asm__ volatile(".inst 0xeea10b02"); }
#endif
#ifdef WITH_D16
ARM void holds_d16(void) { __asm__ volatile(".inst 0xee710ba0"); }
#endif
/* The unwinder's save of d16-d31 (vstmia r0, {d16-d31}), under its own name; and that name with
   another instruction. */
#if defined(WITH_UNWINDER_SAVE) || defined(WITH_UNWINDER_OTHER)
ARM void unwinder_save(void) __asm__("_ZN9libunwind13Registers_arm9saveVFPv3EPv");
ARM void unwinder_save(void) {
#ifdef WITH_UNWINDER_SAVE
  __asm__ volatile(".inst 0xecc00b20");
#else
  __asm__ volatile(".inst 0xe3001234" ::: "r1");
#endif
}
#endif
EOF

failures=0
fail() {
  echo "check_arm1176_test.sh: $*" >&2
  failures=$((failures + 1))
}

# Each case: its name, the compiler flags, and what the check says of it ("passes", or a text its
# refusal must hold); a refusal of one function names no other.
while IFS='|' read -r name flags expected; do
  [ -n "$name" ] || continue
  library="$scratch/$name.so"
  # shellcheck disable=SC2086 # the flags are words
  if ! "$cc" -O2 -fPIC -shared $flags "$scratch/fixture.c" -o "$library" 2> "$scratch/$name.cc"; then
    fail "$name: the fixture does not build: $(cat "$scratch/$name.cc")"
    continue
  fi
  status=0
  "$here/check_arm1176.sh" "$library" > "$scratch/$name.out" 2>&1 || status=$?
  output="$(cat "$scratch/$name.out")"
  if [ "$expected" = passes ]; then
    [ "$status" -eq 0 ] || fail "$name: refused, though the ARM1176 runs it: $output"
    continue
  fi
  [ "$status" -ne 0 ] || { fail "$name: passed, though the ARM1176 cannot run it"; continue; }
  [[ "$output" == *"$expected"* ]] || fail "$name: the refusal does not say '$expected': $output"
  # A wrong instruction in a library built for the ARM1176 is named where it is, and nowhere else.
  if [[ "$expected" == "function "* ]]; then
    named="$(grep -o 'function [^ ]* holds' <<< "$output" | awk '{ print $2 }' | sort -u | tr '\n' ' ')"
    wanted="$(awk '{ print $2 }' <<< "$expected") "
    [ "$named" = "$wanted" ] || fail "$name: names the functions '$named', not '$wanted'"
  fi
done << 'CASES'
arm1176||passes
movw|-DWITH_MOVW|function holds_movw holds 1 instruction(s) the ARM1176 cannot run, first: movw r1, #564 (ARMv7 instruction)
dmb|-DWITH_DMB|function holds_dmb holds 1 instruction(s) the ARM1176 cannot run, first: dmb ish (ARMv7 instruction)
thumb2|-DWITH_THUMB2|function holds_thumb2_load holds 1 instruction(s) the ARM1176 cannot run, first: ldr.w r3, [r0] (32-bit Thumb-2 instruction)
it|-DWITH_IT|function holds_it_block holds 1 instruction(s) the ARM1176 cannot run, first: it eq (Thumb-2 instruction)
neon|-DWITH_NEON|function holds_neon holds 1 instruction(s) the ARM1176 cannot run, first: vadd.f32 q0, q0, q1 (NEON or VFPv3 register)
vfpv3|-DWITH_VFPV3|function holds_vfpv3_immediate holds 1 instruction(s) the ARM1176 cannot run, first: vmov.f64 d0, #112 (VFPv3 immediate)
vfpv4|-DWITH_VFPV4|function holds_fused_multiply holds 1 instruction(s) the ARM1176 cannot run, first: vfma.f64 d0, d1, d2 (not in VFPv2)
d16|-DWITH_D16|function holds_d16 holds 1 instruction(s) the ARM1176 cannot run, first: vadd.f64 d16, d17, d16 (NEON or VFPv3 register)
unwinder_save|-DWITH_UNWINDER_SAVE|passes
unwinder_other|-DWITH_UNWINDER_OTHER|function libunwind::Registers_arm::saveVFPv3(void*) holds 1 instruction(s) the ARM1176 cannot run, first: movw r1, #564 (ARMv7 instruction)
armv7|-mcpu=cortex_a7|its architecture is 'v7', not v6
thumb2_set|-mcpu=cortex_a7|it uses the Thumb set 'Thumb-2', not Thumb-1
neon_unit|-mcpu=cortex_a7|it uses Advanced SIMD
soft_float|-target arm-linux-gnueabi.2.13|its header lacks the hard-float ABI flag
CASES

[ "$failures" -eq 0 ] || exit 1
echo "check_arm1176_test.sh: every case refused for its reason, and the ARM1176's own instructions passed"
