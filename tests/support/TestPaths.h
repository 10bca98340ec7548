#pragma once
// Where the build laid out the pieces the tests load, and a scratch directory per test.

#include <string>

namespace testing_support {

// The stand-in host's base directory and its variant whose PVR library lacks one name.
std::string HostDir();
std::string HostWithoutDemuxDir();
// The built add-on package directory and its library.
std::string AddonDir();
std::string AddonLibraryPath();
// The bundled sample data of the stand-in server.
std::string ServerSampleDir();

// A fresh, empty directory below the system's temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets the process's time zone for the lifetime of the object (and calls tzset); null leaves TZ
// unset, as the media center runs, so that the system's zone applies.
class TimeZone {
 public:
  explicit TimeZone(const char* zone);
  ~TimeZone();

 private:
  std::string previous_;
  bool hadPrevious_;
};

// Local time as seconds since the epoch, as mktime reads it (summer time decided by mktime).
long LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

}  // namespace testing_support
