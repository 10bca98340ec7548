// pvrhost as a person runs it: its help, its answers to command-line mistakes, and a missing
// add-on.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "PvrhostOutput.h"
#include "ScratchDirectory.h"
#include "TerminalText.h"
#include "TestPaths.h"

namespace standin::test {
namespace {

// Runs the pvrhost executable and checks its exit code, standard output and standard error for
// help pages, mistaken command lines, JSON errors, the version and missing files. The tests go
// through pvrhost(), which puts a user directory inside the fixture's scratch directory ahead of
// the arguments and hands back the ProgramRun to inspect. Exit code 2 is expected for a mistake on
// the command line, 1 for a file or directory that is not there. GoogleTest builds a new fixture
// object for each test, so runs share a user directory within one test, not across tests.
class PvrhostProgram : public ::testing::Test {
 protected:
  ProgramRun pvrhost(std::vector<std::string> arguments) {
    // The pair goes in front, so it precedes the subcommand and any option of the test's own. A
    // test that passes another --user-dir puts it second and counts on the later one taking
    // effect, as MissingFilesAreNamed does.
    arguments.insert(arguments.begin(), {"--user-dir", (scratch / "userdata").string()});
    return runProgram(PvrhostExecutable(), arguments, scratch);
  }

  // Members are initialised in the order they are declared: scratch binds to what
  // scratchDirectory.path() returns, so scratchDirectory has to stay above it.
  const ScratchDirectory scratchDirectory{"pvrhost-program"};
  const std::filesystem::path& scratch = scratchDirectory.path();
};

// Counts newline characters, so text after the last newline adds nothing: "a\nb" gives 1.
size_t lineCount(const std::string& text) {
  return occurrences(text, "\n");
}

// Expects every line of `help` to fit 80 columns, but for one word too long for any line.
void expectFitsTheTerminal(const std::string& help) {
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Skips the indentation, so that a long word on an indented line still counts as one word. On
    // an empty or blank line start is npos, which makes oneWord false and leaves the width to
    // decide.
    const size_t start = line.find_first_not_of(' ');
    const bool oneWord = start != std::string::npos && line.find(' ', start) == std::string::npos;
    // Measured in terminal columns, not bytes: an "é" takes two bytes in UTF-8 but one column.
    EXPECT_TRUE(pvrhost::displayWidth(line) <= 80 || oneWord) << line;
  }
}

// Compares pages with each other where two spellings must agree, and checks their opening words or
// entries elsewhere, so that help can be reworded without touching this test.
TEST_F(PvrhostProgram, EverySubcommandHasItsHelp) {
  for (const char* flag : {"--help", "-h"}) {
    const ProgramRun general = pvrhost({flag});
    EXPECT_EQ(general.exitCode, 0);
    EXPECT_EQ(general.out.rfind("usage: pvrhost [OPTIONS] SUBCOMMAND", 0), 0u) << general.out;
    // The first "@" on the page has to be the one that begins "@SECONDS"; an "@" in front of it,
    // in whatever word, makes the two positions differ.
    EXPECT_EQ(general.out.find('@'), general.out.find("@SECONDS")) << general.out;
    expectFitsTheTerminal(general.out);
  }
  // "pvrhost help" is "pvrhost --help", and "pvrhost help SUBCOMMAND" the subcommand's.
  EXPECT_EQ(pvrhost({"help"}).out, pvrhost({"--help"}).out);
  for (const char* subcommand :
       {"status", "channels", "guide", "now", "search", "recordings", "timers", "record", "stop",
        "delete", "demo", "grid", "serve", "help"}) {
    SCOPED_TRACE(subcommand);
    const ProgramRun help = pvrhost({subcommand, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match at the very start alone, so this is a prefix test: it gives
    // 0 for a match and npos otherwise.
    EXPECT_EQ(help.out.rfind(std::string("usage: pvrhost [OPTIONS] ") + subcommand, 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
    expectFitsTheTerminal(help.out);
    const ProgramRun asked = pvrhost({"help", subcommand});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_EQ(asked.out, help.out);
  }
  // Every subcommand is listed, help among them; the page's word for it names a running
  // recording's stop, and the older name still answers.
  for (const char* listed : {"\n  help [SUBCOMMAND]  ", "\n  stop RECORD-ID  "}) {
    // The leading newline and indent and the two trailing spaces tie the match to an entry of the
    // list; a mention of the same words in running text does not satisfy it.
    EXPECT_NE(pvrhost({"help"}).out.find(listed), std::string::npos) << listed;
  }
  // The loop above has shown that stop's help opens with stop's own usage line, so equality here
  // means that cancel prints that name too.
  EXPECT_EQ(pvrhost({"cancel", "--help"}).out, pvrhost({"stop", "--help"}).out);
  // No subcommand's help speaks the add-on's entries; --verbose and the details do.
  for (const char* entry : {"AddTimer", "GetTimers", "GetEPGForChannel", "DeleteTimer"}) {
    EXPECT_EQ(pvrhost({"--help"}).out.find(entry), std::string::npos) << entry;
  }
  const ProgramRun unknown = pvrhost({"help", "bogus"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "pvrhost: unknown subcommand bogus (see pvrhost --help)\n");
  // Every state a timer can show is explained.
  const ProgramRun timers = pvrhost({"timers", "--help"});
  // The quotes, colon and space belong to the needle: a state has to be followed by its
  // explanation, not merely be mentioned.
  for (const char* state : {"\"new\": ", "\"scheduled\": ", "\"recording\": ", "\"error\": "}) {
    EXPECT_NE(timers.out.find(state), std::string::npos) << state << " in " << timers.out;
  }
}

TEST_F(PvrhostProgram, CommandLineMistakesAreNamedInOneLineWithOneHint) {
  struct Case {
    std::vector<std::string> arguments;
    // Looked for anywhere in standard error, so a row may give just the telling part of a longer
    // message.
    const char* named;
    // The page the message must point to. A wrong argument or value of a subcommand leads to that
    // subcommand's page: "grid --hours 0" gives "pvrhost grid --help". Unknown names, general
    // options such as --timeout, and options of another subcommand lead to the general page:
    // "status --from 10:00" gives "pvrhost --help".
    const char* hint;
  } cases[] = {
      {{}, "no subcommand", "pvrhost --help"},
      {{"bogus"}, "unknown subcommand bogus", "pvrhost --help"},
      {{"chanels"}, "unknown subcommand chanels; did you mean channels?", "pvrhost --help"},
      {{"rec", "1"},
       "unknown subcommand rec; did you mean recordings or record?",
       "pvrhost --help"},
      {{"help", "stauts"}, "unknown subcommand stauts; did you mean status?", "pvrhost --help"},
      {{"--grup", "News", "grid"},
       "unknown option --grup; did you mean --group?",
       "pvrhost --help"},
      {{"search", ""}, "search takes a TEXT to look for", "pvrhost search --help"},
      {{"search", "  "}, "search takes a TEXT to look for", "pvrhost search --help"},
      {{"guide"}, "guide takes 1 argument", "pvrhost guide --help"},
      {{"record", "1"}, "record takes 2 arguments", "pvrhost record --help"},
      {{"--nope", "status"}, "unknown option --nope", "pvrhost --help"},
      {{"status", "--addon"}, "--addon needs a value", "pvrhost --help"},
      {{"status", "--from", "10:00"}, "--from belongs to the guide and grid", "pvrhost --help"},
      {{"grid", "--to", "10:00"}, "--to belongs to the guide", "pvrhost --help"},
      {{"guide", "1", "--group", "News"},
       "--group belongs to the search and grid subcommands",
       "pvrhost --help"},
      {{"grid", "--hours", "0"},
       "--hours takes a number from 1 to 168, not '0'",
       "pvrhost grid --help"},
      {{"grid", "--from", "9 pm"}, "'9 pm' is no time", "pvrhost grid --help"},
      {{"status", "--port", "8090"}, "--port belongs to the serve", "pvrhost --help"},
      {{"grid", "--exit-after", "3"}, "--exit-after belongs to the serve", "pvrhost --help"},
      {{"status", "--from", "10:00"},
       "--from belongs to the guide and grid subcommands",
       "pvrhost --help"},
      {{"record", "1", "2026-12-23", "soon"},
       "record takes 2 arguments: CHANNEL TIME",
       "pvrhost record --help"},
      {{"record", "1", "2026-12-23", "19:05", "now"},
       "record takes 2 arguments: CHANNEL TIME",
       "pvrhost record --help"},
      {{"serve", "--port", "65536"},
       "--port takes a number from 0 to 65535",
       "pvrhost serve --help"},
      {{"timers", "--force"}, "--force belongs to the delete", "pvrhost --help"},
      {{"--timezone", "two", "status"}, "--timezone takes a number", "pvrhost --help"},
      {{"--timezone", "30", "status"},
       "--timezone takes a number of hours from -12 to 14, not '30'",
       "pvrhost --help"},
      {{"--timezone=-12.5", "status"}, "from -12 to 14, not '-12.5'", "pvrhost --help"},
      {{"--timezone", "inf", "status"}, "from -12 to 14, not 'inf'", "pvrhost --help"},
      {{"guide", "1", "--from", "25:99"}, "'25:99' is no time", "pvrhost guide --help"},
      {{"guide", "1", "--from", "20:00", "--to", "19:00"},
       "ends before it starts",
       "pvrhost guide --help"},
      {{"record", "1", "soon"}, "'soon' is no time", "pvrhost record --help"},
      {{"record", "1", "2026-02-30 10:00"},
       "'2026-02-30 10:00' is no time",
       "pvrhost record --help"},
      {{"record", "1", "2025-02-29T10:00"},
       "'2025-02-29T10:00' is no time",
       "pvrhost record --help"},
      {{"guide", ""}, "'' is no channel", "pvrhost guide --help"},
      {{"now", "--at", "soon"}, "'soon' is no time", "pvrhost now --help"},
      {{"grid", "--from", "@99999999999999999999"},
       "'@99999999999999999999' is past the times this",
       "pvrhost grid --help"},
      {{"record", "id:x", "now"}, "'id:x' is no channel", "pvrhost record --help"},
      {{"guide", "99999999999"}, "'99999999999' is no channel", "pvrhost guide --help"},
      {{"--server", "ftp://example.org/", "status"},
       "--server takes an http:// or https:// URL",
       "pvrhost --help"},
      {{"--server", "", "status"}, "--server takes an http:// or https:// URL", "pvrhost --help"},
      {{"--server", "127.0.0.1:8089", "status"},
       "--server takes an http:// or https:// URL",
       "pvrhost --help"},
      {{"--timeout", "0", "status"}, "--timeout takes whole seconds", "pvrhost --help"},
      {{"--timeout", "soon", "status"}, "--timeout takes whole seconds", "pvrhost --help"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const ProgramRun run = pvrhost(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pvrhost: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "(see "), 1u) << run.err;
    // The closing bracket and newline are part of the match; as the run prints a single newline,
    // the hint has to end that line.
    EXPECT_NE(run.err.find(std::string("(see ") + c.hint + ")\n"), std::string::npos) << run.err;
  }
}

TEST_F(PvrhostProgram, TimeMistakesListEveryAcceptedForm) {
  const ProgramRun run = pvrhost({"guide", "1", "--to", "later"});
  EXPECT_EQ(run.exitCode, 2);
  // The form with a space must be shown in its quotes, since a shell would otherwise split it into
  // two arguments; the form with "T" needs none.
  for (const char* form :
       {"HH:MM", "\"YYYY-MM-DD HH:MM\"", "YYYY-MM-DDTHH:MM", ":SS", "now", "@SECONDS"}) {
    EXPECT_NE(run.err.find(form), std::string::npos) << form << " in " << run.err;
  }
}

TEST_F(PvrhostProgram, JsonMistakesPrintOneErrorObject) {
  struct Case {
    std::vector<std::string> arguments;
    // Expected twice by expectJsonError: as the exit code and as the "code" member of the printed
    // error.
    int code;
    // The start of the error's "message" member, which lacks the "pvrhost: " that opens the
    // plain-text errors. It is a std::string because one row is put together from the scratch path
    // at run time.
    std::string message;
  } cases[] = {{{"--json", "bogus"}, 2, "unknown subcommand bogus (see pvrhost --help)"},
               {{"guide", "id:abc", "--json"}, 2, "'id:abc' is no channel"},
               {{"--json", "--addon", (scratch / "absent.so").string(), "channels"},
                1,
                "cannot load " + (scratch / "absent.so").string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectJsonError(pvrhost(c.arguments), c.code, c.message);
  }
}

TEST_F(PvrhostProgram, VersionNamesPvrhostEvenWithoutTheAddon) {
  const std::string absent = (scratch / "absent" / "pvr.nimbrel.so").string();
  // The same kind of missing add-on makes "status" exit with 1 in MissingFilesAreNamed; here it is
  // reported on standard output as part of a successful answer.
  const ProgramRun run = pvrhost({"--addon", absent, "--version"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The newline closes the version, so a longer one that merely begins with PVRHOST_VERSION does
  // not match.
  EXPECT_EQ(run.out.rfind(std::string("pvrhost ") + PVRHOST_VERSION + "\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("add-on: not loaded: cannot load " + absent), std::string::npos)
      << run.out;
}

TEST_F(PvrhostProgram, MissingFilesAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    // Must follow "pvrhost: " directly, unlike the mistakes above, where the text may stand
    // anywhere in the line. In the last row the parent, "absent", is missing as well, and the
    // message has to name both directories.
    std::string named;
  } cases[] = {{{"--addon", (scratch / "absent" / "pvr.nimbrel.so").string(), "status"},
                "cannot load " + (scratch / "absent" / "pvr.nimbrel.so").string()},
               {{"--host-dir", (scratch / "nohost").string(), "channels"},
                "cannot load " + (scratch / "nohost" / "library.xbmc.addon").string()},
               {{"--user-dir", (scratch / "absent" / "userdata").string(), "status"},
                "cannot create the user directory " + (scratch / "absent" / "userdata").string() +
                    ": its parent " + (scratch / "absent").string() + " does not exist"}};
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
