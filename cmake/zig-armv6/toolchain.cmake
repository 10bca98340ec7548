# The add-on library for the first Raspberry Pi (Raspberry Pi 1 and Zero: ARM1176JZF-S, ARMv6 with
# VFPv2, no NEON, no Thumb-2; hard-float systems of eglibc 2.13), built with zig 0.11's compilers.
#
# Why zig: Debian's arm cross toolchain compiles ARMv6 code, but every object it links in (crti.o,
# crtbeginS.o, libgcc, libstdc++, libc_nonshared.a) is ARMv7 Thumb-2, some of it run from
# .init_array while the library loads, so an ARM1176 would stop at the first of them. zig builds
# its own startup code and C++ runtime (libc++) for the chosen CPU and links against its own
# stand-ins of glibc 2.13's symbols. This directory is the one place the zig build lives: this
# file with the compiler drivers beside it (zig-driver), headers.cmake (Debian's headers it takes),
# module.cmake (what the add-on module needs), RuntimeShims.cpp, and library.cmake (how the armv6
# tree takes the library from its sub-build). It can all go when the armv6 zip is dropped, or when
# a cross toolchain with an ARMv6 runtime can be had from Debian.
#
# Only the add-on library is built so: scripts/build.sh armv6 configures the armhf tree with
# NIMBREL_ARMV6, which builds the library in a sub-build with this file; the tests run with that
# tree's stand-ins and test programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv6)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# zig brings the C library's headers and stubs; from Debian come only zlib's armhf library and the
# header-only libraries (headers.cmake).
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu)
