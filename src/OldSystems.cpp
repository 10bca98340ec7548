// Linked into the add-on module only, for the systems it loads on (glibc 2.13 and newer).

// The C++ headers read glibc's flag for a process that has only ever run one thread, which glibc
// exports from 2.32 on. The module carries its own, always false (kept local by the version
// script): reference counts and locks then always use atomic operations, right in a threaded host.
extern "C" {
char __libc_single_threaded = 0;
}

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// The C++ runtime linked into the module keeps a reserve for exceptions thrown when memory runs
// out, allocated when the module is loaded and otherwise never freed: without this, every unload
// of the add-on would lose it.
__attribute__((destructor)) void FreeRuntimeReserve() {
  __gnu_cxx::__freeres();
}

}  // namespace
