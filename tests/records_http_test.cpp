// Recordings and timers over real HTTP: the stand-in server's record list and its commands, as
// the host sees them through the add-on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "AddonHarness.h"
#include "TimeZone.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;

namespace {

// The tests drive the add-on through its host interface against a sample server that keeps its
// record list for the length of a test. Timers() and Recordings() empty what the host has gathered
// and ask for a new list, so a command is judged by what the next listing shows. Emptying the host
// also wipes its triggers, which therefore have to be checked before the next listing. Within a
// test the steps build on one another: expected counts follow from the records added, stopped and
// deleted so far.
PVR_TIMER TimerFor(int channel, time_t start, time_t end, const std::string& title) {
  PVR_TIMER timer;
  memset(&timer, 0, sizeof(timer));
  timer.iClientChannelUid = channel;
  timer.startTime = start;
  timer.endTime = end;
  timer.state = PVR_TIMER_STATE_SCHEDULED;
  // The copy stops one byte short of the field; with the memset above this leaves a closing zero
  // even after a title that is too long.
  strncpy(timer.strTitle, title.c_str(), sizeof(timer.strTitle) - 1);
  return timer;
}

class RecordsOverHttpTest : public ::testing::Test {
 protected:
  // ASSERT makes a failed start fatal, and googletest then skips the test body, which would
  // otherwise run on an add-on that was not created.
  void SetUp() override { ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl())); }

  std::vector<PVR_TIMER> Timers() {
    harness.host().clear();
    // This has to be EXPECT: googletest's ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetTimers(nullptr));
    std::vector<PVR_TIMER> timers;
    for (const auto& transfer : harness.host().timers())
      timers.push_back(transfer.record);
    return timers;
  }

  std::vector<PVR_RECORDING> Recordings() {
    harness.host().clear();
    EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetRecordings(nullptr));
    std::vector<PVR_RECORDING> recordings;
    for (const auto& transfer : harness.host().recordings())
      recordings.push_back(transfer.record);
    return recordings;
  }

  // The result points into the caller's vector, so a timer needed after that vector is refilled
  // has to be copied first, as toDelete is below. Null means that no title matches; of equal
  // titles the first wins.
  static const PVR_TIMER* Titled(const std::vector<PVR_TIMER>& timers, const std::string& title) {
    for (const PVR_TIMER& timer : timers) {
      if (title == timer.strTitle)
        return &timer;
    }
    return nullptr;
  }

  // The add-on is declared after the server and so destroyed before it: the server object still
  // exists while the add-on shuts down.
  SampleServer server;
  AddonHarness harness;
};

TEST_F(RecordsOverHttpTest, SampleRecordsArriveAsRecordingsAndTimers) {
  auto recordings = Recordings();
  std::vector<std::string> titles;
  for (const auto& recording : recordings) {
    titles.push_back(recording.strTitle);
    EXPECT_STREQ(recording.strRecordingId, recording.strDirectory);
    EXPECT_NE(std::string::npos, std::string(recording.strStreamURL).find(server.baseUrl()));
    EXPECT_GT(recording.iDuration, 0);
  }
  // Sorting keeps the order of the server's list out of the comparison.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(
      (std::vector<std::string>{"Evening News", "Football: League Match", "The Last Telegram"}),
      titles);
  EXPECT_EQ(3, harness.pvr().GetRecordingsAmount());

  auto timers = Timers();
  EXPECT_EQ(5u, timers.size());
  EXPECT_EQ(5, harness.pvr().GetTimersAmount());
  const PVR_TIMER* running = Titled(timers, "Parliament Live");
  ASSERT_NE(nullptr, running);
  EXPECT_EQ(PVR_TIMER_STATE_RECORDING, running->state);
  EXPECT_EQ(103, running->iClientChannelUid);
  EXPECT_EQ(running->startTime + 3600, running->endTime);
  EXPECT_EQ(PVR_TIMER_STATE_ERROR, Titled(timers, "Space Station Kepler")->state);
  EXPECT_EQ(PVR_TIMER_STATE_NEW, Titled(timers, "Adventure Island")->state);
  EXPECT_EQ(PVR_TIMER_STATE_SCHEDULED, Titled(timers, "Harbour of Lost Things")->state);
}

