#pragma once
// The process's time zone and local times, for tests whose answers depend on them.

#include <string>

namespace testing_support {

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

// `hour`:`minute` local time of tomorrow, the calendar day after today (of 23, 24 or 25 hours).
// At noon it is a time a day ahead that the clocks never repeat or skip.
long TomorrowAt(int hour, int minute);

}  // namespace testing_support
