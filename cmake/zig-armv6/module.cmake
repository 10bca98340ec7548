# What the add-on module built by zig for the first Raspberry Pi needs (toolchain.cmake says why
# and when it can go); src/CMakeLists.txt includes this in place of the gcc trees' runtime linking.
#
# - p8-platform's StdString.h uses binary_function and bind2nd, which zig's libc++ offers in C++17
#   only on request.
# - RuntimeShims.cpp: aligned_alloc for glibc 2.13, and the run of the static destructors at
#   unload.
# - zig links its C++ runtime in and its startup code for this CPU, against its stand-ins of
#   glibc 2.13's symbols, where the thread, loader and clock functions are in libpthread, libdl
#   and librt. Unused sections are dropped. zig's linker takes no -z text.
# - CMake compiles each file and links the module in separate commands, which zig 0.11 needs: it
#   crashes when it compiles and links optimised code in one command.
target_compile_definitions(nimbrel_core PUBLIC _LIBCPP_ENABLE_CXX17_REMOVED_FEATURES)
target_sources(pvr.nimbrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RuntimeShims.cpp)
target_link_options(pvr.nimbrel PRIVATE -Wl,--gc-sections)
target_link_libraries(pvr.nimbrel PRIVATE pthread dl rt)
