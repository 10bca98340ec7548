// pvrhost driving the built add-on against the stand-in Quellvar server on loopback.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <ctime>
#include <string>
#include <vector>

#include <httplib.h>
#include <signal.h>

#include "Commands.h"
#include "HostDriver.h"
#include "HostedAddonFixture.h"
#include "LetterCaseSample.h"
#include "LineUp.h"
#include "ProgramRun.h"
#include "PvrhostOutput.h"
#include "ScratchDirectory.h"
#include "TerminalText.h"
#include "TestPaths.h"
#include "TextFile.h"
#include "TimeText.h"

namespace standin::test {
namespace {

class PvrhostWithAddon : public ::testing::Test {
 protected:
  // Starts the first server directly in the scratch directory, with the stock sample and no
  // options. Servers started later by restartServer get a subdirectory of their own instead.
  void SetUp() override {
    server = std::make_unique<StandInServerProcess>(StandInServerExecutable(), ServerSampleDir(),
                                                    scratch);
  }
  // Runs pvrhost on the fixture's user directory and current server. The two options go in front
  // of the caller's arguments, so a subcommand and its words keep their order. A test may still
  // pass a --server of its own, as FailedCommandsPrintOneJsonErrorObject does: it then stands
  // later on the command line, and that test expects the later one to count.
  ProgramRun pvrhost(std::vector<std::string> arguments, const RunSettings& settings = {}) {
    // The vector was taken by value, so only this copy grows. The URL is read at each call, so
    // runs after restartServer go to the new server. The member must not be null here, so a test
    // that has stopped its server has to call runProgram itself.
    arguments.insert(arguments.begin(),
                     {"--user-dir", userDir.string(), "--server", server->url()});
    // The user directory and the scratch directory are the same for each run in a test; only the
    // program's arguments and the settings, such as COLUMNS, differ from call to call.
    return runProgram(PvrhostExecutable(), arguments, scratch, settings);
  }
  // pvrhost with the settings the user directory holds.
  ProgramRun pvrhostAsStored(std::vector<std::string> arguments) {
    // With no --server among the options, the server asked depends on what an earlier run or
    // writeSettings left in the user directory.
    arguments.insert(arguments.begin(), {"--user-dir", userDir.string()});
    return runProgram(PvrhostExecutable(), arguments, scratch);
  }
  // A server of its own for one test: serving `sampleDir` with `options`.
  void restartServer(const std::filesystem::path& sampleDir,
                     const std::vector<std::string>& options = {}) {
    // The old server is stopped before the new one starts. Assigning over the pointer alone would
    // build the new process first and end the old one afterwards, so the two would run side by
    // side for a while.
    server.reset();
    // The counter is raised before use, so the first restart works in server-1 and the second in
    // server-2. A test that restarts in a loop therefore gives each server an empty directory.
    const std::filesystem::path place = scratch / ("server-" + std::to_string(++servers));
    std::filesystem::create_directories(place);
    server = std::make_unique<StandInServerProcess>(StandInServerExecutable(), sampleDir, place,
                                                    options);
  }

