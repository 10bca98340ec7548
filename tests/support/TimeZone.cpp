#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace testing_support {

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

long TomorrowAt(int hour, int minute) {
  const time_t now = time(nullptr);
  struct tm today = {};
  localtime_r(&now, &today);
  return LocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday + 1, hour, minute);
}

}  // namespace testing_support
