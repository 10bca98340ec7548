/*
 * Opens a host library at run time, fills a caller's list of function pointers from it, registers,
 * and later unregisters and closes. The library handle and the registration value live in the
 * caller's variables, so ReleaseHostLibrary can clean up after a binding that stopped halfway as
 * well as after a complete one.
 */
#include "HostLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "xbmc_pvr_types.h"

namespace ADDON {

std::string HostLibraryPath(void* hostHandle, const char* relativePath) {
  const char* base = static_cast<AddonHostHandle*>(hostHandle)->libBasePath;
  std::string path(base ? base : "");
  path += relativePath;
  return path;
}

bool BindHostLibrary(const std::string& path, const HostSymbol* symbols, size_t count,
                     void*& library) {
  library = dlopen(path.c_str(), RTLD_LAZY);
  if (!library) {
    fprintf(stderr, "Unable to load %s\n", dlerror());
    return false;
  }
  for (size_t i = 0; i < count; i++) {
    // Clears any earlier error, so that the text read after a failed lookup belongs to this name.
    dlerror();
    void* address = dlsym(library, symbols[i].name);
    if (!address) {
      const char* error = dlerror();
      fprintf(stderr, "Unable to assign function %s\n", error ? error : symbols[i].name);
      return false;
    }
    // A data pointer is copied into a function pointer variable bytewise; both are one word here.
    memcpy(symbols[i].slot, &address, sizeof(address));
  }
  return true;
}

bool RegisterWithHostLibrary(void* hostHandle, const char* relativePath, const HostSymbol* symbols,
                             size_t count, const RegisterFn& registerFn, void*& library,
                             void*& callbacks) {
  if (!BindHostLibrary(HostLibraryPath(hostHandle, relativePath), symbols, count, library))
    return false;
  // registerFn refers to the caller's variable, still null when this function was entered and
  // filled by the binding just above; a parameter taken by value would still be null here.
  callbacks = registerFn(hostHandle);
  return callbacks != nullptr;
}

void ReleaseHostLibrary(void*& library, UnregisterFn unregisterFn, void* hostHandle,
                        void*& callbacks) {
  if (!library)
    return;
  if (unregisterFn)
    unregisterFn(hostHandle, callbacks);
  callbacks = nullptr;
  dlclose(library);
  library = nullptr;
}

}  // namespace ADDON