TEST_F(RecordsOverHttpTest, AddListStopAndDeleteAreEachSeenInTheNextListing) {
  // Tomorrow at noon: on the minute, so the server's minute-resolution list gives the same times
  // back, and never in an hour that the clocks repeat, which local times cannot tell apart.
  time_t start = testing_support::TomorrowAt(12, 0);
  // The bytes c3 a9 are one letter in UTF-8. With the ampersand, blanks, colon and quotes they
  // have to survive the encoding in the command's URL and the way back in the record list.
  const std::string title = "Caf\xc3\xa9 & Bar: \"live\"";
  ASSERT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().AddTimer(TimerFor(101, start, start + 1800, title)));
  EXPECT_EQ(std::vector<standin::Trigger>{standin::Trigger::Timers}, harness.host().triggers());

  auto timers = Timers();
  const PVR_TIMER* added = Titled(timers, title);
  ASSERT_NE(nullptr, added) << "the title arrives decoded, byte for byte";
  EXPECT_EQ(101, added->iClientChannelUid);
  EXPECT_EQ(start, added->startTime);
  EXPECT_EQ(start + 1800, added->endTime);
  EXPECT_EQ(PVR_TIMER_STATE_SCHEDULED, added->state);
  EXPECT_EQ(6u, timers.size());
  PVR_TIMER toDelete = *added;

  // A refused command: a channel the server does not know.
  EXPECT_EQ(PVR_ERROR_UNKNOWN, harness.pvr().AddTimer(TimerFor(999, start, start + 60, "x")));
  EXPECT_TRUE(
      harness.host().logged("Unable to add records '" + server.baseUrl() + "records/add?", 3));

  // Cancelling the running recording stops it: it becomes a recording.
  PVR_TIMER running = *Titled(timers, "Parliament Live");
  running.state = PVR_TIMER_STATE_CANCELLED;
  EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().UpdateTimer(running));
  auto recordings = Recordings();
  EXPECT_TRUE(std::any_of(recordings.begin(), recordings.end(), [](const PVR_RECORDING& r) {
    return std::string(r.strTitle) == "Parliament Live";
  }));
  EXPECT_EQ(nullptr, Titled(Timers(), "Parliament Live"));

  // Deleting the added timer removes it.
  EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().DeleteTimer(toDelete, false));
  timers = Timers();
  EXPECT_EQ(nullptr, Titled(timers, title));
  // Five sample timers and the added one make six; one became a recording and one was deleted,
  // which leaves four.
  EXPECT_EQ(4u, timers.size());

  // A restart of the server loses nothing.
  auto before = Recordings();
  server.restart();
  auto after = Recordings();
  // The sizes must agree before the loop indexes both lists. Its memcmp also takes in the bytes
  // behind the ends of the texts, so it relies on records whose unused bytes are the same in both
  // listings.
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(0, memcmp(&before[i], &after[i], sizeof(PVR_RECORDING)));
  EXPECT_EQ(4u, Timers().size());
}

TEST_F(RecordsOverHttpTest, CommandsAfterTheServerWentAwayFail) {
  auto timers = Timers();
  ASSERT_FALSE(timers.empty());
  server.server().stop();
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, harness.pvr().GetTimers(nullptr));
  // A delete needs the record list to choose its command, so it fails with the same code as the
  // listing. An add needs no list and reports the missing reply with a different code.
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, harness.pvr().DeleteTimer(timers[0], false));
  EXPECT_EQ(PVR_ERROR_FAILED, harness.pvr().AddTimer(timers[0]));
  EXPECT_EQ(0, harness.pvr().GetTimersAmount());
}

}  // namespace
