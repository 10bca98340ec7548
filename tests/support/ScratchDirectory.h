#pragma once
// A fresh directory under the system's temporary directory for one test, removed afterwards with
// everything in it.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace standin::test {

class ScratchDirectory {
 public:
  // The directory's name starts with `prefix`. Throws std::runtime_error when no directory can be
  // made.
  explicit ScratchDirectory(const std::string& prefix = "nimbrel-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a directory like " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the directory, as text for the C interfaces.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace standin::test
