// How pvrhost finds a timer: by its record id, and the one AddTimer made among the add-on's
// timers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TimerSections.h"

namespace pvrhost {
namespace {

// A timer on channel 1 at 72000 with `recordId` and `title`, or with other times when given.
PVR_TIMER timerOf(const char* recordId, const char* title, int channel = 1, time_t start = 72000) {
  PVR_TIMER timer{};
  std::snprintf(timer.strDirectory, sizeof timer.strDirectory, "%s", recordId);
  std::snprintf(timer.strTitle, sizeof timer.strTitle, "%s", title);
  timer.iClientChannelUid = channel;
  timer.startTime = start;
  timer.endTime = start + 3600;
  return timer;
}

std::vector<std::string> recordIds(const std::vector<PVR_TIMER>& timers) {
  std::vector<std::string> ids;
  for (const PVR_TIMER& timer : timers) {
    ids.push_back(fieldText(timer.strDirectory));
  }
  return ids;
}

// AddTimer answers no id: the new timer is the one whose id was not there before and that stands
// for the programme scheduled. An id that differs only in letter case from an earlier one is new.
TEST(NewTimer, IsTheTimerWhoseIdWasNotThereBefore) {
  const PVR_TIMER scheduled = timerOf("", "News");
  const struct {
    const char* name;
    std::vector<PVR_TIMER> before;
    std::vector<PVR_TIMER> after;
    std::string found;  // the record id of the timer found; empty for none
  } cases[] = {
      {"the only new one", {}, {timerOf("a1", "News")}, "a1"},
      {"an id in another letter case than an earlier one",
       {timerOf("ABC", "News")},
       {timerOf("ABC", "News"), timerOf("abc", "News")},
       "abc"},
      {"none new", {timerOf("a1", "News")}, {timerOf("a1", "News")}, ""},
      {"new, but on another channel", {}, {timerOf("a1", "News", 2)}, ""},
      {"new, but at another start", {}, {timerOf("a1", "News", 1, 75600)}, ""},
      {"two new ones: the one with the title",
       {},
       {timerOf("a1", "Other"), timerOf("b2", "News"), timerOf("c3", "Other")},
       "b2"},
      {"two new ones, neither with the title: the first",
       {},
       {timerOf("a1", "Other"), timerOf("b2", "Else")},
       "a1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PVR_TIMER* found = newTimer(c.before, c.after, scheduled);
    EXPECT_EQ(found != nullptr ? fieldText(found->strDirectory) : "", c.found);
  }
}

// Ids that differ only in letter case belong to different timers; letter case is set aside only
// for an id that no timer has as given.
TEST(TimerWithRecordId, TakesTheExactIdFirstThenOneInAnotherLetterCase) {
  const std::vector<PVR_TIMER> timers = {timerOf("ABC", "Upper"), timerOf("abc", "Lower"),
                                         timerOf("Zed1", "Alone")};
  ASSERT_EQ(recordIds(timers), (std::vector<std::string>{"ABC", "abc", "Zed1"}));
  const struct {
    const char* given;
    const char* title;
  } cases[] = {{"ABC", "Upper"}, {"abc", "Lower"}, {"aBc", "Upper"}, {"zed1", "Alone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(fieldText(timerWithRecordId(timers, c.given).strTitle), c.title);
  }
  EXPECT_THROW(timerWithRecordId(timers, "abd"), CommandError);
}

}  // namespace
}  // namespace pvrhost
