// How the stand-in programs read their options from rows and list them in their help.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/common/OptionRows.h"

namespace standin {
namespace {

// The tests below pick entries by position (rows[0], rows[1], rows[2]), so a new row belongs at
// the end. A null second field marks an option that takes no value; the last field, where given,
// is a second spelling of the same option.
const std::vector<OptionRow> rows = {{"--data", "DIR", "data directory"},
                                     {"--truncate", nullptr, "send half"},
                                     {"--help", nullptr, "show this text", nullptr, "-h"}};

// A value after "=" runs to the end of the argument, so "--data=/tmp/q=2" gives "/tmp/q=2": only
// the first "=" divides. An option that needs a value takes the next argument whatever it looks
// like, even "--truncate".
TEST(OptionRows, ValuesFollowAnEqualsSignOrStandAsTheNextArgument) {
  struct Case {
    std::vector<std::string> arguments;
    const char* row;
    const char* name;
    const char* value;
    size_t next;  // where reading goes on
  } cases[] = {{{"--data", "/tmp/q"}, "--data", "--data", "/tmp/q", 1},
               {{"--data=/tmp/q=2"}, "--data", "--data", "/tmp/q=2", 0},
               {{"--data="}, "--data", "--data", "", 0},
               {{"--data", "--truncate"}, "--data", "--data", "--truncate", 1},
               {{"--truncate", "x"}, "--truncate", "--truncate", "", 0},
               {{"-h"}, "--help", "-h", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // readOption moves this index only when it uses up a second argument: {"--data", "/tmp/q"}
    // leaves it at 1, on the value, while {"--truncate", "x"} leaves it at 0 because "x" was not
    // taken.
    size_t at = 0;
    const GivenOption given = readOption(rows, c.arguments, at);
    // The row tells which option was meant and the name how it was typed, so "-h" yields the
    // "--help" row with the name "-h".
    EXPECT_STREQ(given.row->name, c.row);
    EXPECT_EQ(given.name, c.name);
    EXPECT_EQ(given.value, c.value);
    EXPECT_EQ(at, c.next);
  }
}

TEST(OptionRows, MistakesNameTheOptionAsGiven) {
  struct Case {
    std::vector<std::string> arguments;
    OptionError::Kind kind;
    const char* name;
    const char* message;
  } cases[] = {{{"--nope"}, OptionError::Kind::unknown, "--nope", "unknown option '--nope'"},
               {{"--nope=1"}, OptionError::Kind::unknown, "--nope", "unknown option '--nope'"},
               {{"-x"}, OptionError::Kind::unknown, "-x", "unknown option '-x'"},
               // Only a long option carries a value after "=".
               {{"-h=1"}, OptionError::Kind::unknown, "-h=1", "unknown option '-h=1'"},
               {{"--data"}, OptionError::Kind::needsValue, "--data", "--data needs a value"},
               {{"--truncate=yes"},
                OptionError::Kind::takesNoValue,
                "--truncate",
                "--truncate takes no value"},
               {{"--help=1"}, OptionError::Kind::takesNoValue, "--help", "--help takes no value"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    size_t at = 0;
    try {
      readOption(rows, c.arguments, at);
      // Reached only when readOption returns instead of throwing; without it a mistake that goes
      // unnoticed would pass the test.
      ADD_FAILURE() << "read";
    } catch (const OptionError& error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.name, c.name);
      // The argument is the quotation mark put around an unknown option; the messages about values
      // show the name without it.
      EXPECT_EQ(error.message("'"), c.message);
    }
  }
  // A lone "-" counts as an ordinary argument, while "--" already counts as an option.
  EXPECT_FALSE(isOption("-"));
  EXPECT_FALSE(isOption("data"));
  EXPECT_TRUE(isOption("--"));
}

TEST(OptionRows, HelpListsEachRowWithItsMeaningInOneColumn) {
  const OptionRow wrapped{"--guide-shift", "HOURS",
                          "publish the guide off\nwhile the recorder runs"};
  const std::vector<const OptionRow*> listed = {&rows[0], &rows[2], &wrapped};
  // The left column is as wide as its longest entry but at least 12, with a gap of 2 after it.
  // "--guide-shift HOURS" has 19 characters, so with the indent of 2 the meanings start after 23,
  // and so does the continuation of a wrapped one.
  EXPECT_EQ(optionsHelp(listed, 12, 2),
            "  --data DIR           data directory\n"
            "  --help, -h           show this text\n"
            "  --guide-shift HOURS  publish the guide off\n"
            "                       while the recorder runs\n");
  // Here the minimum decides: both entries have 10 characters and are padded to 12, so with the
  // indent and a gap of 1 the meanings start after 15.
  EXPECT_EQ(optionsHelp({&rows[0], &rows[1]}, 12, 1),
            "  --data DIR   data directory\n"
            "  --truncate   send half\n");
}

}  // namespace
}  // namespace standin
