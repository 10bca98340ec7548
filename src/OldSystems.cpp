// Linked into the add-on module only, for the systems it loads on (glibc 2.13 and newer).

// The C++ headers read glibc's flag for a process that has only ever run one thread, which glibc
// exports from 2.32 on. The module carries its own, always false (kept local by the version
// script): reference counts and locks then always use atomic operations, right in a threaded host.
extern "C" {
char __libc_single_threaded = 0;
}
