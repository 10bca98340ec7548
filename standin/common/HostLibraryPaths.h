#pragma once
// Where a host keeps its two libraries below its base directory, as the media center lays them
// out. The file names carry the platform name of the host's build, chosen by the compiler's
// architecture: a 64-bit host has only the x86_64 names, a 32-bit one only the i486 names, an ARM
// one only the arm names. The
// stand-in host, its tests, the benchmark and the fuzz targets take the names from here; the add-on
// chooses its own (src/host), so that a wrong choice there shows against the host.

#include <string>

namespace standin {

#if defined(__x86_64__)
inline constexpr char kHostPlatform[] = "x86_64-linux";
inline constexpr char kOtherHostPlatform[] = "i486-linux";
#elif defined(__i386__)
inline constexpr char kHostPlatform[] = "i486-linux";
inline constexpr char kOtherHostPlatform[] = "x86_64-linux";
#elif defined(__ARMEL__)
inline constexpr char kHostPlatform[] = "arm";
// The 32-bit x86 names: an ARM box's add-on must not take them for its own.
inline constexpr char kOtherHostPlatform[] = "i486-linux";
#else
#error "the host's libraries are named for x86, x86_64 and little-endian ARM builds only"
#endif

// "/library.xbmc.addon/libXBMC_addon-PLATFORM.so", to be appended to a base directory.
inline std::string addonLibraryFile(const char* platform = kHostPlatform) {
  return std::string("/library.xbmc.addon/libXBMC_addon-") + platform + ".so";
}

// "/library.xbmc.pvr/libXBMC_pvr-PLATFORM.so", to be appended to a base directory.
inline std::string pvrLibraryFile(const char* platform = kHostPlatform) {
  return std::string("/library.xbmc.pvr/libXBMC_pvr-") + platform + ".so";
}

}  // namespace standin
