#!/usr/bin/env bash
# Configures and builds one tree: x86_64 (the default), i386 (the media center's 32-bit ABI), armhf
# (the ARM boxes' hard-float ARMv7 ABI, with Debian's cross compiler; its programs run under the
# emulator qemu-arm-static), armv6 (the armhf tree with the add-on library for the first
# Raspberry Pi, the ARM1176, which zig builds: cmake/zig-armv6/), tsan (x86_64 with
# ThreadSanitizer), asan (x86_64 with AddressSanitizer and LeakSanitizer) or fuzz (clang,
# AddressSanitizer with UndefinedBehaviorSanitizer, undefined behaviour ending the run, and the
# libFuzzer targets of fuzz/). The x86_64, i386, armhf and armv6 trees also write the
# installable package, build/<tree>/pvr.nimbrel-<version>-linux-<arch>.zip.
# Usage: scripts/build.sh [x86_64|i386|armhf|armv6|tsan|asan|fuzz]...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stage.sh"
logs="$(stage_log_dir)"
jobs="$(nproc)"
[ "$jobs" -gt 16 ] && jobs=16
[ $# -gt 0 ] || set -- x86_64

# configure_and_build TREE OPTIONS...
configure_and_build() {
  local tree="$1"
  shift
  cmake -S "$root" -B "$root/build/$tree" "$@"
  cmake --build "$root/build/$tree" -j "$jobs"
}

for tree in "$@"; do
  case "$tree" in
    x86_64) options=() ;;
    i386) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake") ;;
    armhf) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake") ;;
    armv6) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" -DNIMBREL_ARMV6=ON) ;;
    tsan) options=(-DNIMBREL_SANITIZE=thread) ;;
    asan) options=(-DNIMBREL_SANITIZE=address) ;;
    fuzz)
      options=(-DNIMBREL_FUZZ=ON -DNIMBREL_SANITIZE=address,undefined
               -DCMAKE_C_FLAGS=-fno-sanitize-recover=undefined
               -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined -DCMAKE_C_COMPILER=clang
               -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "build.sh: unknown tree '$tree' (x86_64, i386, armhf, armv6, tsan, asan or fuzz)" >&2; exit 2 ;;
  esac
  stage "building $tree in build/$tree" "$logs/build-$tree.log" \
    configure_and_build "$tree" "${options[@]}"
done
