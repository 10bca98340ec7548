// Times the host's time value cannot hold: a programme or timer whose shifted or summed end lies
// past 19 January 2038 reaches the 32-bit host clamped to the time value's range, never wrapped
// to 1901, so every end is at or after its start. The 64-bit build hands over the exact times.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "StoreHarness.h"
#include "client.h"

using testing_support::BoundHost;
using testing_support::HostChannel;
using testing_support::LocalTime;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

// Seconds since the epoch of a UTC date and time, also for times a 32-bit time value cannot hold
// (the tests run in UTC, so this is the local time the documents are read in).
long long Utc(int year, int month, int day, int hour, int minute) {
  // Days since 1 March of year 0 in the proleptic Gregorian calendar, less those up to 1970.
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097LL + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60;
}

// What a host time value holds of `seconds`.
long long HostHeld(long long seconds) {
  return std::min<long long>(std::numeric_limits<time_t>::max(), seconds);
}

class HostTimeTest : public ::testing::Test {
 protected:
  TimeZone zone{"UTC"};
  BoundHost bound;
  ADDON_HANDLE_STRUCT handle{};
};

TEST_F(HostTimeTest, GuideTimesShiftedPast2038AreClamped) {
  // Three hours ahead: a programme from 00:00 to 02:00 on 19 January 2038 in the document is
  // handed over from 03:00 to 05:00, and 03:14:07 is the last second a 32-bit time value holds.
  g_iEPGTimeShift = 3 * 3600;
  auto store = ScriptedStore::Create(
      "<result><channels><channel id=\"1\" epg_id=\"g\" name=\"G\" "
      "group=\"0\"/></channels></result>");
  store->reply("xbmc.pvr/epg",
               "<programms><channel id=\"g\" name=\"G\">"
               "<program start=\"180120382100\" stop=\"180120382300\" title=\"Before\"/>"
               "<program start=\"190120380000\" stop=\"190120380200\" title=\"Across\"/>"
               "</channel></programms>");
  const long long before = Utc(2038, 1, 19, 0, 0), across = Utc(2038, 1, 19, 3, 0);
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            store->GetEPGForChannel(&handle, HostChannel(1), static_cast<time_t>(before),
                                    static_cast<time_t>(across)));
  auto tags = bound.host().epgTags();
  ASSERT_EQ(2u, tags.size());
  EXPECT_EQ(before, tags[0].startTime);
  EXPECT_EQ(before + 2 * 3600, tags[0].endTime);
  EXPECT_EQ(across, tags[1].startTime);
  EXPECT_EQ(HostHeld(across + 2 * 3600), tags[1].endTime);
  for (const auto& tag : tags)
    EXPECT_LE(tag.startTime, tag.endTime) << tag.title;
}

TEST_F(HostTimeTest, TimerEndsPast2038AreClamped) {
  struct Case {
    const char* name;
    const char* start;
    const char* duration;
    long long startTime;
    long long endTime;  // before the host's range is applied
  } cases[] = {
      {"a day from the last midnight", "190120380000", "86400", Utc(2038, 1, 19, 0, 0),
       Utc(2038, 1, 20, 0, 0)},
      {"a duration saturated at the 32-bit limit", "221220262015", "99999999999",
       Utc(2026, 12, 22, 20, 15), Utc(2026, 12, 22, 20, 15) + INT32_MAX},
      {"a day in 2026", "221220262015", "86400", Utc(2026, 12, 22, 20, 15),
       Utc(2026, 12, 23, 20, 15)},
  };
  auto store = ScriptedStore::Create("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->reply("xbmc.pvr/records", std::string("<records><record id=\"r\" start=\"") + c.start +
                                         "\" duration=\"" + c.duration +
                                         "\" status=\"Wait\"/></records>");
    bound.host().clear();
    ASSERT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
    auto timers = bound.host().timers();
    ASSERT_EQ(1u, timers.size());
    EXPECT_EQ(c.startTime, timers[0].record.startTime);
    EXPECT_EQ(HostHeld(c.endTime), timers[0].record.endTime);
    EXPECT_LE(timers[0].record.startTime, timers[0].record.endTime);
  }
}

}  // namespace
