#pragma once
// Binding of the host's libraries: both the add-on library and the PVR library are opened by path
// and every name of their list is resolved in list order, also the names the add-on never calls,
// so a host library that lacks one is refused at creation instead of failing later.

#include <cstddef>
#include <string>

// The host's platform name, which its library files carry: "<libBasePath>/library.xbmc.addon/
// libXBMC_addon-PLATFORM.so" and ".../library.xbmc.pvr/libXBMC_pvr-PLATFORM.so". It is chosen by
// the compiler's architecture, as the host's own bindings choose it, so a 64-bit add-on binds the
// libraries of a 64-bit media center, a 32-bit one those of the 32-bit media center, and an ARM
// one (little-endian ARM EABI, every ARM Linux media center) the "arm" ones.
#if defined(__x86_64__)
#define HOST_LIBRARY_PLATFORM "x86_64-linux"
#elif defined(__i386__)
#define HOST_LIBRARY_PLATFORM "i486-linux"
#elif defined(__ARMEL__)
#define HOST_LIBRARY_PLATFORM "arm"
#else
#error "the host's libraries are named for x86, x86_64 and little-endian ARM builds only"
#endif

namespace ADDON {

// One name of a host library and the function pointer its address is stored in.
struct HostSymbol {
  const char* name;
  void* slot;  // address of a function pointer variable
};

// Answers "<libBasePath>/<relativePath>", libBasePath being the first field of the host handle.
std::string HostLibraryPath(void* hostHandle, const char* relativePath);

// Opens `path` with lazy binding and stores the address of every name in `symbols`, in order,
// answering true. On failure it writes "Unable to load %s\n" or "Unable to assign
// function %s\n" with the dlerror text to standard error (the host's log is not bound yet) and
// answers false; later names are not looked up. `library` receives the handle whenever the open
// succeeded, also when a name did not resolve, so that the binding's release closes it.
bool BindHostLibrary(const std::string& path, const HostSymbol* symbols, size_t count,
                     void*& library);

using RegisterFn = void* (*)(void*);
using UnregisterFn = void (*)(void*, void*);

// The steps both bindings share: the path from the host handle, BindHostLibrary, then the
// register entry (the first name of the list, resolved into `registerFn`) called with the host
// handle alone. Answers true when the host answered a non-null registration value, kept in
// `callbacks`; a null value fails without a message.
bool RegisterWithHostLibrary(void* hostHandle, const char* relativePath, const HostSymbol* symbols,
                             size_t count, const RegisterFn& registerFn, void*& library,
                             void*& callbacks);

// Unregisters (when the entry was bound) with the registration value, null when registration did
// not happen, and closes the library; a library that was never loaded is left alone.
void ReleaseHostLibrary(void*& library, UnregisterFn unregisterFn, void* hostHandle,
                        void*& callbacks);

}  // namespace ADDON
