/*
 * Switches the process-wide TZ and puts the former state back on destruction, so nested objects
 * must end in reverse order of creation.
 */
#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

#include "standin/common/LocalTime.h"

namespace testing_support {

TimeZone::TimeZone(const char* zone) {
  const char* previous = getenv("TZ");
  hadPrevious_ = previous != nullptr;
  // Copied, since setenv may invalidate what getenv returned.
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
  return static_cast<long>(standin::localTime(year, month, day, hour, minute, second));
}

long TomorrowAt(int hour, int minute) {
  // 12:30 is passed as minute 750 of the day 1 after today.
  return static_cast<long>(standin::localTimeOnDay(time(nullptr), 1, hour * 60 + minute));
}

}  // namespace testing_support
