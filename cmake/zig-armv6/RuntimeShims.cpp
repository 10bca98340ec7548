// What the add-on library built by zig 0.11 for the first Raspberry Pi needs beyond the add-on's
// own code (toolchain.cmake says why zig builds it). Linked into that library only, and kept local
// by the version script. Both shims can go with the zig build, or when zig's own startup code and
// C runtime stand-ins provide them.

#include <cstddef>
#include <cstdlib>

extern "C" {

// zig's C++ runtime allocates over-aligned objects with aligned_alloc, which glibc has from 2.16
// on only; the systems of the first Raspberry Pi have eglibc 2.13. posix_memalign does the same
// there (it wants an alignment of at least a pointer's size).
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*))
    alignment = sizeof(void*);
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

// Destructors of the library's static objects are registered with __cxa_atexit under the library's
// __dso_handle. The startup code of gcc's shared libraries runs them at unload with
// __cxa_finalize(&__dso_handle); zig 0.11's does not, so they would stay registered after dlclose
// and run at the host's exit in code that is no longer mapped. The library runs them itself.
extern void* __dso_handle;
void __cxa_finalize(void* dso);

__attribute__((destructor)) static void FinalizeLibrary() {
  __cxa_finalize(&__dso_handle);
}

}  // extern "C"
