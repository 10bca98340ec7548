// How the stand-ins read relative and clock times, and find the passes of a repeated hour.

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "TimeZone.h"
#include "standin/common/LocalTime.h"

namespace standin {
namespace {

// Central European time, written out so that no time zone database is needed; summer time
// starts on 2024-03-31 at 02:00 and ends on 2024-10-27 at 03:00.
class CentralEuropeanTime : public ::testing::Test {
 protected:
  testing_support::TimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  // 2024-03-30 12:00 local time, the day before summer time starts.
  const std::time_t now = 1711796400;
};

TEST_F(CentralEuropeanTime, RelativeTimesOfTheServersSampleAndOfTheCommandLine) {
  struct Case {
    const char* text;
    std::time_t expected;
  } cases[] = {{"now", now},
               // The sample's records: a clock time some days on, or minutes and hours from now.
               // A day ahead keeps the clock time across the switch to summer time.
               {"+1d 20:00", 1711908000},
               {"-2d 18:30", 1711647000},
               {"+0d 12:00", now},
               {"now+30m", now + 1800},
               {"now-2h", now - 7200},
               // pvrhost's words: named days, days at now's clock time, hours and minutes alone.
               {"today 18:00", 1711818000},
               {"tomorrow", 1711839600},
               {"tomorrow 20:00", 1711908000},
               {"yesterday", 1711666800},
               {"+1d", 1711879200},
               {"+0d", now},
               {"+2h", now + 7200},
               {"-30m", now - 1800},
               // Either may write the hour with one digit, and end the day at 24:00.
               {"+1d 9:05", 1711868700},
               {"tomorrow 24:00", 1711922400},
               {"+0d 24:00", 1711839600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::time_t> parsed = parseRelativeTime(c.text, now);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST_F(CentralEuropeanTime, TextsThatAreNoRelativeTimeAreRefused) {
  for (const char* text : {"",          "soon",       "now ",       "now 20:00",      "now+",
                           "now+m",     "now+30",     "now+5d",     "now+30m 20:00",  "+30s",
                           "1d 20:00",  "+d 20:00",   "+1d20:00",   "+1d 20:5",       "+1d +9:05",
                           "+1d  9:05", "+1d 120:00", "+1d 20:00 ", "tomorrow 24:01", "today 25:00",
                           "Tomorrow",  "+1h 20:00"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseRelativeTime(text, now).has_value());
  }
}

TEST_F(CentralEuropeanTime, RelativeTimesBeyondTimeTAreNamedAsSuch) {
  // The form is right, the time is not there to be had: past any time_t, and for a 32-bit
  // time_t past January 2038.
  std::vector<const char*> texts = {"+99999999d", "-99999999d 12:00"};
  if (sizeof(std::time_t) < 8) {
    texts.insert(texts.end(), {"+9000d", "+9000d 12:00", "+99999999m", "now+99999999m"});
  }
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseRelativeTime(text, now), TimeOutOfRange);
  }
}

TEST_F(CentralEuropeanTime, ClockTimesEndTheDayOnlyWhereAsked) {
  struct Case {
    const char* text;
    std::optional<int> minutes;
    std::optional<int> minutesWithDayEnd;
  } cases[] = {{"00:00", 0, 0},
               {"9:05", 545, 545},
               {"23:59", 1439, 1439},
               {"24:00", std::nullopt, 1440},
               {"24:01", std::nullopt, std::nullopt},
               {"12:60", std::nullopt, std::nullopt},
               {"12:5", std::nullopt, std::nullopt},
               {"123:00", std::nullopt, std::nullopt},
               {" 9:05", std::nullopt, std::nullopt},
               {"+9:05", std::nullopt, std::nullopt},
               {"12:00 ", std::nullopt, std::nullopt},
               {"1200", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseClockTime(c.text), c.minutes);
    EXPECT_EQ(parseClockTime(c.text, DayEnd::included), c.minutesWithDayEnd);
  }
}

TEST_F(CentralEuropeanTime, ARepeatedHourHasAFirstAndALaterPass) {
  // 02:30 on 2024-10-27 comes at 00:30 UTC in summer time and again at 01:30 UTC.
  const std::time_t summer = 1729989000;
  const std::time_t winter = 1729992600;
  EXPECT_EQ(firstPass(summer), summer);
  EXPECT_EQ(firstPass(winter), summer);
  EXPECT_EQ(laterPass(summer), winter);
  EXPECT_EQ(laterPass(winter), std::nullopt);
  EXPECT_EQ(parseCommandDateTime("27102024_023000"), summer);
  // An hour that comes once has one pass, and a skipped one keeps what mktime made of it.
  EXPECT_EQ(firstPass(now), now);
  EXPECT_EQ(laterPass(now), std::nullopt);
  const std::optional<std::time_t> skipped = parseCommandDateTime("31032024_023000");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(firstPass(*skipped), *skipped);
}

TEST_F(CentralEuropeanTime, LocalTimesCarryPastTheEndsOfDaysAndMonths) {
  EXPECT_EQ(localTime(2024, 3, 30, 12), now);
  EXPECT_EQ(localTime(2024, 3, 30, 24), localTime(2024, 3, 31));
  EXPECT_EQ(localTime(2024, 2, 30), localTime(2024, 3, 1));
  EXPECT_EQ(localTimeOnDay(now, 1, 20 * 60), 1711908000);
  EXPECT_EQ(localTimeOnDay(now, -2, 18 * 60 + 30), 1711647000);
}

}  // namespace
}  // namespace standin
