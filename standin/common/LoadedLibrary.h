#pragma once
// Opening a library and resolving its names, for the stand-in host, its tests, the benchmark and
// the fuzz targets: every failure names the file and the cause.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace standin {

// Thrown when a library cannot be loaded or lacks a name; what() names the file and the cause.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string dlerrorText() {
  const char* text = dlerror();
  return text != nullptr ? text : "no cause given";
}

// dlopen(path, flags); throws HostError "cannot load PATH: CAUSE" when it answers null.
inline void* openLibrary(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL) {
  void* library = dlopen(path.c_str(), flags);
  if (library == nullptr) {
    throw HostError("cannot load " + path + ": " + dlerrorText());
  }
  return library;
}

// Resolves `name` in `library` (loaded from `path`) as a function of type `Function`; throws
// HostError "PATH lacks NAME: CAUSE" when the library lacks it.
template <typename Function>
void resolve(void* library, const std::string& path, const char* name, Function& function) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw HostError(path + " lacks " + name + ": " + dlerrorText());
  }
  function = reinterpret_cast<Function>(symbol);
}

// A library opened for the lifetime of the object.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL)
      : path_(path), library_(openLibrary(path, flags)) {}
  ~LoadedLibrary() { dlclose(library_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  const std::string& path() const { return path_; }
  // The symbol `name`, or null when the library lacks it.
  void* find(const char* name) const { return dlsym(library_, name); }
  template <typename Function>
  void resolve(const char* name, Function& function) const {
    standin::resolve(library_, path_, name, function);
  }

 private:
  const std::string path_;
  void* const library_;
};

}  // namespace standin
