# The headers the zig build of the add-on takes from Debian: zlib's, rapidxml and p8-platform, in
# a directory of their own, as Debian's /usr/include would bring its glibc headers in front of
# zig's glibc 2.13 ones (toolchain.cmake). The top CMakeLists.txt includes this before it looks
# the libraries up.
set(zig_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${zig_headers})
foreach(header zlib.h zconf.h rapidxml p8-platform)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing (bash scripts/setup.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${header} ${zig_headers}/${header} SYMBOLIC)
endforeach()
set(ZLIB_INCLUDE_DIR ${zig_headers} CACHE PATH "zlib's headers, apart from Debian's C library")
set(RAPIDXML_INCLUDE_DIR ${zig_headers} CACHE PATH "rapidxml, apart from Debian's C library")
set(P8PLATFORM_INCLUDE_DIR ${zig_headers} CACHE PATH "p8-platform, apart from Debian's C library")
