# The armv6 tree (scripts/build.sh armv6) is the armhf tree with the add-on library for the first
# Raspberry Pi in place of the armhf one: zig builds it in a sub-build of its own
# (toolchain.cmake), into this tree's package directory, and this tree's stand-ins, tests and zip
# take it from there as the target pvr.nimbrel. src/CMakeLists.txt includes this.
include(ExternalProject)
ExternalProject_Add(zig_armv6_library
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/zig-armv6
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
             -DNIMBREL_ZIG_ARMV6_LIBRARY=ON -DNIMBREL_ADDON_DIR=${NIMBREL_ADDON_DIR}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${NIMBREL_ADDON_DIR}/pvr.nimbrel.so)
add_library(pvr.nimbrel MODULE IMPORTED GLOBAL)
set_target_properties(pvr.nimbrel PROPERTIES IMPORTED_LOCATION ${NIMBREL_ADDON_DIR}/pvr.nimbrel.so)
add_dependencies(pvr.nimbrel zig_armv6_library)

# The add-on as Debian's gcc builds it for the ARM1176 (-march=armv6 -mfpu=vfp, ARM state), which
# links Debian's ARMv7 Thumb-2 runtime in: the instruction check must refuse it
# (tests/CMakeLists.txt). Nothing else uses it.
set(module gcc_armv6_addon)
set(module_dir ${CMAKE_BINARY_DIR}/gcc-armv6)
# The add-on's objects, and the module's own, which src/CMakeLists.txt adds after this.
set(gcc_armv6_flags -march=armv6 -mfpu=vfp -marm)
target_compile_options(nimbrel_core PRIVATE ${gcc_armv6_flags})
add_compile_options(${gcc_armv6_flags})
