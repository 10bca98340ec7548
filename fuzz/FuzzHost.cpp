#include "FuzzHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fuzzing {

namespace {

// The host's libraries stay loaded until the process ends, as in the media center, also after
// the binding unloads them at exit: LeakSanitizer's check at exit reads the thread-local storage
// of what they load (the TLS library under libcurl), which an unload would leave dangling.
void KeepHostLibrariesLoaded() {
  for (const char* library : {"/library.xbmc.addon/libXBMC_addon-i486-linux.so",
                              "/library.xbmc.pvr/libXBMC_pvr-i486-linux.so"}) {
    std::string path = testing_support::HostDir() + library;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) {
      fprintf(stderr, "fuzz target: cannot load %s: %s\n", path.c_str(), dlerror());
      abort();
    }
  }
}

testing_support::BoundHost& Binding() {
  // Made on first use and kept until exit, when its scratch directory is removed.
  static testing_support::BoundHost binding;
  return binding;
}

}  // namespace

standin::HostServices& Host() {
  return Binding().host();
}

void ForgetHostRecords() {
  Host().clear();
}

std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

void Bind() {
  // A zone with summer time, so that mktime's own decision about it is exercised too.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  KeepHostLibrariesLoaded();
  Binding();
}

}  // namespace fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::Bind();
  return 0;
}
