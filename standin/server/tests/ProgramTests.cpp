// The command-line program quellvar-standin, run as a separate process.

#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "TestPaths.h"
#include "TestSupport.h"

namespace standin::test {
namespace {

// Used both for runs that end by themselves, through runStandIn, and for serving runs, through
// RunningProgram.
const std::string kProgram = StandInServerExecutable();

// Runs the program to its end with `arguments`.
ProgramRun runStandIn(const std::vector<std::string>& arguments) {
  // The named object keeps the directory in being until runProgram has returned. As the call waits
  // for the program's end, the arguments must be ones with which it ends unaided.
  const ScratchDirectory scratch("quellvar-standin-run");
  return runProgram(kProgram, arguments, scratch.path());
}

// Answers the port of the ready line "quellvar-standin: serving DIR at http://127.0.0.1:PORT/".
int portOfReadyLine(const std::string& line, const std::filesystem::path& directory) {
  // The match refers into the line instead of copying it, so the line must outlive it; a temporary
  // passed by the caller lasts until this function returns.
  std::smatch match;
  const std::regex ready("quellvar-standin: serving (.*) at http://127\\.0\\.0\\.1:([0-9]+)/");
  // The pattern must cover the whole line, and the directory is compared as text, so the path has
  // to be printed just as it was passed.
  if (!std::regex_match(line, match, ready) || match[1] != directory.string()) {
    ADD_FAILURE() << "not the ready line: " << line;
    // Google Test's ASSERT macros cannot be used in a function that returns a value. The failure
    // is recorded instead, and 0 makes the caller's ASSERT_GT(port, 0) end the test.
    return 0;
  }
  return std::stoi(match[2]);
}

TEST(Program, ServesUntilItIsToldToStop) {
  ScratchDirectory directory;
  // The program runs on a copy, so the bundled sample is not its data directory.
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The ready line must
  // be read before the first request, both to learn the port and to know that the server is
  // listening.
  RunningProgram program(kProgram, {"--data", directory.path().string(), "--port", "0"});
  const int port = portOfReadyLine(program.readLine(), directory.path());
  ASSERT_GT(port, 0);
  EXPECT_EQ(12u,
            elementsOf(fetchBody(port, "/xbmc.pvr/playlist"), "result/channels", "channel").size());

  program.sendSignal(SIGTERM);
  // An exit code of 0 means the program handled the signal and ended in order; left to its default
  // action, SIGTERM would have killed it.
  EXPECT_EQ(0, program.wait());
  EXPECT_TRUE(std::filesystem::exists(directory.path() / "records.xml"));
}

TEST(Program, FaultOptionsApplyFromTheStartAndExitAfterEndsTheRun) {
  ScratchDirectory directory;
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  RunningProgram program(kProgram, {"--data", directory.path().string(), "--port", "0", "--status",
                                    "502", "--exit-after", "2"});
  const int port = portOfReadyLine(program.readLine(), directory.path());
  ASSERT_GT(port, 0);
  EXPECT_EQ(502, rawGet(port, "/xbmc.pvr/records").status);
  // No signal is sent here: the wait returns because --exit-after ends the run.
  EXPECT_EQ(0, program.wait());
}

// The switches of how replies travel, as the program's options: what a request that accepts gzip
// gets back for the guide.
TEST(Program, CompressionSwitchesApplyToTheGuide) {
  // An empty encoding stands for a reply without the header. Pacing leaves the encoding as it is,
  // and --bad-gzip still announces gzip, since only the content is spoilt.
  const struct {
    std::vector<std::string> options;
    const char* encoding;  // the guide reply's Content-Encoding
    bool vary;
  } cases[] = {{{}, "gzip", true},
               {{"--no-compression"}, "", false},
               {{"--bad-gzip"}, "gzip", true},
               {{"--rate", "1000000"}, "gzip", true},
               {{"--rate=0", "--no-compression"}, "", false}};
  for (const auto& c : cases) {
    ScratchDirectory directory;
    StandInServer::copySample(StandInServer::bundledSample(), directory.path());
    std::vector<std::string> arguments = {"--data", directory.path().string(), "--port", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Names the case by its last argument; for the case without options that is the port's "0".
    SCOPED_TRACE(arguments.back());
    RunningProgram program(kProgram, arguments);
    const int port = portOfReadyLine(program.readLine(), directory.path());
    ASSERT_GT(port, 0);
    const RawResponse guide = rawGet(port, "/xbmc.pvr/epg", {"Accept-Encoding: gzip"});
    EXPECT_EQ(200, guide.status);
    EXPECT_FALSE(guide.connectionClosedEarly);
    EXPECT_EQ(c.encoding,
              guide.headers.count("content-encoding") ? guide.headers.at("content-encoding") : "");
    EXPECT_EQ(c.vary, guide.headers.count("vary") == 1);
    program.sendSignal(SIGTERM);
    EXPECT_EQ(0, program.wait());
  }
  // A rate that is no number is a command-line error, hence exit code 2 and not the 1 of a failed
  // start.
  EXPECT_EQ(2, runStandIn({"--data", "/tmp", "--rate", "fast"}).exitCode);
}

// Options are given here in the joined form, name=value. With --exit-after=0 the run has no end of
// its own, so the signal at the bottom is what stops it.
TEST(Program, JoinedOptionsNeverEndingRunAndRequestLog) {
  ScratchDirectory directory;
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  RunningProgram program(kProgram, {"--data=" + directory.path().string(), "--port=0",
                                    "--exit-after=0", "--log-requests"});
  // Log lines follow the ready line on the same output, and readLine takes them one by one. Each
  // request below must therefore be followed by reading its line, or later comparisons would be
  // off by one.
  const int port = portOfReadyLine(program.readLine(), directory.path());
  ASSERT_GT(port, 0);
  const std::string playlist = fetchBody(port, "/xbmc.pvr/playlist");
  EXPECT_EQ("quellvar-standin: GET /xbmc.pvr/playlist 200 " + std::to_string(playlist.size()) +
                " bytes plain",
            program.readLine());
  const RawResponse compressed = rawGet(port, "/xbmc.pvr/epg", {"Accept-Encoding: gzip"});
  // The logged size counts the bytes as sent, so it is compared with the compressed body, which
  // rawGet leaves undecoded.
  EXPECT_EQ("quellvar-standin: GET /xbmc.pvr/epg 200 " + std::to_string(compressed.body.size()) +
                " bytes gzip",
            program.readLine());
  // The raw control byte after the question mark is logged as %01, while the %20 already in the
  // path stays as it is and is not encoded a second time.
  EXPECT_EQ(404, rawGet(port, "/no/such%20path?\x01").status);
  EXPECT_EQ("quellvar-standin: GET /no/such%20path?%01 404 0 bytes plain", program.readLine());
  // A ranged request is answered plain, with the range it asked named.
  const RawResponse ranged =
      rawGet(port, "/xbmc.pvr/epg", {"Range: bytes=0-", "Accept-Encoding: gzip"});
  EXPECT_EQ(206, ranged.status);
  EXPECT_EQ("quellvar-standin: GET /xbmc.pvr/epg 206 " + std::to_string(ranged.body.size()) +
                " bytes plain range bytes=0-",
            program.readLine());

  program.sendSignal(SIGTERM);
  EXPECT_EQ(0, program.wait());
}

TEST(Program, VersionNamesTheProgram) {
  ProgramRun run = runStandIn({"--version"});
  EXPECT_EQ(0, run.exitCode);
  // The pattern has to match the entire output, so an extra line or a missing final newline fails.
  // A line such as "quellvar-standin 1.2.3" passes.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("quellvar-standin [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << run.out;
  EXPECT_EQ("", run.err);
}

TEST(Program, StartFailuresNameWhatAndWhere) {
  // A server of this process holds a port, so that the program finds it in use.
  SampleServer holder;
  const std::string busyPort = std::to_string(holder.server().port());
  ScratchDirectory data;
  StandInServer::copySample(StandInServer::bundledSample(), data.path());
  ScratchDirectory broken;
  StandInServer::copySample(StandInServer::bundledSample(), broken.path());
  // The unquoted value of "at" stands on the third line of the file, which is the line the
  // expected message names.
  writeFile(broken.path() / "schedule.xml",
            "<schedule>\n<channel id=\"101\">\n<program at=06:00/>\n</channel></schedule>");
  const std::string missing = (data.path() / "no-such-directory").string();
  // Exit code 1 goes with a well-formed command line whose server could not start, 2 with a
  // command line that is refused; the messages of the latter point to --help.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;  // on standard error
  } cases[] = {
      {"port in use",
       // --exit-after: should the port be taken after all, the run still ends.
       {"--data", data.path().string(), "--port", busyPort, "--exit-after", "5"},
       1,
       "quellvar-standin: cannot listen on 127.0.0.1:" + busyPort + ": port already in use\n"},
      {"missing data directory",
       {"--data", missing, "--port", "0"},
       1,
       "quellvar-standin: data directory " + missing + " does not exist\n"},
      {"malformed sample file",
       {"--data", broken.path().string(), "--port", "0"},
       1,
       "quellvar-standin: malformed XML in " + (broken.path() / "schedule.xml").string() +
           " line 3: expected ' or \"\n"},
      {"no data directory",
       {"--port", "0"},
       2,
       "quellvar-standin: --data DIR is required (see --help)\n"},
      {"bad port",
       {"--data", data.path().string(), "--port", "http"},
       2,
       "quellvar-standin: --port needs a number from 0 to 65535, not 'http' (see --help)\n"},
      {"empty joined value",
       {"--data", data.path().string(), "--port="},
       2,
       "quellvar-standin: --port needs a number from 0 to 65535, not '' (see --help)\n"},
      {"guide shift past the add-on's TimeZone",
       {"--data", data.path().string(), "--guide-shift", "13"},
       2,
       "quellvar-standin: --guide-shift needs a number from -14 to 12, not '13' (see --help)\n"},
      {"value for a switch",
       {"--data", data.path().string(), "--empty-body=yes"},
       2,
       "quellvar-standin: --empty-body takes no value (see --help)\n"},
      {"an argument that is no option",
       {"--data", data.path().string(), "serve"},
       2,
       "quellvar-standin: unknown option 'serve' (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = runStandIn(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode);
    // Standard error is compared in full, so a changed word or a second message fails. The empty
    // standard output shows that no ready line was printed before the failure.
    EXPECT_EQ(c.message, run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST(Program, HelpNamesEveryOption) {
  ProgramRun run = runStandIn({"--help"});
  EXPECT_EQ(0, run.exitCode);
  // The list is kept by hand, so a new option is checked only once it is added here. A missing
  // name does not end the loop, and one run reports all that are absent.
  for (const char* option :
       {"--data", "--address", "--port", "--delay-ms", "--status", "--empty-body", "--truncate",
        "--close-mid-body", "--stall-mid-body", "--bad-gzip", "--refuse-ranges", "--no-compression",
        "--rate", "--guide-shift", "--exit-after", "--log-requests", "--version"}) {
    EXPECT_NE(std::string::npos, run.out.find(option)) << option;
  }
}

}  // namespace
}  // namespace standin::test