  // The order of these members matters. They are initialised from top to bottom, and scratch
  // refers into scratchDirectory while userDir is built from scratch. Destruction runs the other
  // way, so the server process ends first and the directory it works in is removed last.
  const ScratchDirectory scratchDirectory{"pvrhost-addon"};
  const std::filesystem::path& scratch = scratchDirectory.path();
  const std::filesystem::path userDir = scratch / "userdata";
  std::unique_ptr<StandInServerProcess> server;  // stops before the directory goes
  int servers = 0;
};

// A port of 127.0.0.1 that refuses connections.
const std::string deadServer = "http://127.0.0.1:1/";

// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // An empty part is found at position 0 of any line, so linesWith(text, "") returns all the
    // lines. TheGuideShowsDescriptionsAndSaysWhereItsProgrammesAre uses that to split the output.
    if (line.find(part) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

// The text of the section "== heading ==" of a demo's output, up to the next heading.
std::string section(const std::string& output, const std::string& heading) {
  // The closing signs and the line feed belong to the marker, so "Timers" finds its own heading
  // and not "Timers after scheduling", which begins with the same word.
  const std::string marker = "== " + heading + " ==\n";
  const size_t start = output.find(marker);
  if (start == std::string::npos) {
    return "";
  }
  // The search begins behind the heading's own line. For "== Timers ==" at offset 0 the marker is
  // 13 characters long, so a next heading found at 50 gives a text of 50 - 0 - 13 = 37 characters.
  // The last section has no heading after it and runs to the end of the output.
  const size_t end = output.find("\n== ", start + marker.size());
  return output.substr(start + marker.size(),
                       end == std::string::npos ? std::string::npos : end - start - marker.size());
}

// The record id of the timer line that shows `title` in a timer listing, or empty.
std::string recordIdOf(const std::string& listing, const std::string& title) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // The title has to end the line and something has to stand before it, so a line holding
    // nothing but the title does not count. The size test also keeps the subtraction from wrapping
    // below zero on lines shorter than the title.
    if (line.size() > title.size() &&
        line.compare(line.size() - title.size(), title.size(), title) == 0) {
      std::istringstream words(line);
      std::string recordId;
      // The record id is the first column of a timer listing, so the first word after any leading
      // spaces is the id. The search stops at the first matching line.
      words >> recordId;
      return recordId;
    }
  }
  return "";
}

// "Scheduled TITLE on CHANNEL, ..." (or "Recording TITLE on ..." for one on now) gives TITLE.
std::string scheduledTitle(const std::string& text) {
  // rfind with position 0 looks at the beginning of the text alone, so comparing its result with 0
  // asks whether the text starts with those words. The tests below use the same form for that
  // question.
  const std::string start = text.rfind("Recording ", 0) == 0 ? "Recording " : "Scheduled ";
  const size_t at = text.find(start);
  // When the opening word is missing, at is npos and this search finds nothing either, so the
  // result is empty. For "Scheduled The Interview on 1 News One" at is 0 and on is 23, which
  // leaves 23 - 0 - 10 = 13 characters, "The Interview". The title ends at the first " on ", so
  // the helper suits titles without that word.
  const size_t on = text.find(" on ", at);
  return at == std::string::npos || on == std::string::npos
             ? ""
             : text.substr(at + start.size(), on - at - start.size());
}

// The demo deletes the timer it makes, so a second demo on its own would be free to choose the
// same programme again. The record command between the two runs leaves a lasting timer on that
// programme, and the second demo then has to choose another start time.
TEST_F(PvrhostWithAddon, DemoRecordsAProgrammeThatNoTimerRecordsYet) {
  const ProgramRun first = pvrhost({"--json", "demo"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The start is an ISO time with its UTC offset. Its first 19 characters, as in
  // 2030-05-01T20:00:00, are the date and time without the offset, and that is the form handed to
  // record below. The command names channel 1, so the test relies on the demo choosing from that
  // channel.
  const nlohmann::ordered_json chosen = jsonDocument(first.out).at("scheduled").at("programme");
  // Someone has set that programme to record meanwhile.
  const ProgramRun recorded =
      pvrhost({"record", "1", chosen.at("start").get<std::string>().substr(0, 19)});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  const ProgramRun again = pvrhost({"--json", "demo"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const nlohmann::ordered_json other = jsonDocument(again.out).at("scheduled").at("programme");
  EXPECT_NE(other.at("start"), chosen.at("start")) << other;
}

// Checks the sections of one run against each other: the title comes from the scheduling section,
// its record id from the listing that follows, and both are then looked for in the deletion and in
// the last listing.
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
  // The first heading may stand at offset 0, which the comparison with an initial 0 allows. From
  // then on each heading must lie no earlier than the one before it, so the list above fixes the
  // order of the sections too.
  size_t previous = 0;
  for (const std::string& heading : headings) {
    SCOPED_TRACE(heading);
    const size_t at = demo.out.find("== " + heading + " ==\n");
    // A missing heading ends the test here, since npos is larger than any real offset and would
    // pass the order check that follows.
    ASSERT_NE(at, std::string::npos) << demo.out;
    EXPECT_GE(at, previous);
    previous = at;
  }
  EXPECT_NE(section(demo.out, "Status").find("Status:         0 (working)"), std::string::npos);

  const std::string title = scheduledTitle(section(demo.out, "Scheduling a recording"));
  ASSERT_FALSE(title.empty()) << demo.out;
  const std::string recordId = recordIdOf(section(demo.out, "Timers after scheduling"), title);
  ASSERT_FALSE(recordId.empty()) << demo.out;
  // The title must be absent from the listing made before scheduling. Otherwise the record id
  // found afterwards could belong to a timer of the sample and not to the demo's own.
  EXPECT_EQ(recordIdOf(section(demo.out, "Timers"), title), "");
  EXPECT_NE(section(demo.out, "Deleting the new timer").find("record id " + recordId),
            std::string::npos);
  EXPECT_EQ(recordIdOf(section(demo.out, "Timers after deleting"), title), "");
}

// Four separate pvrhost processes act on one timer. Nothing but the server and the user directory
// connects them, so the record id printed by a listing has to stay valid for a later run.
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

  // The same id a second time is an ordinary failure with exit code 1, and the message repeats the
  // id that was given.
  const ProgramRun again = pvrhost({"delete", recordId});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("no timer with record id " + recordId), std::string::npos) << again.err;
}

TEST_F(PvrhostWithAddon, JsonOutputCarriesTheLineUp) {
  const ProgramRun channels = pvrhost({"--json", "channels"});
  ASSERT_EQ(channels.exitCode, 0) << channels.err;
  const nlohmann::ordered_json document = jsonDocument(channels.out);
  // ordered_json keeps the members in the order they were printed, so the member after the first
  // can be checked by position. A plain json object would sort its keys and hide that order.
  EXPECT_EQ(std::next(document.begin()).key(), "groups");
  const nlohmann::ordered_json& first = document.at("groups").at(0).at("members").at(0);
  // The stream address is the server's URL with the channel's unique id as its query, so the
  // address and the channelUid beside it must agree. The URL already ends in a slash, which is why
  // none is added.
  EXPECT_EQ(
      first.at("channel").at("streamUrl"),
      server->url() + "channels/play?id=" + std::to_string(first.at("channelUid").get<int>()));
  EXPECT_EQ(document.at("channels").size(), 12u);
}

// Two runs build up one settings file. The first gives the server without its final slash and a
// time zone of 2; the second gives a time zone alone. The file must then hold the address with the
// slash put back, kept from the first run, and -3.5 in place of 2.
TEST_F(PvrhostWithAddon, SettingsGivenOnTheCommandLineAreStoredAndKept) {
  ASSERT_EQ(
      runProgram(PvrhostExecutable(),
                 {"--user-dir", userDir.string(), "--server",
                  server->url().substr(0, server->url().size() - 1), "--timezone", "2", "status"},
                 scratch)
          .exitCode,
      0);
  // This run names no server and still has to succeed, so it depends on the address stored by the
  // run before. It also covers the form of an option whose value follows an equals sign.
  ASSERT_EQ(runProgram(PvrhostExecutable(),
                       {"--user-dir", userDir.string(), "--timezone=-3.5", "status"}, scratch)
                .exitCode,
            0);
  const std::vector<std::pair<std::string, std::string>> expected = {{"ServerURL", server->url()},
                                                                     {"TimeZone", "-3.5"}};
  // The whole list is compared, so a further setting, a duplicate or another order would fail as
  // well.
  EXPECT_EQ(readSettings(userDir.string()), expected);
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool somethingListensOn(int port) {
  httplib::Client client("127.0.0.1", port);
  // A short limit keeps the question from holding up the tests when nothing replies.
  client.set_connection_timeout(std::chrono::seconds(1));
  // The result counts as true once an HTTP response has come, whatever its status, since an error
  // page also shows that the port is in use.
  return static_cast<bool>(client.Head("/"));
}

// Nothing has been written to the user directory here, so the add-on falls back on its default
// address. If a server happened to run there the commands would succeed, and the test is skipped
// because it could say nothing about the first run.
TEST_F(PvrhostWithAddon, WithNoServerStoredTheFirstRunSaysHowToSetOne) {
  if (somethingListensOn(8089)) {
    GTEST_SKIP() << "a server answers on the add-on's default port 8089";
  }
  for (const char* subcommand : {"status", "channels", "grid"}) {
    SCOPED_TRACE(subcommand);
    const ProgramRun run = pvrhostAsStored({subcommand});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string said = "No server is set; set it with pvrhost --server URL";
    EXPECT_EQ(run.err.rfind("pvrhost: " + said, 0), 0u) << run.err;
    EXPECT_EQ(occurrences(run.err, "pvrhost: "), 2u) << run.err;  // the words and their detail
    // status still prints its report when it fails, so the words appear on standard output too.
    // The other two commands have nothing to show and leave standard output empty.
    if (std::string(subcommand) == "status") {
      EXPECT_NE(run.out.find("Server:         " + said), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// Both cases end with the dead server stored, though the command failed. What differs is the last
// line on standard error, which names the replaced server and how to set it again when there was
// one.
TEST_F(PvrhostWithAddon, AServerThatDoesNotAnswerIsStoredOnlyWithPlainWords) {
  ASSERT_EQ(pvrhost({"status"}).exitCode, 0);
  const std::string good = server->url();
  const struct {
    const char* name;
    std::string stored;  // what the user directory holds first; empty: nothing
    std::string said;    // the line on standard error about the setting
  } cases[] = {
      {"replacing a stored server", good,
       "pvrhost: " + deadServer + " is stored as the server now, though it failed; it replaced " +
           good + " (pvrhost --server " + good + " sets that again).\n"},
      {"the first server", "",
       "pvrhost: " + deadServer + " is stored as the server now, though it failed.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the settings anew because the case before it left the dead server in them.
    // An empty list stands for a user directory in which no server has been set.
    writeSettings(userDir.string(),
                  c.stored.empty()
                      ? std::vector<std::pair<std::string, std::string>>{}
                      : std::vector<std::pair<std::string, std::string>>{{"ServerURL", c.stored}});
    const ProgramRun run =
        runProgram(PvrhostExecutable(),
                   {"--user-dir", userDir.string(), "--server", deadServer, "timers"}, scratch);
    EXPECT_EQ(run.exitCode, 1);
    // After the command's own words, which come first.
    EXPECT_EQ(run.err.rfind("pvrhost: Could not load the timers", 0), 0u) << run.err;
    // The subtraction on the next line is unsigned and would wrap if the error text were shorter
    // than the expected words, so the test of the case stops here first.
    ASSERT_GE(run.err.size(), c.said.size()) << run.err;
    // Compares the tail of standard error, so the sentence about the setting has to come last,
    // after the command's own failure.
    EXPECT_EQ(run.err.substr(run.err.size() - c.said.size()), c.said) << run.err;
    const std::vector<std::pair<std::string, std::string>> stored = {{"ServerURL", deadServer}};
    EXPECT_EQ(readSettings(userDir.string()), stored);
  }
  // A server that answers is stored without a word.
  const ProgramRun answered = pvrhost({"timers"});
  // The fixture's helper passes the good address, which replaces the dead one left by the loop.
  // Replacing a stored server is mentioned when the new one fails, not when it answers.
  EXPECT_EQ(answered.exitCode, 0) << answered.err;
  EXPECT_EQ(answered.err, "");
}

TEST_F(PvrhostWithAddon, UnreachableServerFailsNamingTheFetch) {
  // A server that has stopped: its port refuses connections.
  const std::string deadUrl = server->url();
  // The address was copied beforehand because the pointer is null after this. The helper pvrhost()
  // reads the address through that pointer, so the run below calls runProgram directly.
  server.reset();
  const ProgramRun run =
      runProgram(PvrhostExecutable(),
                 {"--user-dir", userDir.string(), "--server", deadUrl, "timers"}, scratch);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The user's words first, the entry and the fetch that failed on the line after.
  EXPECT_EQ(run.err.rfind("pvrhost: Could not load the timers: the server did not answer.\n"
                          "pvrhost: detail: GetTimers answered -3 (server error): cannot fetch " +
                              deadUrl + "xbmc.pvr/records: ",
                          0),
            0u)
      << run.err;
}

// However a transfer ended once its body had begun, the add-on read a shorter document; pvrhost
// says what became of the transfer, in the user's words, with the host's and the add-on's words
// as the detail. A server that refuses the host's range is asked again without it, unnoticed.
TEST_F(PvrhostWithAddon, EachFaultOfTheTransferIsSaidInTheUsersWords) {
  // Each row starts a server with one fault and runs one command against it. The number of bytes
  // that arrived is not fixed, so the first line is described in two pieces, the words before the
  // number and the words after it.
  const struct {
    std::vector<std::string> serverOptions;
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;    // the start of standard error's first line; empty: nothing said
    std::string after;   // what follows the number of bytes on that line
    std::string detail;  // a part of the detail line
  } cases[] = {
      {{"--close-mid-body"},
       {"status"},
       1,
       "pvrhost: The server's reply was cut after ",
       " bytes when the add-on asked for its channels, so there are none.\n",
       "; the add-on logged: Unable parse channels XML: "},
      {{"--stall-mid-body", "11"},
       {"status"},
       1,
       "pvrhost: The server's reply stopped coming after ",
       " bytes when the add-on asked for its channels, so there are none.\n",
       ": no data came for 10 s after "},
      {{"--bad-gzip"},
       {"guide", "1"},
       1,
       "pvrhost: Could not load the guide: the server's compressed reply did not decode after ",
       " bytes.\n",
       "xbmc.pvr/epg: Error while processing content unencoding"},
      // The record list is short: all of it decodes before its check fails, and the add-on
      // loads it; only the host knows, and pvrhost says so beside the answer.
      {{"--bad-gzip"},
       {"timers"},
       0,
       "pvrhost: note: The server's compressed reply did not decode after ",
       " bytes; the add-on used what came.\n",
       ""},
      {{"--refuse-ranges"}, {"channels"}, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverOptions.front());
    restartServer(ServerSampleDir(), c.serverOptions);
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A row without expected words is one where the fault must go unnoticed. Standard error has to
    // be empty and the channels have to be there, and the row ends here because the checks below
    // need a message to read.
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find("News One"), std::string::npos) << run.out;
      continue;
    }
    ASSERT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    // Finds the first character after the byte count. If the expected words are 40 characters long
    // and "1024 bytes" follows, the search starts at 40 and stops at 44. A result equal to the
    // start would mean that no number was printed.
    const size_t digits = run.err.find_first_not_of("0123456789", c.said.size());
    EXPECT_GT(digits, c.said.size()) << run.err;
    EXPECT_EQ(run.err.compare(digits, c.after.size(), c.after), 0) << run.err;
    // The detail line goes with failure: it must be present when the exit code is not 0 and absent
    // when the command succeeded with a mere note. Comparing two truth values checks both
    // directions at once.
    EXPECT_EQ(run.err.find("pvrhost: detail: ") != std::string::npos, c.exitCode != 0) << run.err;
    // The row that succeeds with a note has an empty detail here, which find matches at position
    // 0, so the check asks nothing of that row.
    EXPECT_NE(run.err.find(c.detail), std::string::npos) << run.err;
  }
}

// The reply fails at the add-on's parser, so the words say that the answer could not be read, not
// that it was cut after a number of bytes. The add-on still calls itself connected, and status has
// to report no connection all the same.
TEST_F(PvrhostWithAddon, AnAnswerThatCannotBeReadIsNoConnection) {
  restartServer(ServerSampleDir(), {"--truncate"});
  const ProgramRun run = pvrhost({"status"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Connection:     none (the add-on says 'connected', but its playlist "
                         "request failed)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.rfind("pvrhost: The server's answer could not be read when the add-on asked "
                          "for its channels, so there are none.\npvrhost: detail: the playlist "
                          "request " +
                              server->url() + "xbmc.pvr/playlist failed: Unable parse channels XML",
                          0),
            0u)
      << run.err;
}

// The run points --host-dir at another directory and expects creation of the add-on to fail. The
// status goes to standard output as part of the report, while standard error names the function
// concerned, then the failure in plain words and the answer of ADDON_Create as the detail.
TEST_F(PvrhostWithAddon, AddonThatCannotBindTheHostFailsWithItsStatus) {
  const ProgramRun run = pvrhost({"--host-dir", HostWithoutDemuxDir(), "status"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Status:         6 (permanent failure)"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("PVR_allocate_demux_packet"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pvrhost: The add-on "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pvrhost: detail: ADDON_Create answered 6 (permanent failure)"),
            std::string::npos)
      << run.err;
}

TEST_F(PvrhostWithAddon, StatusAndCommandsSayWhetherTheServerAnswered) {
  // One expected result of a command under a stored server address. The strings are prefixes or
  // parts rather than whole outputs, because the end of a transfer error depends on the system.
  struct Case {
    const char* name;
    std::string serverUrl;  // empty: ServerURL stored empty
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;     // a part of standard output
    std::string err;     // standard error's first line, in the user's words
    std::string detail;  // the start of its second line, the detail
  } cases[] = {
      {"answered",
       server->url(),
       {"status"},
       0,
       "Connection:     connected\n"
       "Server:         answered the playlist request " +
           server->url() + "xbmc.pvr/playlist\n",
       "",
       ""},
      {"unreachable",
       deadServer,
       {"status"},
       1,
       "Connection:     none (the add-on says 'connected', but its playlist request failed)\n"
       "Server:         The server did not answer when the add-on asked for its channels, so "
       "there are none. (the playlist request " +
           deadServer + "xbmc.pvr/playlist failed: cannot fetch " + deadServer +
           "xbmc.pvr/playlist: ",
       "pvrhost: The server did not answer when the add-on asked for its channels, so there are "
       "none.\n",
       "pvrhost: detail: the playlist request " + deadServer +
           "xbmc.pvr/playlist failed: cannot fetch "},
      {"empty line-up",
       deadServer,
       {"guide", "1"},
       1,
       "",
       "pvrhost: The server did not answer when the add-on asked for its channels, so there are "
       "none.\n",
       "pvrhost: detail: the line-up is empty because the playlist request " + deadServer +
           "xbmc.pvr/playlist failed: cannot fetch " + deadServer + "xbmc.pvr/playlist: "},
      {"status without URL",
       "",
       {"status"},
       1,
       "Connection:     none (the add-on says 'connected', but no server is set)\n"
       "Server:         No server is set, so the add-on asks none; set it with pvrhost --server "
       "URL. (the setting ServerURL is empty)",
       "pvrhost: No server is set, so the add-on asks none; set it with pvrhost --server URL.\n",
       "pvrhost: detail: the setting ServerURL is empty\n"},
      {"channels without URL",
       "",
       {"channels"},
       1,
       "",
       "pvrhost: No server is set, so the add-on asks none; set it with pvrhost --server URL.\n",
       "pvrhost: detail: the setting ServerURL is empty\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address is stored here and not passed as an option. A failing address given with
    // --server would add a line about the setting being stored, and the limit of two lines below
    // would no longer hold.
    writeSettings(userDir.string(), {{"ServerURL", c.serverUrl}});
    const ProgramRun run = pvrhostAsStored(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    // An empty expectation is a prefix of any text, so for the answered server this check and the
    // next one pass whatever standard error holds.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    // Searching from the end of the first line and requiring a hit at that very position asks
    // whether the detail follows at once. With a first line of 90 characters the detail must begin
    // at offset 90.
    EXPECT_EQ(run.err.find(c.detail, c.err.size()), c.err.size()) << run.err;
    EXPECT_LE(occurrences(run.err, "\n"), 2u) << run.err;
    // A line-up that is empty because the request failed must not be presented as a server that
    // has no channels.
    EXPECT_EQ(run.out.find("No channels."), std::string::npos) << run.out;
  }
}

TEST_F(PvrhostWithAddon, AFailedRecordListLeavesTheGridDrawnWithoutItsTimerMarks) {
  // The fault path limits the error 500 to the record list, so the playlist and the guide are
  // still answered and there is a grid to draw.
  restartServer(ServerSampleDir(), {"--status", "500", "--fault-path", "/xbmc.pvr/records"});
  const ProgramRun text = pvrhost({"grid"}, {{"COLUMNS=100"}});
  // The guide is drawn, and the grid says the marks may be missing; the exit status tells a
  // script that something failed.
  EXPECT_EQ(text.exitCode, 1) << text.err;
  // One line with the channel's name shows that its row was drawn, and drawn once.
  EXPECT_EQ(linesWith(text.out, " News One ").size(), 1u) << text.out;
  EXPECT_NE(text.out.find("The timer marks may be missing. Could not load the timers: the server "
                          "answered with an error"),
            std::string::npos)
      << text.out;
  // The problem is told inside the grid, so it is not repeated on standard error. The exit code is
  // the remaining sign for a script.
  EXPECT_EQ(text.err, "");

  const ProgramRun json = pvrhost({"--json", "grid"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  const nlohmann::ordered_json grid = jsonDocument(json.out);
  // A top-level error would say that there is no result. Here the document carries the full grid
  // and reports the lesser problem under timersError.
  EXPECT_FALSE(grid.contains("error")) << json.out;
  ASSERT_FALSE(grid.at("rows").empty()) << json.out;
  EXPECT_FALSE(grid.at("rows").front().at("programmes").empty()) << json.out;
  const nlohmann::ordered_json& problem = grid.at("timersError");
  EXPECT_EQ(problem.at("message").get<std::string>().rfind("Could not load the timers: ", 0), 0u)
      << json.out;
  EXPECT_NE(problem.at("detail").get<std::string>().find("xbmc.pvr/records"), std::string::npos)
      << json.out;

  // With the list answered again, the grid is whole and says nothing of the timers.
  restartServer(ServerSampleDir());
  const ProgramRun whole = pvrhost({"--json", "grid"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  // The member is expected to be present and null. Reading it with at() would throw if it had been
  // left out, so a consumer can rely on the key being there.
  EXPECT_TRUE(jsonDocument(whole.out).at("timersError").is_null()) << whole.out;
}

TEST_F(PvrhostWithAddon, AGuideThatFailsIsToldOnceWithItsCause) {
  const struct {
    const char* fault;
    const char* cause;  // in the user's words
  } cases[] = {{"--bad-gzip", "the server's compressed reply did not decode"},
               {"--close-mid-body", "the server's reply was cut"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Only the guide is spoiled. The playlist still loads, so the commands get as far as asking
    // for the guide and the message has to name that step.
    restartServer(ServerSampleDir(), {c.fault, "--fault-path", "/xbmc.pvr/epg"});
    // The three commands come to the guide by different ways and must report its failure alike.
    // The first list names its type because the bare braced lists beside it give the loop nothing
    // to deduce one from.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"now"}, {"record", "1", "23:59"}, {"grid"}}) {
      SCOPED_TRACE(arguments.front());
      const ProgramRun run = pvrhost(arguments);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(std::string("pvrhost: Could not load the guide: ") + c.cause, 0), 0u)
          << run.err;
      // The words and their detail, each once.
      EXPECT_EQ(occurrences(run.err, "\n"), 2u) << run.err;
      // The guide's address may appear once. A second mention would mean that the same failure had
      // been reported again, for instance for another channel.
      EXPECT_EQ(occurrences(run.err, "xbmc.pvr/epg"), 1u) << run.err;
      // The server did answer, though badly, so the words for a silent server would mislead the
      // user.
      EXPECT_EQ(run.err.find("did not answer"), std::string::npos) << run.err;
    }
  }
}

// The times lie 999 days ahead, well past the sample's guide. An empty window is no failure, so
// the exit code stays 0, and each command tells the user which programmes exist instead of
// printing a bare placeholder.
TEST_F(PvrhostWithAddon, BeyondTheGuideEachPictureSaysWhereTheGuideIs) {
  const struct {
    std::vector<std::string> arguments;
    std::string whose;  // whose programmes the line names
  } cases[] = {{{"now", "--at", "+999d"}, "every channel"},
               {{"guide", "1", "--from", "+999d"}, "1 News One"},
               {{"grid", "--from", "+999d"}, "these channels"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("the guide holds programmes of " + c.whose + " from "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("(nothing)"), std::string::npos) << run.out;
  }
  const ProgramRun json = pvrhost({"--json", "now", "--at", "+999d"});
  const nlohmann::ordered_json span = jsonDocument(json.out).at("span");
  // The JSON answer gives the same range as a pair of times. They are turned into seconds before
  // they are compared, so a change of UTC offset between them does no harm.
  EXPECT_LT(isoSeconds(span.at("from")), isoSeconds(span.at("to"))) << json.out;
}

TEST_F(PvrhostWithAddon, TheGridShowsAsManyHoursAsTheTerminalFits) {
  // The hours of the window `grid --json` showed at a width, with the options given.
  const auto hoursShown = [this](const std::string& columns, std::vector<std::string> options) {
    // The options come by value, so the subcommand can be put in front without touching the
    // caller's list.
    options.insert(options.begin(), {"--json", "grid"});
    const ProgramRun run = pvrhost(options, {{"COLUMNS=" + columns}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::ordered_json grid = jsonDocument(run.out);
    // The difference is in seconds, so a window from 18:00 to 21:00 gives 10800 / 3600 = 3. The
    // division drops any part of an hour.
    return (isoSeconds(grid.at("to")) - isoSeconds(grid.at("from"))) / 3600;
  };
  const time_t narrow = hoursShown("80", {});
  const time_t wide = hoursShown("200", {});
  // The narrow result is exact, while the wide one may lie between 7 and 9 so that small changes
  // to the layout do not break the test.
  EXPECT_EQ(narrow, 3);
  EXPECT_GE(wide, 7);
  EXPECT_LE(wide, 9);
  // An explicit number of hours takes precedence over what the terminal could fit.
  EXPECT_EQ(hoursShown("200", {"--hours", "2"}), 2);
  // Each hour is labelled across the wide grid.
  const ProgramRun text = pvrhost({"grid"}, {{"COLUMNS=200"}});
  // Skips the first line of the grid, because the hour labels stand on the second one.
  const std::string labels = text.out.substr(text.out.find('\n') + 1);
  // An hour label such as 20:00 holds one colon, so counting the colons up to the end of that line
  // counts the labels. There must be at least as many as hours shown at this width.
  EXPECT_GE(std::count(labels.begin(), labels.begin() + labels.find('\n'), ':'), wide) << text.out;
}

// A name matches without regard to letter case, and a part of it is enough when it fits a single
// group. The letter s occurs in four group names, so that case must fail and list all four instead
// of picking one.
TEST_F(PvrhostWithAddon, AGroupMayBeNamedByAPartOfItsName) {
  const struct {
    const char* given;
    int exitCode;
    std::string said;  // the group chosen, or the start of the error's words
  } cases[] = {
      {"Sport", 0, "Sport"},
      {"spo", 0, "Sport"},
      {"NEWS", 0, "News"},
      {"s", 1,
       "\u201cs\u201d is part of the names of the groups News, Sport, Movies & Series and Kids"},
      {"Weather", 1, "No channel group is called \u201cWeather\u201d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const ProgramRun run = pvrhost({"--json", "grid", "--group", c.given});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const nlohmann::ordered_json document = jsonDocument(run.out);
    // The expected text has two meanings: the group's full name after a success and the beginning
    // of the error message after a failure. Both stand in the JSON document on standard output.
    if (c.exitCode == 0) {
      EXPECT_EQ(document.at("group"), c.said) << run.out;
    } else {
      EXPECT_EQ(document.at("error").at("message").get<std::string>().rfind(c.said, 0), 0u)
          << run.out;
    }
  }
}

// The URL that pvrhost serve's first line names: "pvrhost: serving the guide at URL (...".
std::string servedUrl(const std::string& line) {
  const std::string marker = "serving the guide at ";
  const size_t at = line.find(marker);
  return at == std::string::npos
             ? ""
             : line.substr(at + marker.size(),
                           line.find(' ', at + marker.size()) - at - marker.size());
}

TEST_F(PvrhostWithAddon, ServeListensAtOnceWhileAServerIsAwaited) {
  // A server that answers nothing within the test: the add-on's creation waits all along.
  restartServer(ServerSampleDir(), {"--delay-ms", "3600000"});
  // The server's delay is an hour and the timeout a day, so the wait cannot end by itself during
  // the test. Port 0 lets the system choose a free port, which is why the address has to be read
  // from the program's first line.
  RunningProgram serve(PvrhostExecutable(),
                       {"--user-dir", userDir.string(), "--server", server->url(), "--timeout",
                        "86400", "serve", "--port", "0", "--exit-after", "60"});
  const std::string url = servedUrl(serve.readLine());
  ASSERT_FALSE(url.empty());
  // The client wants scheme, host and port without a path, so the final slash is cut off.
  httplib::Client browser(url.substr(0, url.size() - 1));
  const httplib::Result page = browser.Get("/");
  // The page has to arrive although the add-on is still being created. If serving began after the
  // creation, this request would fail or hang instead.
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Guide"), std::string::npos) << page->body;
  serve.sendSignal(SIGTERM);
  // The signal must end the program while the add-on still waits, and ending it that way counts as
  // success.
  EXPECT_EQ(serve.wait(), 0);
  EXPECT_NE(serve.restOfOutput().find("stopped serving while the server was still awaited"),
            std::string::npos);
}

// Listening on every address means that other machines may open the page under a name of their own
// choosing. The program accepts such a name only after --allow-host, so it has to mention that
// option at the start and again in its refusal.
TEST_F(PvrhostWithAddon, ServeOnEveryAddressSaysHowToBeOpenedByName) {
  RunningProgram serve(PvrhostExecutable(),
                       {"--user-dir", userDir.string(), "--server", server->url(), "serve",
                        "--address", "0.0.0.0", "--port", "0", "--exit-after", "60"});
  const std::string url = servedUrl(serve.readLine());
  ASSERT_FALSE(url.empty());
  EXPECT_NE(serve.readLine().find("--allow-host NAME"), std::string::npos);
  const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
  httplib::Client phone("127.0.0.1", std::stoi(port));
  // A browser that names this machine otherwise gets a page saying what to do; a script, the
  // API's error.
  const struct {
    const char* path;
    const char* type;
    const char* said;
  } cases[] = {{"/", "text/html", "--allow-host guide.lan"},
               {"/api/timers", "application/json", "\"code\": 403"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The connection goes to the loopback address while the Host header carries another name,
    // which is what a browser sends after resolving that name to this machine. No name lookup is
    // needed for the test.
    const httplib::Result refused = phone.Get(c.path, {{"Host", "guide.lan:" + port}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // Only the beginning of the type is compared, because a charset may follow it.
    EXPECT_EQ(refused->get_header_value("Content-Type").rfind(c.type, 0), 0u);
    EXPECT_NE(refused->body.find(c.said), std::string::npos) << refused->body;
  }
  serve.sendSignal(SIGTERM);
  EXPECT_EQ(serve.wait(), 0);
}

// A programme that is running is reported as being recorded now until its end, and a later one as
// scheduled with its date. The ", 20" in the second row is the beginning of that date's year.
TEST_F(PvrhostWithAddon, AProgrammeOnNowIsRecordedFromNowOn) {
  const struct {
    const char* at;
    const char* said;  // the start of the line
    const char* when;  // within it
    bool recordingNow;
  } cases[] = {{"now", "Recording ", ", now, until ", true},
               {"tomorrow 12:00", "Scheduled ", ", 20", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const ProgramRun text = pvrhost({"record", "2", c.at});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out.rfind(c.said, 0), 0u) << text.out;
    EXPECT_NE(text.out.find(c.when), std::string::npos) << text.out;
    // Its words are the user's; the add-on's answer is for --verbose.
    EXPECT_EQ(text.out.find("AddTimer"), std::string::npos) << text.out;
    const std::string recordId = wordAfter(text.out, ": record id ");
    // The timer has to go before the JSON run records the same programme, because the server
    // refuses a timer that is already on its list.
    ASSERT_EQ(pvrhost({"delete", recordId}).exitCode, 0);
    const ProgramRun json = pvrhost({"--json", "record", "2", c.at});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(jsonDocument(json.out).at("recordingNow"), c.recordingNow) << json.out;
  }
}

// The words of `text`, whatever spaces and lines stand between them. The time that a refused
// connection took, which the transfer's error names, differs from run to run.
std::vector<std::string> wordsOf(const std::string& text) {
  // Built once, since compiling a regular expression costs far more than using it. It allows any
  // white space between the words because a wrapped line may break in the middle of the phrase.
  static const std::regex connectTime(R"(after\s+\d+\s+ms)");
  // The replacement is made on the whole text before it is split into words. "after 12 ms" in one
  // run and "after 3 ms" in another both become "after some ms", so the two word lists can be
  // equal.
  std::istringstream stream(std::regex_replace(text, connectTime, "after some ms"));
  return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

TEST_F(PvrhostWithAddon, StatusWrapsBetweenWordsUnderItsValues) {
  // A server that does not answer gives status a long message, so there is something to wrap at 60
  // and 80 columns.
  writeSettings(userDir.string(), {{"ServerURL", deadServer}});
  const ProgramRun wide = runProgram(
      PvrhostExecutable(), {"--user-dir", userDir.string(), "status"}, scratch, {{"COLUMNS=1000"}});
  for (const size_t columns : {60, 80}) {
    SCOPED_TRACE(columns);
    const ProgramRun narrow =
        runProgram(PvrhostExecutable(), {"--user-dir", userDir.string(), "status"}, scratch,
                   {{"COLUMNS=" + std::to_string(columns)}});
    EXPECT_EQ(narrow.exitCode, 1);
    // The same words, none broken, in lines that fit, each going on under the values.
    EXPECT_EQ(wordsOf(narrow.out), wordsOf(wide.out)) << narrow.out;
    std::istringstream lines(narrow.out);
    for (std::string line; std::getline(lines, line);) {
      // A line may be wider than the terminal when it holds a single word. A long address is such
      // a word, and breaking it would make it useless for copying.
      EXPECT_TRUE(pvrhost::displayWidth(line) <= columns || wordsOf(line).size() == 1) << line;
      // The values begin in column 16: "Status:" has 7 characters and 9 spaces follow it. A
      // continued line therefore starts with 16 spaces, and any other line starts with a label at
      // the margin.
      EXPECT_TRUE(line.rfind(std::string(16, ' '), 0) == 0 || line[0] != ' ') << line;
    }
    // Guards against a pass without any wrapping, since identical outputs would satisfy the
    // comparison of words as well.
    EXPECT_GT(occurrences(narrow.out, "\n"), occurrences(wide.out, "\n")) << narrow.out;
  }
}

// The record ids of the timers `pvrhost --json timers` lists, in its order.
std::vector<std::string> listedRecordIds(const ProgramRun& run) {
  std::vector<std::string> ids;
  // The document is kept in a variable because the loop runs over a reference into it. Calling
  // jsonDocument inside the loop's head would leave that reference pointing into a destroyed
  // temporary.
  const nlohmann::ordered_json document = jsonDocument(run.out);
  for (const auto& timer : document.at("timers")) {
    ids.push_back(timer.at("recordId").get<std::string>());
  }
  return ids;
}

// The id is printed in the text form and in the JSON form. Both are checked by finding them in the
// server's list and by deleting the timers with them, so an id that merely looks right would not
// pass.
TEST_F(PvrhostWithAddon, RecordNamesTheRecordIdOfTheTimerItMade) {
  const ProgramRun text = pvrhost({"record", "1", "now"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::string textId = wordAfter(text.out, ": record id ");
  ASSERT_FALSE(textId.empty()) << text.out;

  const ProgramRun json = pvrhost({"--json", "record", "2", "now"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::ordered_json scheduled = jsonDocument(json.out);
  // The id is expected as the second member, so a reader of the raw output meets it near the top.
  EXPECT_EQ(std::next(scheduled.begin()).key(), "recordId");
  const std::string jsonId = scheduled.at("recordId");
  ASSERT_FALSE(jsonId.empty()) << json.out;
  // Two timers on different channels must not share an id, or deleting one of them could remove
  // the other.
  EXPECT_NE(jsonId, textId);

  const std::vector<std::string> listed = listedRecordIds(pvrhost({"--json", "timers"}));
  for (const std::string& id : {textId, jsonId}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << id;
    EXPECT_EQ(pvrhost({"delete", id}).exitCode, 0) << id;
  }
}

TEST_F(PvrhostWithAddon, TheServersReasonStandsBesideTheAddonsAnswer) {
  // Channel 1's programmes as pvrhost has them now: the one before the programme on now has
  // ended, whatever the hour, and the next one names the same programme in both of its runs.
  const nlohmann::ordered_json on =
      jsonDocument(pvrhost({"--json", "now"}).out).at("channels").at(0);
  // The steps below name channel 1 in their commands, so the first entry has to be that channel
  // for its times to fit.
  ASSERT_EQ(on.at("channel").at("number"), 1);
  // An argument that starts with @ is a number of seconds since the epoch. One second before the
  // start of the programme on now lies in the programme before it: a start of 1800000000 gives
  // @1799999999.
  const std::string ended = "@" + std::to_string(isoSeconds(on.at("now").at("start")) - 1);
  const std::string next = "@" + std::to_string(isoSeconds(on.at("next").at("start")));
  // The first recording is accepted and stays on the list. It is what makes the same command in
  // the table below a duplicate.
  ASSERT_EQ(pvrhost({"record", "1", next}).exitCode, 0);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string reply;  // the start of the server's words
  } cases[] = {{"already there", {"record", "1", next}, "ERROR: the same timer is on the list"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun text = pvrhost(c.arguments);
    EXPECT_EQ(text.exitCode, 1);
    // The user's words lead, with the server's reason; the add-on's log text follows.
    EXPECT_EQ(text.err.rfind("pvrhost: The server refused to record \u201c", 0), 0u) << text.err;
    // The first 7 characters, "ERROR: ", are left out for the user, so the sentence continues with
    // "the same timer is on the list". The detail line checked further down keeps the server's
    // reply whole.
    EXPECT_NE(text.err.find("\u201d: " + c.reply.substr(7)), std::string::npos) << text.err;
    EXPECT_NE(
        text.err.find("\npvrhost: detail: AddTimer answered -1 (unknown error): Unable to add"),
        std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("; the server answered: " + c.reply), std::string::npos) << text.err;

    // The option goes in front of the subcommand, and the rest of the case is reused, so both
    // output forms are tested with the same request.
    std::vector<std::string> arguments = {"--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun json = pvrhost(arguments);
    EXPECT_EQ(json.exitCode, 1);
    const nlohmann::ordered_json error = jsonDocument(json.out).at("error");
    // The server's own words have a member of their own in the JSON error, so a script need not
    // cut them out of the message or the detail.
    EXPECT_EQ(error.at("serverReply").get<std::string>().rfind(c.reply, 0), 0u) << json.out;
    EXPECT_EQ(error.at("message").get<std::string>().rfind("The server refused to record", 0), 0u)
        << json.out;
    EXPECT_EQ(error.at("detail").get<std::string>().rfind("AddTimer answered -1", 0), 0u)
        << json.out;
    EXPECT_EQ(error.at("code"), 1);
  }
  // An accepted command shows the server's word too.
  const ProgramRun accepted = pvrhost({"--json", "record", "2", "now"});
  ASSERT_EQ(accepted.exitCode, 0) << accepted.err;
  const nlohmann::ordered_json scheduled = jsonDocument(accepted.out);
  // The reply is shown after a success too, under the same member name as in the error object.
  EXPECT_EQ(scheduled.at("serverReply"), "OK");
  // In the user's words, with the entry and the server's word under --verbose.
  const std::string recordId = scheduled.at("recordId").get<std::string>();
  const ProgramRun deleted = pvrhost({"--verbose", "delete", recordId});
  EXPECT_EQ(deleted.out.rfind("Deleted ", 0), 0u) << deleted.out;
  EXPECT_NE(deleted.out.find("(record id " + recordId +
                             ").\nDeleteTimer answered 0 (no error).\nThe server answered: OK\n"),
            std::string::npos)
      << deleted.out;
  // A programme that has ended is refused before the server is asked.
  const ProgramRun late = pvrhost({"record", "1", ended});
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_EQ(late.out, "");
  EXPECT_NE(late.err.find(" on 1 News One ended at "), std::string::npos) << late.err;
  EXPECT_NE(late.err.find("only a programme that has not ended can be recorded"), std::string::npos)
      << late.err;
  // pvrhost decides this refusal itself, so there is no answer of the add-on or the server that a
  // detail line could quote.
  EXPECT_EQ(late.err.find("detail"), std::string::npos) << late.err;
}

TEST_F(PvrhostWithAddon, ADateAndATimeMayStandAsTwoWords) {
  // A day ahead is used so that the programme has not ended, whatever the hour at which the test
  // runs.
  const time_t tomorrow = std::time(nullptr) + 24 * 3600;
  const std::string day = pvrhost::formatLocalTime(tomorrow, "%Y-%m-%d");
  const ProgramRun twoWords = pvrhost({"record", "1", day, "13:10"});
  ASSERT_EQ(twoWords.exitCode, 0) << twoWords.err;
  // 13:10 lies inside the programme from 13:00 to 13:30, so a time within a programme selects it
  // and the recording covers all of it. Had the second word been ignored, another programme would
  // have been chosen.
  EXPECT_EQ(scheduledTitle(twoWords.out), "The Interview") << twoWords.out;
  EXPECT_NE(twoWords.out.find(day + " 13:00-13:30"), std::string::npos) << twoWords.out;

  // A date alone is its midnight.
  const ProgramRun guide = pvrhost({"--json", "guide", "1", "--from", day});
  ASSERT_EQ(guide.exitCode, 0) << guide.err;
  EXPECT_EQ(jsonDocument(guide.out).at("from"),
            pvrhost::isoDateTime(pvrhost::localTimeOfDay(tomorrow, 0, 0)));
}

TEST_F(PvrhostWithAddon, TheGuideShowsDescriptionsAndSaysWhereItsProgrammesAre) {
  const ProgramRun evening = pvrhost({"guide", "1", "--from", "tomorrow 20:00"}, {{"COLUMNS=200"}});
  ASSERT_EQ(evening.exitCode, 0) << evening.err;
  // Splits the output into lines, since the description is checked by its place directly after the
  // title's line.
  const std::vector<std::string> lines = linesWith(evening.out, "");
  const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("20:00-21:00  The Deep Ocean") != std::string::npos;
  });
  ASSERT_NE(title, lines.end()) << evening.out;
  // The title might be on the last line. This check keeps the next statement from reading past the
  // end of the list.
  ASSERT_NE(title + 1, lines.end());
  // The description is indented by 17 spaces. The terminal is set to 200 columns so that the
  // sentence stays on one line and can be compared whole.
  EXPECT_EQ(*(title + 1),
            "                 A documentary about life in the darkest waters of the "
            "planet.");

  // A window before the guide's data says where its programmes begin and end.
  const ProgramRun before = pvrhost({"guide", "1", "--from", "2026-01-01"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  const ProgramRun json = pvrhost({"--json", "guide", "1", "--from", "2026-01-01"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::ordered_json document = jsonDocument(json.out);
  // The window itself holds nothing, yet the answer is a success and carries the range the guide
  // does cover, so a script can choose a better window.
  EXPECT_TRUE(document.at("programmes").empty());
  const nlohmann::ordered_json span = document.at("span");
  ASSERT_TRUE(span.at("from").is_string() && span.at("to").is_string()) << json.out;
  EXPECT_LT(span.at("from").get<std::string>(), span.at("to").get<std::string>());
  EXPECT_NE(before.out.find("(no programmes in this window: the guide holds programmes of 1 News "
                            "One from "),
            std::string::npos)
      << before.out;
}

TEST_F(PvrhostWithAddon, RecordingLengthsAreRoundedToTheNearestMinute) {
  // A recording one second short of 160 minutes, as the guide page shows it: 160 min.
  const std::filesystem::path sample = scratch / "sample-9599";
  // The shared sample is copied first and changed in the copy, so other tests keep the original.
  std::filesystem::copy(ServerSampleDir(), sample, std::filesystem::copy_options::recursive);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the server starts and reads it.
  std::ofstream(sample / "sample-records.xml")
      << "<sample-records><record title=\"Long Film\" channel_id=\"101\" start=\"-1d 19:00\" "
         "duration=\"9599\" status=\"Finished\"/></sample-records>\n";
  restartServer(sample);
  const ProgramRun text = pvrhost({"recordings"}, {{"COLUMNS=200"}});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // 9599 seconds are 159 minutes and 59 seconds. Cutting the fraction off would show 159, so this
  // tells rounding from truncation.
  EXPECT_NE(text.out.find("160 min"), std::string::npos) << text.out;
  // The add-on names no recording's channel, so the table has no column of them.
  EXPECT_EQ(text.out.rfind("  Start              Length  Recording id  Title\n", 0), 0u)
      << text.out;
  const ProgramRun json = pvrhost({"--json", "recordings"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::ordered_json recording = jsonDocument(json.out).at("recordings").at(0);
  // The JSON form gives the exact seconds beside the rounded minutes, so no precision is lost to a
  // script.
  EXPECT_EQ(recording.at("durationSeconds"), 9599);
  EXPECT_EQ(recording.at("durationMinutes"), 160);
}

// A whole name matches in any letter case, and a part of a name is enough when a single channel
// has it, as with Goal for GoalTV. "arena" occurs in two names and is refused with both of them
// listed, so that the user can choose.
TEST_F(PvrhostWithAddon, AChannelMayBeNamedWhereItsNumberIsTaken) {
  const struct {
    const char* name;
    int exitCode;
    std::string said;  // the start of the guide's first line, or of the error
  } cases[] = {
      {"News One", 0, "1 News One, "},
      {"news one", 0, "1 News One, "},
      {"Goal", 0, "6 GoalTV, "},
      {"Weather", 1, "pvrhost: No channel is called \u201cWeather\u201d (see pvrhost channels)."},
      {"arena", 1,
       "pvrhost: \u201carena\u201d names 2 channels, 4 Sport Arena and 5 Arena Extra; give "
       "the channel's number or its whole name."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = pvrhost({"guide", c.name});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A success is read from standard output and a failure from standard error. In both the
    // expected words must come first.
    EXPECT_EQ((c.exitCode == 0 ? run.out : run.err).rfind(c.said, 0), 0u) << run.out << run.err;
  }
  // record takes a name too.
  const ProgramRun recorded = pvrhost({"record", "metro 24", "tomorrow 12:00"});
  EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_NE(recorded.out.find(" on 2 Metro 24, "), std::string::npos) << recorded.out;
}

// The phrase stands in a programme's description and is typed in capitals here, so a hit shows
// that descriptions are searched and that letter case is ignored. The heading repeats the phrase
// as it was typed.
TEST_F(PvrhostWithAddon, SearchFindsTitlesAndDescriptionsStillToCome) {
  const ProgramRun text = pvrhost({"search", "DARKEST WATERS"}, {{"COLUMNS=200"}});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("on every channel with \u201cDARKEST WATERS\u201d in the title or "
                          "description"),
            std::string::npos)
      << text.out;
  const ProgramRun json = pvrhost({"--json", "search", "darkest waters"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::ordered_json results = jsonDocument(json.out).at("results");
  ASSERT_GE(results.size(), 3u) << json.out;  // The Deep Ocean, every evening of the guide
  // Empty at first, which sorts before any time, so the first result passes the order check.
  std::string previous;
  const std::string now = pvrhost::isoDateTime(std::time(nullptr));
  for (const auto& result : results) {
    EXPECT_EQ(result.at("programme").at("title"), "The Deep Ocean");
    EXPECT_EQ(result.at("channel").at("number"), 1);
    const std::string start = result.at("programme").at("start");
    EXPECT_LE(previous, start);
    // The current time is cut to 19 characters, without its offset. An end in the very same second
    // is then the longer text and counts as later, so a programme that is just ending does not
    // fail the test.
    EXPECT_GT(result.at("programme").at("end").get<std::string>(), now.substr(0, 19));
    previous = start;
  }
  // Within a group, which the answer names as the line-up does.
  const ProgramRun sport = pvrhost({"--json", "search", "ocean", "--group", "sport"});
  ASSERT_EQ(sport.exitCode, 0) << sport.err;
  // The group was typed in small letters and comes back as the line-up writes it. Its channels
  // carry no programme with that word, and the empty result is still a success.
  EXPECT_EQ(jsonDocument(sport.out).at("group"), "Sport");
  EXPECT_TRUE(jsonDocument(sport.out).at("results").empty());
}

TEST_F(PvrhostWithAddon, NowShowsAnotherTimeWithAt) {
  // The expected time is computed from the local calendar, as the words "tomorrow 20:15" are read.
  // The programme from 20:00 to 21:00 is on at that moment, so it is reported as the current one
  // and its successor as the next.
  const time_t evening = pvrhost::localTimeOfDay(std::time(nullptr) + 24 * 3600, 20, 15);
  const ProgramRun at = pvrhost({"--json", "now", "--at", "tomorrow 20:15"});
  ASSERT_EQ(at.exitCode, 0) << at.err;
  const nlohmann::ordered_json document = jsonDocument(at.out);
  EXPECT_EQ(document.at("time"), pvrhost::isoDateTime(evening));
  EXPECT_EQ(document.at("channels").at(0).at("now").at("title"), "The Deep Ocean");
  EXPECT_EQ(document.at("channels").at(0).at("next").at("title"), "Panorama Tonight");
}

TEST_F(PvrhostWithAddon, TimersAreListedInTimeOrderUnderTheirHeadings) {
  const ProgramRun timers = pvrhost({"timers"}, {{"COLUMNS=200"}});
  ASSERT_EQ(timers.exitCode, 0) << timers.err;
  std::istringstream lines(timers.out);
  std::string heading;
  std::getline(lines, heading);
  std::istringstream headingWords(heading);
  std::vector<std::string> words{std::istream_iterator<std::string>(headingWords),
                                 std::istream_iterator<std::string>()};
  // The heading was split at white space, so the title of the first column counts as two words,
  // "Record" and "id".
  EXPECT_EQ(words,
            (std::vector<std::string>{"Record", "id", "State", "Time", "#", "Channel", "Title"}));
  // The place of the heading's word gives the column in which the times start, so the rows can be
  // cut there whatever the width of the record ids.
  const size_t timeColumn = heading.find("Time");
  std::vector<std::string> starts;
  std::vector<std::string> legend;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream lineWords(line);
    std::string first;
    lineWords >> first;
    // A row begins with a record id and a line of the legend with a state and its colon, so the
    // last character of the first word tells them apart.
    if (first.back() == ':') {
      legend.push_back(line);  // the states explained beneath
    } else {
      // 16 characters hold a date and the start time, as in 2030-05-01 20:00. From year to minute
      // the largest unit comes first, so sorting the texts sorts the times.
      starts.push_back(line.substr(timeColumn, 16));
    }
  }
  ASSERT_EQ(starts.size(), 5u) << timers.out;
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << timers.out;
  // The sample has a new timer and one in error.
  EXPECT_EQ(legend,
            (std::vector<std::string>{
                std::string("  new: ") + pvrhost::timerStateMeaning(PVR_TIMER_STATE_NEW),
                std::string("  error: ") + pvrhost::timerStateMeaning(PVR_TIMER_STATE_ERROR)}));
}

TEST_F(PvrhostWithAddon, NarrowTerminalsCutTheLeastUsefulTimerColumnsFirst) {
  // The titles come from the JSON listing, which does not depend on the terminal's width, and
  // serve as the measure for what the tables may cut.
  const ProgramRun json = pvrhost({"--json", "timers"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::vector<std::string> titles;
  const nlohmann::ordered_json listed = jsonDocument(json.out);
  for (const auto& timer : listed.at("timers")) {
    titles.push_back(timer.at("title").get<std::string>());
  }
  ASSERT_FALSE(titles.empty());
  const struct {
    const char* columns;
    bool numbers;  // the channel number's column is shown
  } cases[] = {{"200", true}, {"80", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const ProgramRun text = pvrhost({"timers"}, {{std::string("COLUMNS=") + c.columns}});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::string heading = text.out.substr(0, text.out.find('\n'));
    // The sign stands for the channel's number in the heading. It is there at 200 columns and has
    // to be gone at 80, before titles or times lose anything.
    EXPECT_EQ(heading.find(" # ") != std::string::npos, c.numbers) << text.out;
    // Every title, up to the columns a title keeps, stands whole at the end of its line, and the
    // times stay whole.
    for (const std::string& title : titles) {
      // Two spaces in front of the title make sure that it begins its column and is not the end of
      // a longer title.
      const std::vector<std::string> lines = linesWith(text.out, "  " + title);
      const bool whole = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= title.size() &&
               line.compare(line.size() - title.size(), title.size(), title) == 0;
      });
      // A title of more than 24 bytes may be shortened. Shorter ones have to appear in full at
      // both widths.
      EXPECT_TRUE(whole || title.size() > 24) << title << "\n" << text.out;
    }
    for (const std::string& line : linesWith(text.out, "scheduled  ")) {
      EXPECT_TRUE(
          std::regex_search(line, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d-\\d\\d:\\d\\d")))
          << line;
      // The width is measured in terminal columns, not bytes, since a character outside ASCII
      // takes several bytes.
      EXPECT_LE(pvrhost::displayWidth(line), static_cast<size_t>(std::stoi(c.columns))) << line;
    }
  }
}

TEST_F(PvrhostWithAddon, CancelStopsOnlyARunningRecording) {
  // Listed once, before the loop. The first case is refused and changes nothing, so the ids are
  // still right for the second one.
  const ProgramRun timers = pvrhost({"timers"});
  ASSERT_EQ(timers.exitCode, 0) << timers.err;
  struct Case {
    const char* title;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {{"Harbour of Lost Things", 1, "", "is scheduled, not recording"},
               {"Parliament Live", 0, "Stopped Parliament Live (record id ", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The ids are looked up by title, so the test does not depend on how the server numbers its
    // records.
    const std::string recordId = recordIdOf(timers.out, c.title);
    ASSERT_FALSE(recordId.empty()) << timers.out;
    // --verbose shows the entries and refreshes beneath the user's words.
    const ProgramRun run = pvrhost({"--verbose", "cancel", recordId});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    // For the successful case the expected error is empty, and that matches any text.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.exitCode == 0) {
      // The add-on asks for the timers twice (the cancel and the delete it makes); each list is
      // named once.
      EXPECT_NE(run.out.find("\nThe add-on asked for the recordings and timers to be loaded "
                             "afresh.\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(occurrences(run.out, "timers"), 1u) << run.out;
    }
    // The refusal has to point to the command that does fit a timer which has not started,
    // complete with its id. Even with --verbose it names no UpdateTimer entry.
    if (c.exitCode != 0) {
      EXPECT_NE(run.err.find("use pvrhost delete " + recordId + "\n"), std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("UpdateTimer"), std::string::npos) << run.err;
    }
  }
}

// Ids that differ only in letter case belong to different timers: a command takes the timer whose
// id is the one given, and sets letter case aside only for an id that no timer has as it is.
TEST_F(PvrhostWithAddon, RecordIdsMatchExactlyBeforeLetterCaseIsSetAside) {
  const std::filesystem::path sample = scratch / "case-sample";
  writeLetterCaseSample(sample);
  // The ids abc and ABC both exist, so each command must reach the one that is spelled exactly so.
  // No timer is called zed1, so there letter case is ignored and Zed1 is taken, and the messages
  // show the id as it is listed. The list afterwards reveals a command that hit the wrong timer.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;                // a part of the output or of the error
    std::vector<std::string> after;  // the record ids listed afterwards
  } cases[] = {
      {{"delete", "abc"}, 0, "Deleted Lower (record id abc)", {"ABC", "Zed1"}},
      {{"delete", "ABC"}, 0, "Deleted Upper (record id ABC)", {"abc", "Zed1"}},
      {{"cancel", "abc"}, 0, "Stopped Lower (record id abc)", {"ABC", "Zed1"}},
      {{"cancel", "ABC"}, 1, "timer ABC is scheduled, not recording", {"abc", "ABC", "Zed1"}},
      {{"delete", "zed1"}, 0, "Deleted Alone (record id Zed1)", {"abc", "ABC"}},
      {{"cancel", "zed1"}, 1, "timer Zed1 is scheduled, not recording", {"abc", "ABC", "Zed1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    // The commands remove timers, so each case needs a server with the untouched sample. The
    // listing right after it confirms that starting point.
    restartServer(sample);
    EXPECT_EQ(listedRecordIds(pvrhost({"--json", "timers"})),
              (std::vector<std::string>{"abc", "ABC", "Zed1"}));
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Successes are told on standard output and refusals on standard error, so both are searched
    // together.
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    EXPECT_EQ(listedRecordIds(pvrhost({"--json", "timers"})), c.after);
  }
}

// Code 2 belongs to a command line that is wrong in itself, such as a missing argument, and code 1
// to a request that was understood and failed. The same form of error is expected from all of
// them, whether the cause is an id, a channel or a silent server.
TEST_F(PvrhostWithAddon, FailedCommandsPrintOneJsonErrorObject) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string message;
  } cases[] = {
      {{"guide", "99"}, 1, "no channel 99 in the add-on's line-up"},
      {{"delete", "nosuch"}, 1, "no timer with record id nosuch"},
      {{"cancel"}, 2, "cancel takes 1 argument"},
      {{"--server", deadServer, "channels"}, 1, "The server did not answer when the add-on asked"},
      {{"--server", deadServer, "timers"}, 1, "Could not load the timers: the server did not"},
      {{"--server", deadServer, "recordings"}, 1, "Could not load the recordings: the server"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {"--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    expectJsonError(pvrhost(arguments), c.code, c.message);
  }
}

// Every "start" and "end" member anywhere in `json`.
void collectTimes(const nlohmann::ordered_json& json, std::vector<std::string>& times) {
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      // A start or end that is not a string, such as null, is passed over, so the pattern is
      // applied to real times only.
      if ((key == "start" || key == "end") && value.is_string()) {
        times.push_back(value);
      }
      // Goes down into every member, also one just collected. A string is neither an object nor an
      // array, so that call returns at once and nothing is counted twice.
      collectTimes(value, times);
    }
  } else if (json.is_array()) {
    for (const auto& item : json) {
      collectTimes(item, times);
    }
  }
}

TEST_F(PvrhostWithAddon, JsonTimesAreIsoWithTheirUtcOffset) {
  // The offset has to be written out as in +01:00. A time ending in Z or without an offset does
  // not match, and regex_match allows nothing before or after the pattern.
  const std::regex iso(R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)re");
  for (const char* subcommand : {"timers", "recordings", "now"}) {
    SCOPED_TRACE(subcommand);
    const ProgramRun run = pvrhost({"--json", subcommand});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> times;
    collectTimes(jsonDocument(run.out), times);
    // Without this check an answer that holds no times at all would pass, because the loop below
    // would have nothing to look at.
    EXPECT_FALSE(times.empty()) << run.out;
    for (const std::string& time : times) {
      EXPECT_TRUE(std::regex_match(time, iso)) << time;
    }
  }
}

TEST_F(PvrhostWithAddon, UnicodeNamesKeepTablesAlignedAndInvalidBytesStayValidJson) {
  const std::filesystem::path sample = scratch / "named-sample";
  std::filesystem::copy(ServerSampleDir(), sample, std::filesystem::copy_options::recursive);
  std::string lineUp = readFile(sample / "lineup.xml");
  // Replacements for the names in the sample: accented letters, characters two columns wide, a
  // byte that is not valid UTF-8 and a very long name. The literal is split after \xff because the
  // D of the next word is a hexadecimal digit and would otherwise be read as part of the escape.
  const std::pair<std::string, std::string> names[] = {
      {"name=\"News One\"", "name=\"T\u00e9l\u00e9 Z\u00fcrich\""},
      {"name=\"Metro 24\"", "name=\"\u6771\u4eac\u30c6\u30ec\u30d3\""},
      {"name=\"InfoDirekt\"",
       "name=\"Info\xff"
       "Direkt\""},
      {"name=\"Sport Arena\"", "name=\"Sport Arena International Highlights and Replays\""}};
  for (const auto& [from, to] : names) {
    // A text that is missing from the sample must stop the test here, since replace would
    // otherwise be called with npos as its position.
    ASSERT_NE(lineUp.find(from), std::string::npos) << from;
    lineUp.replace(lineUp.find(from), from.size(), to);
  }
  // Written in binary mode so that the bytes arrive unchanged, the invalid one included. The
  // temporary stream closes at the end of the statement, before the server is started on the copy.
  std::ofstream(sample / "lineup.xml", std::ios::binary | std::ios::trunc) << lineUp;
  restartServer(sample);

  // Every row's stream URL starts in the same terminal column.
  const ProgramRun wide = pvrhost({"channels"}, {{"COLUMNS=200"}});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  const std::vector<std::string> rows = linesWith(wide.out, "http://");
  ASSERT_EQ(rows.size(), 12u) << wide.out;
  for (const std::string& row : rows) {
    // Compares columns, not bytes. The Japanese name has 5 characters, which are 15 bytes in UTF-8
    // but take 10 columns on a terminal, so padding by bytes would shift the address in that row.
    EXPECT_EQ(pvrhost::displayWidth(row.substr(0, row.find("http://"))),
              pvrhost::displayWidth(rows.front().substr(0, rows.front().find("http://"))))
        << row;
  }
  // So do the titles of the timers on those channels.
  const ProgramRun timers = pvrhost({"timers"}, {{"COLUMNS=200"}});
  ASSERT_EQ(timers.exitCode, 0) << timers.err;
  std::vector<size_t> titleColumns;
  for (const char* title : {"Parliament Live", "Harbour of Lost Things", "Boxing: Fight Night"}) {
    const std::vector<std::string> found = linesWith(timers.out, title);
    ASSERT_EQ(found.size(), 1u) << timers.out;
    // The width of everything before the title is the column in which the title begins. It is the
    // same for all rows if the channel names in front are padded by their width on screen.
    titleColumns.push_back(pvrhost::displayWidth(found[0].substr(0, found[0].find(title))));
  }
  EXPECT_EQ(titleColumns[0], titleColumns[1]) << timers.out;
  EXPECT_EQ(titleColumns[0], titleColumns[2]) << timers.out;

  // A narrow terminal cuts names and lines, and keeps the numbers right-aligned.
  const ProgramRun narrow = pvrhost({"channels"}, {{"COLUMNS=40"}});
  ASSERT_EQ(narrow.exitCode, 0) << narrow.err;
  std::istringstream lines(narrow.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(pvrhost::displayWidth(line), 40u) << line;
  }
  // The full name must be gone at 40 columns. The next check expects it cut to "Sport Arena" with
  // an ellipsis, and the addresses still start in line.
  EXPECT_EQ(linesWith(narrow.out, "Sport Arena International").size(), 0u) << narrow.out;
  EXPECT_EQ(linesWith(narrow.out, "   4  Sport Arena\u2026   http://").size(), 1u) << narrow.out;
  // The numbers 4 and 11 end in the same column, so the shorter one has a space more in front of
  // it.
  EXPECT_EQ(linesWith(narrow.out, "  11  Toon Planet    http://").size(), 1u) << narrow.out;

  const ProgramRun json = pvrhost({"--json", "channels"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::vector<std::string> jsonNames;
  const nlohmann::ordered_json channels = jsonDocument(json.out);
  for (const auto& channel : channels.at("channels")) {
    jsonNames.push_back(channel.at("name").get<std::string>());
  }
  // JSON text has to be valid Unicode, so the invalid byte is expected as U+FFFD, written here as
  // its three UTF-8 bytes. The literal is split for the same reason as above. The Japanese name
  // must come through unchanged.
  for (const char* name : {"Info\xef\xbf\xbd"
                           "Direkt",
                           "\u6771\u4eac\u30c6\u30ec\u30d3"}) {
    EXPECT_NE(std::find(jsonNames.begin(), jsonNames.end(), name), jsonNames.end()) << name;
  }
}

// Bytes of `text` a terminal would act on rather than show: controls other than the line feed,
// DEL, and C1 controls written as UTF-8.
size_t terminalControls(const std::string& text) {
  size_t found = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    // Decoding yields the character in c and the number of bytes it took, by which the loop moves
    // on. Looking at single bytes instead would mistake the later bytes of ordinary characters for
    // C1 controls.
    const size_t length = pvrhost::decodeUtf8(text, pos, c);
    // Counts 1 for an escape sequence such as ESC [2J, because the characters after ESC are
    // printable on their own. A carriage return and a tab count too; the line feed is left out
    // since it ends the program's own lines.
    found += (c < 0x20 && c != '\n') || (c >= 0x7f && c < 0xa0) ? 1 : 0;
    pos += length;
  }
  return found;
}

TEST_F(PvrhostWithAddon, ControlCharactersOfTheServerAreShownNotSent) {
  const std::filesystem::path sample = scratch / "hostile-sample";
  std::filesystem::copy(ServerSampleDir(), sample, std::filesystem::copy_options::recursive);
  // Holds the sequences that set a terminal's window title and clear its screen, and a line break
  // that would let the rest pass for a line of pvrhost's own.
  const std::string hostileTitle = "Evil\x1b]0;owned\x07 \x1b[2JTitle\r\nForged line";
  // Puts control characters into each kind of text the server supplies: a programme, a channel, a
  // group and a timer. In the last one the literal is split after \x9b because the 2 that follows
  // would be read as a further hexadecimal digit.
  const struct {
    const char* file;
    std::string from;
    std::string to;
  } edits[] = {{"schedule.xml", "title=\"The Interview\"", "title=\"" + hostileTitle + "\""},
               {"lineup.xml", "name=\"News One\"", "name=\"News\x1b[2JOne\""},
               {"lineup.xml", "name=\"Kids\"", "name=\"Kids\x1b]0;owned\x07\""},
               {"sample-records.xml", "title=\"Harbour of Lost Things\"",
                "title=\"Harbour\r\nForged line\x9b"
                "2J\""}};
  for (const auto& edit : edits) {
    std::string text = readFile(sample / edit.file);
    ASSERT_NE(text.find(edit.from), std::string::npos) << edit.from;
    text.replace(text.find(edit.from), edit.from.size(), edit.to);
    std::ofstream(sample / edit.file, std::ios::binary | std::ios::trunc) << text;
  }
  restartServer(sample);
  const time_t tomorrow = std::time(nullptr) + 24 * 3600;
  // 13:10 tomorrow falls within the programme whose title was replaced, so record has to print
  // that title.
  const std::string interview =
      "@" + std::to_string(pvrhost::localTimeOfDay(tomorrow, 13, 10));  // the hostile title

  // Controls are expected as the visible symbols Unicode has for them: U+241B for ESC, U+2407 for
  // BEL, U+240D and U+240A for a line break. The single byte 0x9b is not valid UTF-8 and appears
  // as U+FFFD.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* shown;  // a part of the output, as the terminal shows it
  } cases[] = {{{"guide", "1", "--from", "12:00"},
                0,
                "Evil\u241b]0;owned\u2407 \u241b[2JTitle\u240d\u240aForged"},
               {{"grid", "--from", "12:00", "--hours", "3"}, 0, "News\u241b[2JOne"},
               {{"channels"}, 0, "Kids\u241b]0;owned\u2407"},
               {{"timers"}, 0, "Harbour\u240d\u240aForged line\ufffd2J"},
               {{"record", "1", interview}, 0, "Scheduled Evil\u241b]0;owned\u2407"},
               {{"grid", "--group", "nonesuch"}, 1, "Kids\u241b]0;owned\u2407"},
               {{"demo"}, 0, "Guide of 1 News\u241b[2JOne"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    // The terminal is made very wide so that the replaced names are not shortened before the part
    // that is looked for.
    const ProgramRun run = pvrhost(c.arguments, {{"COLUMNS=300"}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(terminalControls(run.out), 0u) << run.out;
    EXPECT_EQ(terminalControls(run.err), 0u) << run.err;
    EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << run.out << run.err;
    for (const std::string& line : linesWith(run.out + run.err, "Forged line")) {
      // The text after the server's line break may appear inside a line but not at the start of
      // one.
      EXPECT_NE(line.rfind("Forged line", 0), 0u) << line;
    }
  }
  // JSON keeps the server's text as it is, escaped.
  const ProgramRun json = pvrhost({"--json", "channels"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(terminalControls(json.out), 0u);
  // Parsing the document gives back the real ESC character, while the printed JSON holds no raw
  // control. A script thus gets the exact name and a terminal showing the output is not disturbed.
  EXPECT_EQ(jsonDocument(json.out).at("channels").at(0).at("name"), "News\x1b[2JOne");
}

// The first programme of the --json guide of channel 1 at `at`, with the stored settings and
// `timeZone`.
nlohmann::ordered_json programmeOnOneAt(
    const std::function<ProgramRun(std::vector<std::string>)>& run, time_t at,
    const std::string& timeZone) {
  // A window of 60 seconds around a moment inside a programme holds that one programme, so the
  // count can be checked as 1.
  const ProgramRun guide = run({"--timezone", timeZone, "--json", "guide", "1", "--from",
                                "@" + std::to_string(at), "--to", "@" + std::to_string(at + 60)});
  EXPECT_EQ(guide.exitCode, 0) << guide.err;
  const nlohmann::ordered_json programmes = jsonDocument(guide.out).at("programmes");
  EXPECT_EQ(programmes.size(), 1u) << guide.out;
  // The checks above do not stop the test, so an empty list must not be indexed. The null value
  // returned instead contains no "title", and the caller's first check notices that.
  return programmes.empty() ? nlohmann::ordered_json() : programmes.at(0);
}

TEST_F(PvrhostWithAddon, TheTimeZoneOfTheGuidePutsAGuideOfAnotherZoneInStepWithTheRecorder) {
  // Wraps the fixture's method in a function object, because the helper above is a free function
  // and has no access to the fixture.
  const auto run = [this](std::vector<std::string> arguments) { return pvrhost(arguments); };
  // Tomorrow evening: a programme well inside the guide, whatever the hour now.
  const time_t at = pvrhost::localTimeOfDay(std::time(nullptr) + 24 * 3600, 20, 30);
  // The reference for all that follows: the programme as a server reports it when its guide and
  // its recorder agree.
  const nlohmann::ordered_json inStep = programmeOnOneAt(run, at, "0");
  ASSERT_TRUE(inStep.contains("title"));

  // A server whose guide is two hours off; its recorder keeps the real clock.
  restartServer(ServerSampleDir(), {"--guide-shift", "2"});
  const nlohmann::ordered_json unshifted = programmeOnOneAt(run, at, "0");
  // Shows that the shift took effect. Without it the corrected case below could pass on a server
  // whose guide was never off.
  EXPECT_NE(unshifted.at("start"), inStep.at("start")) << unshifted;
  // A guide shifted by 2 is read with a time zone of -2, and the two cancel out, so title, start
  // and end equal the reference.
  const nlohmann::ordered_json corrected = programmeOnOneAt(run, at, "-2");
  EXPECT_EQ(corrected.at("title"), inStep.at("title"));
  EXPECT_EQ(corrected.at("start"), inStep.at("start"));
  EXPECT_EQ(corrected.at("end"), inStep.at("end"));

  // A recording of it starts when the programme runs by the recorder's clock, and the grid marks
  // that programme.
  const ProgramRun recorded =
      pvrhost({"--timezone", "-2", "--json", "record", "1", "@" + std::to_string(at)});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  const nlohmann::ordered_json timer = jsonDocument(recorded.out).at("timer");
  EXPECT_EQ(timer.at("start"), inStep.at("start"));
  EXPECT_EQ(timer.at("end"), inStep.at("end"));
  // The window begins inside the programme, so the first entry of the first row is that programme.
  // Its mark is compared by record id, which ties it to the timer just made and not to another at
  // the same time.
  const ProgramRun grid = pvrhost(
      {"--timezone", "-2", "--json", "grid", "--from", "@" + std::to_string(at), "--hours", "1"});
  ASSERT_EQ(grid.exitCode, 0) << grid.err;
  const nlohmann::ordered_json marked =
      jsonDocument(grid.out).at("rows").at(0).at("programmes").at(0);
  EXPECT_EQ(marked.at("title"), inStep.at("title"));
  EXPECT_EQ(marked.at("timer").at("recordId"), timer.at("recordId"));
}

TEST_F(PvrhostWithAddon, SlowServersAreAwaitedVisiblyAndWithinTheTimeout) {
  restartServer(ServerSampleDir(), {"--delay-ms", "1500"});
  // The server holds its answer for 1.5 seconds, so the wait passes the one-second mark, and "(1
  // s)" is the count to look for.
  const std::string waiting = "pvrhost: waiting for " + server->url() + "xbmc.pvr/playlist (1 s)";
  // The second member of the settings is what sets the runs on a terminal apart. The run further
  // down without it must stay silent, so that a log file is not filled with progress messages.
  const ProgramRun onTerminal = pvrhost({"status"}, {{}, true});
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
  EXPECT_NE(onTerminal.err.find(waiting), std::string::npos) << onTerminal.err;
  // This sequence erases the rest of the terminal's line, which lets a shorter message replace a
  // longer one cleanly.
  EXPECT_NE(onTerminal.err.find("\x1b[K"), std::string::npos) << onTerminal.err;
  // A dumb terminal is shown the same words without escape codes.
  const ProgramRun dumb = pvrhost({"status"}, {{"TERM=dumb"}, true});
  EXPECT_EQ(dumb.exitCode, 0) << dumb.err;
  EXPECT_NE(dumb.err.find(waiting), std::string::npos) << dumb.err;
  EXPECT_EQ(dumb.err.find('\x1b'), std::string::npos) << dumb.err;
  const ProgramRun inFile = pvrhost({"status"});
  EXPECT_EQ(inFile.exitCode, 0) << inFile.err;
  EXPECT_EQ(inFile.err, "");
  // The record list, asked for compressed, is awaited under its address, without the option.
  const ProgramRun awaited = pvrhost({"timers"}, {{}, true});
  EXPECT_EQ(awaited.exitCode, 0) << awaited.err;
  EXPECT_NE(awaited.err.find("pvrhost: waiting for " + server->url() + "xbmc.pvr/records (1 s)"),
            std::string::npos)
      << awaited.err;
  EXPECT_EQ(awaited.err.find('|'), std::string::npos) << awaited.err;

  // A timeout of 1 second is shorter than the server's 1.5, so the playlist request must fail. The
  // message is the one for a server that does not answer, and the detail says that it timed out.
  const ProgramRun limited = pvrhost({"--timeout", "1", "status"});
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(limited.err.rfind("pvrhost: The server did not answer when the add-on asked for its "
                              "channels, so there are none.\npvrhost: detail: the playlist "
                              "request " +
                                  server->url() + "xbmc.pvr/playlist failed: cannot fetch " +
                                  server->url() + "xbmc.pvr/playlist: ",
                              0),
            0u)
      << limited.err;
  EXPECT_NE(limited.err.find("timed out"), std::string::npos) << limited.err;

  // A command waits one timeout: once the playlist request timed out, the timers are not asked
  // for, which would wait as long again.
  const ProgramRun timers = pvrhost({"--timeout", "1", "timers"});
  EXPECT_EQ(timers.exitCode, 1);
  EXPECT_NE(timers.err.find("xbmc.pvr/playlist: Operation timed out"), std::string::npos)
      << timers.err;
  EXPECT_EQ(timers.err.find("records"), std::string::npos) << timers.err;
}

TEST_F(PvrhostWithAddon, VersionJsonNamesTheAddonsLevelsOrWhyItDidNotLoad) {
  const std::string absent = (scratch / "absent" / "pvr.nimbrel.so").string();
  // The braced pairs become a JSON object because each begins with a string. Comparing it whole
  // checks the path and all the levels at once, and an additional member would fail too.
  const nlohmann::ordered_json loaded = {
      {"path", AddonLibraryPath()}, {"version", PVRHOST_VERSION},
      {"pvrApiVersion", "1.9.0"},   {"minimumPvrApiVersion", "1.9.0"},
      {"guiApiVersion", "5.0.1"},   {"minimumGuiApiVersion", "5.0.1"}};
  // The second row names a library that does not exist. A null pointer becomes a JSON null, so
  // "addon" is expected to be present without a value, with the reason in "addonError".
  const struct {
    std::string addon;
    nlohmann::ordered_json shown;  // the member "addon"
    std::string error;             // the start of "addonError", when the add-on did not load
  } cases[] = {{AddonLibraryPath(), loaded, ""}, {absent, nullptr, "cannot load " + absent}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addon);
    const ProgramRun run = pvrhost({"--json", "--addon", c.addon, "--version"});
    // Asking for the version succeeds even when the add-on cannot be loaded, since pvrhost's own
    // version is still known.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::ordered_json document = jsonDocument(run.out);
    EXPECT_EQ(document.at("pvrhost"), PVRHOST_VERSION);
    EXPECT_EQ(document.at("addon"), c.shown);
    // value() gives an empty text when the member is missing, and an empty expectation matches
    // that. The next check makes sure that the member exists exactly when an error is expected.
    EXPECT_EQ(document.value("addonError", "").rfind(c.error, 0), 0u) << run.out;
    EXPECT_EQ(document.contains("addonError"), !c.error.empty()) << run.out;
  }
}

TEST_F(PvrhostWithAddon, SettingsAreKeptInTheUsersConfigurationDirectory) {
  const std::filesystem::path config = scratch / "config";
  const std::filesystem::path home = scratch / "home";
  const std::filesystem::path given = scratch / "given";
  // The rows go through the order of choice: --user-dir first, then an absolute XDG_CONFIG_HOME,
  // then .config under HOME. An empty or relative XDG_CONFIG_HOME is treated as not set, and the
  // add-on's own directory is added below the configuration directory but not below --user-dir.
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    std::filesystem::path settings;
  } cases[] = {{"XDG_CONFIG_HOME",
                {"XDG_CONFIG_HOME=" + config.string(), "HOME=" + home.string()},
                {},
                config / "pvrhost" / "pvr.nimbrel" / "settings.xml"},
               {"HOME without XDG_CONFIG_HOME",
                {"XDG_CONFIG_HOME=", "HOME=" + home.string()},
                {},
                home / ".config" / "pvrhost" / "pvr.nimbrel" / "settings.xml"},
               {"a relative XDG_CONFIG_HOME is set aside",
                {"XDG_CONFIG_HOME=relative", "HOME=" + home.string()},
                {},
                home / ".config" / "pvrhost" / "pvr.nimbrel" / "settings.xml"},
               {"--user-dir wins",
                {"XDG_CONFIG_HOME=" + config.string()},
                {"--user-dir", given.string()},
                given / "settings.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three rows share these directories, so a settings file left by an earlier row could satisfy
    // a later one. Removing both first makes the file found below this row's own.
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(home);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--server", server->url(), "status"});
    const ProgramRun run = runProgram(PvrhostExecutable(), arguments, scratch, {c.environment});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(c.settings));
    // The next run finds the server there.
    arguments.erase(arguments.end() - 3, arguments.end() - 1);
    // The address and its option have been cut from the arguments: {--server, URL, status} became
    // {status}. Success therefore depends on the server stored by the run before.
    EXPECT_EQ(runProgram(PvrhostExecutable(), arguments, scratch, {c.environment}).exitCode, 0);
  }
}

// The missing directory is not created for the user. The failure counts as a wrong command line,
// with exit code 2, and nothing is printed on standard output because the command has not run. A
// path that can be written then shows what the log receives.
TEST_F(PvrhostWithAddon, ALogFileThatCannotBeWrittenIsAnError) {
  const std::string path = (scratch / "no-such-directory" / "pvrhost.log").string();
  const ProgramRun run = pvrhost({"--log", path, "status"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "pvrhost: --log cannot write the log file " + path +
                         ": No such file or directory (see pvrhost --help)\n");
  EXPECT_EQ(run.out, "");
  const std::string written = (scratch / "pvrhost.log").string();
  EXPECT_EQ(pvrhost({"--log", written, "status"}).exitCode, 0);
  EXPECT_NE(readFile(written).find("Creating the PVR Nimbrel add-on"), std::string::npos);
}

TEST_F(PvrhostWithAddon, MovedBuildTreeFindsItsOwnLibraries) {
  const std::filesystem::path build = BuildDir();
  const std::filesystem::path moved = scratch / "moved-build";
  const std::filesystem::path program = std::filesystem::path(PvrhostExecutable());
  // The libraries and the program are copied into a tree of the same shape, with bin beside host
  // and addon, because the program has to find them from its own place.
  for (const char* part : {"host", "addon"}) {
    std::filesystem::create_directories(moved / part);
    std::filesystem::copy(build / part, moved / part, std::filesystem::copy_options::recursive);
  }
  std::filesystem::create_directories(moved / "bin");
  std::filesystem::copy(program, moved / "bin" / program.filename());

  const std::string movedProgram = (moved / "bin" / program.filename()).string();
  const ProgramRun version = runProgram(movedProgram, {"--version"}, scratch);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // The version text names the path of the add-on it loaded. That path must lie in the moved tree,
  // since the original tree still exists and would work as well.
  EXPECT_NE(
      version.out.find("add-on " + (moved / "addon" / "pvr.nimbrel" / "pvr.nimbrel.so").string() +
                       " " + PVRHOST_VERSION + ": PVR API 1.9.0"),
      std::string::npos)
      << version.out;
  // Without a configuration directory of the user's, the settings stay beside the program.
  const ProgramRun status = runProgram(movedProgram, {"--server", server->url(), "status"}, scratch,
                                       {{"XDG_CONFIG_HOME=", "HOME="}});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  // HOME and XDG_CONFIG_HOME were both empty for that run, so no directory of the user's could be
  // chosen.
  EXPECT_TRUE(std::filesystem::exists(moved / "userdata" / "pvr.nimbrel" / "settings.xml"));

  // Nor does the program hold a path of the build tree it came from.
  const std::string bytes = readFile(program);
  // Searches the program file itself for absolute paths of the build tree. With one of them
  // inside, a moved copy would go on using the old tree for as long as that exists and fail once
  // it is gone.
  for (const char* part : {"host", "addon/pvr.nimbrel", "userdata"}) {
    EXPECT_EQ(bytes.find((build / part).string()), std::string::npos) << part;
  }
}

// Gives the guide tests a suite name of their own. Unlike the tests above they hold the add-on in
// the test's process through the base fixture, so one loaded add-on can be asked several times in
// a row.
class HostedGuide : public HostedAddonFixture {};

// A host that moves its view back and forth, as the guide page's buttons do, still finds every
// window's programmes, though the add-on reloads only for a window that reaches later.
TEST_F(HostedGuide, WindowsBackAndForthAllShowTheirProgrammes) {
  startWith(ServerSampleDir());
  const pvrhost::LineUp lineUp = pvrhost::loadLineUp(*addon);
  // The channel is taken from the front of the list just below, which needs at least one entry.
  ASSERT_FALSE(lineUp.channels.empty());
  const PVR_CHANNEL& channel = lineUp.channels.front();
  const time_t now = std::time(nullptr);
  constexpr time_t hour = 3600;
  // The order of the windows is the point of the test. The second lies past the end of the first,
  // and the later ones go back, reach before now and jump forward again, so a guide that kept only
  // the latest window would lose programmes on the way.
  const struct {
    const char* name;
    time_t from;
    time_t to;
  } windows[] = {{"the next day", now, now + 24 * hour},
                 {"later", now + 29 * hour, now + 35 * hour},
                 {"back to now", now, now + 24 * hour},
                 {"the hours before now", now - 6 * hour, now},
                 {"later again", now + 29 * hour, now + 35 * hour}};
  std::map<std::string, std::vector<std::string>> titles;
  for (const auto& window : windows) {
    SCOPED_TRACE(window.name);
    // The start alone serves as the key, because windows in this table that start at the same time
    // also end at the same time. A first visit creates an empty entry.
    std::vector<std::string>& shown = titles[std::to_string(window.from)];
    std::vector<std::string> found;
    for (const standin::EpgTag& tag :
         pvrhost::programmesIn(addon->heldGuide(channel), window.from, window.to)) {
      // A programme belongs to a window when it overlaps it, so it may begin before the window or
      // end after it. One that ends exactly when the window begins, or starts exactly at its end,
      // does not belong.
      EXPECT_LT(tag.startTime, window.to);
      EXPECT_GT(tag.endTime, window.from);
      found.push_back(tag.title);
    }
    EXPECT_FALSE(found.empty());
    // The entry is empty on the first visit, when there is nothing to compare with. "back to now"
    // and "later again" are the two windows that reach this comparison.
    if (!shown.empty()) {
      EXPECT_EQ(found, shown);  // the same window shows the same programmes every time
    }
    shown = found;
  }
}

}  // namespace
}  // namespace standin::test
