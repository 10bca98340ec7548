#include "TestPaths.h"

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

std::string HostDir() {
  return NIMBREL_HOST_DIR;
}
std::string HostWithoutDemuxDir() {
  return NIMBREL_HOST_WITHOUT_DEMUX_DIR;
}
std::string AddonDir() {
  return NIMBREL_ADDON_DIR;
}
std::string AddonLibraryPath() {
  return AddonDir() + "/pvr.nimbrel.so";
}
std::string ServerSampleDir() {
  return NIMBREL_SERVER_SAMPLE_DIR;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a scratch directory from " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TimeZone::TimeZone(const char* zone) {
  const char* previous = getenv("TZ");
  hadPrevious_ = previous != nullptr;
  if (previous)
    previous_ = previous;
  if (zone)
    setenv("TZ", zone, 1);
  else
    unsetenv("TZ");
  tzset();
}

TimeZone::~TimeZone() {
  if (hadPrevious_)
    setenv("TZ", previous_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

long LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm broken = {};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  broken.tm_isdst = -1;
  return static_cast<long>(mktime(&broken));
}

}  // namespace testing_support
