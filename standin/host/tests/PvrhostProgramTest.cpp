// pvrhost as a person runs it: its help, its answers to command-line mistakes, and a missing
// add-on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ScratchDirectory.h"

namespace standin::test {
namespace {

class PvrhostProgram : public ::testing::Test {
 protected:
  ProgramRun pvrhost(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--user-dir", (scratch / "userdata").string()});
    return runProgram(PVRHOST_PROGRAM, arguments, scratch);
  }

  const ScratchDirectory scratchDirectory{"pvrhost-program"};
  const std::filesystem::path& scratch = scratchDirectory.path();
};

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) {
    lines += c == '\n' ? 1 : 0;
  }
  return lines;
}

TEST_F(PvrhostProgram, EverySubcommandHasItsHelp) {
  const ProgramRun general = pvrhost({"--help"});
  EXPECT_EQ(general.exitCode, 0);
  EXPECT_EQ(general.out.rfind("usage: pvrhost [OPTIONS] SUBCOMMAND", 0), 0u) << general.out;
  for (const char* subcommand : {"status", "channels", "guide", "now", "recordings", "timers",
                                 "record", "cancel", "delete", "demo", "grid", "serve"}) {
    SCOPED_TRACE(subcommand);
    const ProgramRun help = pvrhost({subcommand, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: pvrhost [OPTIONS] ") + subcommand, 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
  }
}

TEST_F(PvrhostProgram, CommandLineMistakesAreNamedInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    const char* named;
  } cases[] = {{{}, "no subcommand"},
               {{"bogus"}, "unknown subcommand bogus"},
               {{"guide"}, "guide takes 1 argument"},
               {{"record", "1"}, "record takes 2 arguments"},
               {{"--nope", "status"}, "unknown option --nope"},
               {{"status", "--addon"}, "--addon needs a value"},
               {{"status", "--from", "10:00"}, "--from belongs to the guide and grid"},
               {{"grid", "--to", "10:00"}, "--to belongs to the guide"},
               {{"guide", "1", "--group", "News"}, "--hours and --group belong to the grid"},
               {{"grid", "--hours", "0"}, "--hours takes a number from 1 to 168, not '0'"},
               {{"grid", "--from", "9 pm"}, "'9 pm' is no time"},
               {{"status", "--port", "8090"}, "--port, --address and --exit-after belong to"},
               {{"serve", "--port", "65536"}, "--port takes a number from 0 to 65535"},
               {{"timers", "--force"}, "--force belongs to the delete"},
               {{"--timezone", "two", "status"}, "--timezone takes a number"},
               {{"guide", "1", "--from", "25:99"}, "'25:99' is no time"},
               {{"guide", "1", "--from", "20:00", "--to", "19:00"}, "ends before it starts"},
               {{"record", "1", "soon"}, "'soon' is no time"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pvrhost: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
}

TEST_F(PvrhostProgram, MissingLibrariesAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {{{"--addon", (scratch / "absent" / "pvr.nimbrel.so").string(), "status"},
                "cannot load " + (scratch / "absent" / "pvr.nimbrel.so").string()},
               {{"--host-dir", (scratch / "nohost").string(), "channels"},
                "cannot load " + (scratch / "nohost" / "library.xbmc.addon").string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("pvrhost: " + c.named, 0), 0u) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  }
}

}  // namespace
}  // namespace standin::test
