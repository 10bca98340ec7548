# The ARM boxes' ABI: 32-bit ARMv7-A Linux, hard-float (VFPv3-D16 registers for float arguments,
# as the media center on i.MX6 and other Cortex-A boxes is built), Thumb-2, with Debian's cross
# toolchain and the armhf libraries of the multiarch tree. glibc's loader refuses a library whose
# float ABI differs from the process's, so the float ABI is given, not left to the compiler.
#
# The tree's programs and tests run under the user-mode emulator, started by CMake and ctest (and
# by the test support for the programs a test starts), never through a kernel-wide registration.
# Without QEMU_LD_PREFIX the emulator reads the multiarch loader and libraries, as an ARM box would.
# The static emulator is the one: it takes no LD_PRELOAD of its own, so a clock preload reaches only
# the ARM program (a dynamic qemu-arm would load the x86 preload into itself).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(NIMBREL_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${NIMBREL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${NIMBREL_ARM_FLAGS}")
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu
                      /lib/i386-linux-gnu)
set(CMAKE_FIND_LIBRARY_SUFFIXES .so .so.2 .a)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
find_program(NIMBREL_ARM_EMULATOR NAMES qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NIMBREL_ARM_EMULATOR})
