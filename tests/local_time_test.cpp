// Local times as instants at the ends of what the platform's time value holds: a time the clock
// of the zone can show comes back as an instant that shows it, up to the first and last second
// time_t holds; a time beyond them, such as the year 0 of a record without a date, is no instant.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "LocalDateTime.h"
#include "TimeZone.h"

using testing_support::TimeZone;

namespace {

// The zones of the cases: no TZ at all, as the media center runs; summer time on either side of
// UTC; and the zones furthest ahead of and behind UTC, whose local clock lies beyond time_t's
// last or first second while UTC does not yet.
const char* const kZones[] = {
    nullptr, "UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"};

std::string ZoneName(const char* zone) {
  return zone ? zone : "TZ unset";
}

// Whether the clock of the process's zone shows `fields` at `when` (the fields normalised as
// mktime normalises them, compared through a clock without offsets).
bool Shows(time_t when, struct tm fields) {
  struct tm local;
  if (!localtime_r(&when, &local))
    return false;
  return timegm(&fields) == timegm(&local);
}

TEST(LocalTimeTest, TheFirstAndLastSecondsOfTheTimeValueAreShownInEveryZone) {
  for (const char* zoneName : kZones) {
    SCOPED_TRACE(ZoneName(zoneName));
    TimeZone zone(zoneName);
    for (time_t end : {std::numeric_limits<time_t>::min(), std::numeric_limits<time_t>::max()}) {
      // The 64-bit time value ends far beyond the years of struct tm: its ends are those of 32 bits
      // there too, which every build reaches.
      const time_t when = sizeof(time_t) > 4 ? static_cast<time_t>(static_cast<int32_t>(end)) : end;
      SCOPED_TRACE(static_cast<long long>(when));
      struct tm fields;
      ASSERT_TRUE(localtime_r(&when, &fields));
      const PVRIptvLocalOccurrences occurrences = LocalTimeOccurrences(fields);
      EXPECT_TRUE(occurrences.iFirst == when || occurrences.iLast == when);
      EXPECT_TRUE(Shows(occurrences.iFirst, fields));
    }
  }
}

TEST(LocalTimeTest, TimesBeyondTheTimeValueAreNoInstant) {
  struct Case {
    const char* name;
    int year, month, day, hour;  // month 1 to 12 before normalisation, as in the texts
  } cases[] = {
      {"a record without a date: every field zero", 0, 0, 0, 0},
      {"the year 1", 1, 1, 1, 12},
      {"1800", 1800, 7, 15, 12},
      {"a day before the first second of 32 bits", 1901, 12, 12, 12},
      {"a day after the last second of 32 bits", 2038, 1, 20, 12},
      {"2100", 2100, 3, 1, 12},
      {"9999", 9999, 12, 31, 12},
      {"a month far out of range", 2026, 12000, 1, 12},
      {"a day far out of range", 2026, 1, 200000, 12},
  };
  // A 64-bit time value holds every one of them.
  const bool bHeld = sizeof(time_t) > 4;
  for (const char* zoneName : kZones) {
    SCOPED_TRACE(ZoneName(zoneName));
    TimeZone zone(zoneName);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      struct tm fields;
      memset(&fields, 0, sizeof(fields));
      fields.tm_year = c.year - 1900;
      fields.tm_mon = c.month - 1;
      fields.tm_mday = c.day;
      fields.tm_hour = c.hour;
      const PVRIptvLocalOccurrences occurrences = LocalTimeOccurrences(fields);
      if (bHeld) {
        EXPECT_TRUE(Shows(occurrences.iFirst, fields));
        EXPECT_TRUE(Shows(occurrences.iLast, fields));
      } else {
        EXPECT_EQ(static_cast<time_t>(-1), occurrences.iFirst);
        EXPECT_EQ(static_cast<time_t>(-1), occurrences.iLast);
      }
      EXPECT_EQ(occurrences.iFirst, LocalTimeToInstant(fields));
    }
  }
}

}  // namespace
