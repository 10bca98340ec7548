// pvrhost driving the built add-on against the stand-in Quellvar server on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "ProgramRun.h"
#include "ScratchDirectory.h"

namespace standin::test {
namespace {

class PvrhostWithAddon : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<StandInServerProcess>(QUELLVAR_STANDIN_PROGRAM, QUELLVAR_SAMPLE_DIR,
                                                    scratch);
  }
  ProgramRun pvrhost(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"--user-dir", userDir.string(), "--server", server->url()});
    return runProgram(PVRHOST_PROGRAM, arguments, scratch);
  }

  const ScratchDirectory scratchDirectory{"pvrhost-addon"};
  const std::filesystem::path& scratch = scratchDirectory.path();
  const std::filesystem::path userDir = scratch / "userdata";
  std::unique_ptr<StandInServerProcess> server;  // stops before the directory goes
};

// The text of the section "== heading ==" of a demo's output, up to the next heading.
std::string section(const std::string& output, const std::string& heading) {
  const std::string marker = "== " + heading + " ==\n";
  const size_t start = output.find(marker);
  if (start == std::string::npos) {
    return "";
  }
  const size_t end = output.find("\n== ", start + marker.size());
  return output.substr(start + marker.size(),
                       end == std::string::npos ? std::string::npos : end - start - marker.size());
}

// The record id of the timer line that shows `title` in a timer listing, or empty.
std::string recordIdOf(const std::string& listing, const std::string& title) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > title.size() &&
        line.compare(line.size() - title.size(), title.size(), title) == 0) {
      std::istringstream words(line);
      std::string recordId;
      words >> recordId;
      return recordId;
    }
  }
  return "";
}

// "Scheduled TITLE on CHANNEL, ..." gives TITLE.
std::string scheduledTitle(const std::string& text) {
  const std::string start = "Scheduled ";
  const size_t at = text.find(start);
  const size_t on = text.find(" on ", at);
  return at == std::string::npos || on == std::string::npos
             ? ""
             : text.substr(at + start.size(), on - at - start.size());
}

TEST_F(PvrhostWithAddon, DemoWalksThroughTheAddonAndRemovesWhatItScheduled) {
  const ProgramRun demo = pvrhost({"demo"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_EQ(demo.err, "");
  const std::vector<std::string> headings = {"Status",
                                             "Channels by group",
                                             "Now and next",
                                             "Recordings",
                                             "Timers",
                                             "Scheduling a recording",
                                             "Timers after scheduling",
                                             "Deleting the new timer",
                                             "Timers after deleting",
                                             "Tonight's grid"};
  size_t previous = 0;
  for (const std::string& heading : headings) {
    SCOPED_TRACE(heading);
    const size_t at = demo.out.find("== " + heading + " ==\n");
    ASSERT_NE(at, std::string::npos) << demo.out;
    EXPECT_GE(at, previous);
    previous = at;
  }
  EXPECT_NE(section(demo.out, "Status").find("Status:         0 (working)"), std::string::npos);

  const std::string title = scheduledTitle(section(demo.out, "Scheduling a recording"));
  ASSERT_FALSE(title.empty()) << demo.out;
  const std::string recordId = recordIdOf(section(demo.out, "Timers after scheduling"), title);
  ASSERT_FALSE(recordId.empty()) << demo.out;
  EXPECT_EQ(recordIdOf(section(demo.out, "Timers"), title), "");
  EXPECT_NE(section(demo.out, "Deleting the new timer").find("record id " + recordId),
            std::string::npos);
  EXPECT_EQ(recordIdOf(section(demo.out, "Timers after deleting"), title), "");
}

TEST_F(PvrhostWithAddon, RecordingScheduledInOneRunIsDeletedByItsRecordIdInAnother) {
  const ProgramRun record = pvrhost({"record", "1", "now"});
  ASSERT_EQ(record.exitCode, 0) << record.err;
  const std::string title = scheduledTitle(record.out);
  ASSERT_FALSE(title.empty()) << record.out;

  const ProgramRun listed = pvrhost({"timers"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const std::string recordId = recordIdOf(listed.out, title);
  ASSERT_FALSE(recordId.empty()) << listed.out;

  const ProgramRun deleted = pvrhost({"delete", recordId});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  const ProgramRun after = pvrhost({"timers"});
  EXPECT_EQ(recordIdOf(after.out, title), "") << after.out;

  const ProgramRun again = pvrhost({"delete", recordId});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("no timer with record id " + recordId), std::string::npos) << again.err;
}

TEST_F(PvrhostWithAddon, JsonOutputCarriesTheLineUp) {
  const ProgramRun channels = pvrhost({"--json", "channels"});
  ASSERT_EQ(channels.exitCode, 0) << channels.err;
  EXPECT_EQ(channels.out.rfind("{\n  \"groups\": [", 0), 0u) << channels.out;
  EXPECT_NE(channels.out.find("\"streamUrl\": \"" + server->url() + "channels/play?id="),
            std::string::npos)
      << channels.out;
}

TEST_F(PvrhostWithAddon, SettingsGivenOnTheCommandLineAreStoredAndKept) {
  ASSERT_EQ(
      runProgram(PVRHOST_PROGRAM,
                 {"--user-dir", userDir.string(), "--server",
                  server->url().substr(0, server->url().size() - 1), "--timezone", "2", "status"},
                 scratch)
          .exitCode,
      0);
  ASSERT_EQ(runProgram(PVRHOST_PROGRAM,
                       {"--user-dir", userDir.string(), "--timezone=-3.5", "status"}, scratch)
                .exitCode,
            0);
  const std::vector<std::pair<std::string, std::string>> expected = {{"ServerURL", server->url()},
                                                                     {"TimeZone", "-3.5"}};
  EXPECT_EQ(readSettings(userDir.string()), expected);
}

TEST_F(PvrhostWithAddon, UnreachableServerFailsNamingTheFetch) {
  // A server that has stopped: its port refuses connections.
  const std::string deadUrl = server->url();
  server.reset();
  const ProgramRun run = runProgram(
      PVRHOST_PROGRAM, {"--user-dir", userDir.string(), "--server", deadUrl, "timers"}, scratch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("pvrhost: GetTimers answered -3 (server error): cannot fetch " + deadUrl +
                              "xbmc.pvr/records: ",
                          0),
            0u)
      << run.err;
}

TEST_F(PvrhostWithAddon, AddonThatCannotBindTheHostFailsWithItsStatus) {
  const ProgramRun run = pvrhost({"--host-dir", STANDIN_TEST_HOST_WITHOUT_DEMUX_DIR, "status"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Status:         6 (permanent failure)"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("PVR_allocate_demux_packet"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pvrhost: the add-on "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace standin::test
