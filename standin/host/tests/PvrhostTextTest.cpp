// How pvrhost reads times from its command line and writes its JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Commands.h"
#include "Grid.h"
#include "Json.h"
#include "PvrTexts.h"
#include "TerminalText.h"
#include "TextTable.h"
#include "TimeText.h"

namespace pvrhost {
namespace {

// Central European time, written out so that no time zone database is needed; summer time
// starts on 2024-03-31 at 02:00.
class CentralEuropeanTime : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid afterwards.
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    // Keeps a TZ that was not set apart from one set to an empty text; TearDown has to restore the
    // two differently.
    hadZone_ = previous != nullptr;
    previousZone_ = hadZone_ ? previous : "";
    // In this POSIX notation the offset counts westwards, so -1 means one hour ahead of UTC.
    // M3.5.0 is the last Sunday of March, at 02:00 by default, and M10.5.0/3 the last Sunday of
    // October at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the changed TZ now; not every local time function is bound to
    // read the variable again by itself.
    tzset();
  }
  // The environment belongs to the whole process, so without this the tests that run later would
  // keep Central European time.
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", previousZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // 2024-03-30 12:00 local time, the day before summer time starts.
  const time_t now = 1711796400;

 private:
  bool hadZone_ = false;
  std::string previousZone_;
};

TEST_F(CentralEuropeanTime, CommandLineTimesAreReadAsLocalTime) {
  struct Case {
    const char* text;
    time_t expected;
  } cases[] = {{"now", now},
               {"@1700000000", 1700000000},
               {"18:00", 1711818000},
               {"24:00", 1711839600},
               {"00:00", 1711753200},
               {"2024-03-31 03:30", 1711848600},
               {"2024-03-31T03:30:15", 1711848615},
               {"2024-03-30 18:00", 1711818000},
               {"2024-03-31", 1711839600},
               {"2024-02-29 12:00", 1709204400},
               // Relative to now; a day ahead keeps the clock time across the switch to summer
               // time, so it is 23 hours on.
               {"today 18:00", 1711818000},
               {"tomorrow", 1711839600},
               {"tomorrow 20:00", 1711908000},
               {"yesterday", 1711666800},
               {"+1d", 1711879200},
               {"+1d 20:00", 1711908000},
               {"-1d 12:00", now - 86400},
               {"+0d", now},
               {"+2h", now + 7200},
               {"-30m", now - 1800},
               // As the stand-in server's sample writes them.
               {"now+30m", now + 1800},
               {"now-2h", now - 7200},
               {"+1d 9:05", 1711868700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<time_t> parsed = parseLocalTime(c.text, now);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST_F(CentralEuropeanTime, TextsThatAreNoTimeAreRefused) {
  for (const char* text :
       {"", "tomorrow 25:00", "tomorrow ",
        // A clock time is one or two digits, a colon and two digits.
        "tomorrow 9:5", "tomorrow +9:05", "tomorrow  9:05", "9:5", "+9:05", "@ 5", "@+-5",
        "Tomorrow", "+d", "+1x", "1d", "+1h 20:00", "+1d20:00", "25:00", "18:60", "24:01", "18:00 ",
        "18", "@", "@12x", "2024-13-01 10:00", "2024-03-31 10:00:", "2024-03-31 10:00:75",
        "2024-03-31_10:00", "2026-02-30 10:00", "2023-02-29 10:00", "2024-04-31T10:00",
        "2024-03-00 10:00", "2024-03-31 ", "2024-03-32", "2024-03-31 10", "2024-03-31T"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseLocalTime(text, now).has_value());
  }
}

TEST_F(CentralEuropeanTime, TimesThatTheHostCannotHoldAreNamedAsSuch) {
  // Past any time_t, and for a 32-bit host past January 2038: the form is right, the time is
  // not there to be had.
  std::vector<std::string> texts = {"@99999999999999999999", "+99999999d"};
  if (sizeof(time_t) < 8) {
    texts.insert(texts.end(), {"2038-01-20", "2038-01-19 12:00", "@2147483648", "+9000d"});
  } else {
    EXPECT_EQ(parseLocalTime("2038-01-20", now), 2147554800);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    try {
      parseLocalTime(text, now);
      ADD_FAILURE() << "read as a time";
    } catch (const TimeOutOfRange& error) {
      EXPECT_EQ(std::string(error.what())
                    .rfind("'" + text + "' is past the times this " +
                               std::to_string(sizeof(time_t) * 8) + "-bit pvrhost can hold (up to ",
                           0),
                0u)
          << error.what();
    }
  }
}

TEST(PvrTexts, FailuresAreSaidInTheUsersWords) {
  EXPECT_EQ(
      failureWords("record \u201cNews\u201d", "Unable to add records 'http://x/'",
                   "ERROR: end 03012027_053000 has passed already"),
      "The server refused to record \u201cNews\u201d: end 03012027_053000 has passed already.");
  // A reply that is no refusal gives no reason; one that ends a sentence gets no second stop.
  EXPECT_EQ(failureWords("delete the timer \u201cNews\u201d", "Unable to delete records 'x'", "OK"),
            "Could not delete the timer \u201cNews\u201d: the add-on reported an error.");
  EXPECT_EQ(failureWords("record \u201cNews\u201d", "", "ERROR: no such channel."),
            "The server refused to record \u201cNews\u201d: no such channel.");
  EXPECT_EQ(failureWords("load the timers", "cannot fetch http://x/records: Couldn't connect", ""),
            "Could not load the timers: the server did not answer.");
  EXPECT_EQ(failureWords("load the timers", "cannot fetch http://x/records: HTTP status 500", ""),
            "Could not load the timers: the server answered with an error.");
  EXPECT_EQ(failureWords("load the recordings", "Unable parse records XML: expected =", ""),
            "Could not load the recordings: the server's answer could not be read.");
  EXPECT_EQ(loggedErrorWords({"Unable parse EPG XML: expected =", "cannot fetch http://x/"}),
            "The add-on reported that the server's answer could not be read (and 1 more errors).");
}

TEST(Minutes, LengthsRoundToTheNearestMinuteAHalfUp) {
  const std::pair<long long, long long> cases[] = {{0, 0},      {29, 0},     {30, 1},
                                                   {89, 1},     {90, 2},     {9569, 159},
                                                   {9570, 160}, {9599, 160}, {9600, 160}};
  for (const auto& [seconds, minutes] : cases) {
    EXPECT_EQ(minutesOf(seconds), minutes) << seconds;
  }
}

TEST_F(CentralEuropeanTime, SpansShowClockTimesWithinADayAndDatesBeyond) {
  const time_t evening = 1711818000;  // 2024-03-30 18:00
  EXPECT_EQ(localSpan(evening, evening + 5400), "18:00-19:30");
  // The third argument puts the date in front even of a short span, once and not at both ends.
  EXPECT_EQ(localSpan(evening, evening + 5400, true), "2024-03-30 18:00-19:30");
  // Across midnight, and across the switch to summer time.
  EXPECT_EQ(localSpan(evening, evening + 12 * 3600), "18:00-07:00");
  // The length decides, not the calendar day: the 12 hours above cross midnight and still show
  // clock times alone, while 30 hours would be ambiguous without dates. Both ends read an hour
  // later than plain addition gives, because of the hour skipped in between.
  EXPECT_EQ(localSpan(evening, evening + 30 * 3600), "2024-03-30 18:00 to 2024-04-01 01:00");
}

TEST_F(CentralEuropeanTime, JsonTimesCarryTheirUtcOffset) {
  EXPECT_EQ(isoDateTime(1711818000), "2024-03-30T18:00:00+01:00");
  // The same zone gives +01:00 before the switch and +02:00 after it, so the offset has to come
  // from the moment written and not from the current one.
  EXPECT_EQ(isoDateTime(1711848615), "2024-03-31T03:30:15+02:00");
}

TEST_F(CentralEuropeanTime, DefaultGuideWindowIsTodaysEvening) {
  // From noon the window is that day's 18:00 to 24:00, six hours or 21600 seconds; its end is the
  // midnight that starts the next day.
  const GuideWindow evening = eveningOf(now);
  EXPECT_EQ(evening.from, 1711818000);
  EXPECT_EQ(evening.to, 1711839600);
}

TEST_F(CentralEuropeanTime, GridWindowStartsAtTheHalfHourThatHoldsNow) {
  // The autumn night of 2024 passes 02:00-02:59 twice: first in summer time (00:00-00:59 UTC),
  // then in winter time (01:00-01:59 UTC). The window starts in the pass that holds now.
  struct Case {
    const char* moment;
    time_t now;
    time_t from;
  } cases[] = {{"2024-10-27 02:10 CEST", 1729987800, 1729987200},
               {"2024-10-27 02:40 CEST", 1729989600, 1729989000},
               {"2024-10-27 02:10 CET", 1729991400, 1729990800},
               {"2024-10-27 02:45 CET", 1729993500, 1729992600},
               {"2024-03-31 03:10 CEST", 1711847400, 1711846800},
               {"2024-03-30 12:45 CET", 1711799100, 1711798200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const GuideWindow window = gridWindow(std::nullopt, 3, c.now);
    EXPECT_EQ(window.from, c.from);
    EXPECT_EQ(window.to, c.from + 3 * 3600);
    // The hour marks start at the hour of the same pass.
    EXPECT_EQ(localStartOf(c.now, 60), c.now - (c.now % 3600));
  }
}

TEST(Json, WritesNestedValuesWithEscapedText) {
  Json document = Json::object()
                      .set("title", "News \"at\" Six\n\t\x01")
                      .set("start", 1711818000LL)
                      .set("radio", false)
                      .set("missing", Json())
                      .set("empty", Json::array())
                      .set("tags", Json::array().push("a\\b").push(Json::object().set("n", -3)));
  EXPECT_EQ(document.dump(),
            "{\n"
            "  \"title\": \"News \\\"at\\\" Six\\n\\t\\u0001\",\n"
            "  \"start\": 1711818000,\n"
            "  \"radio\": false,\n"
            "  \"missing\": null,\n"
            "  \"empty\": [],\n"
            "  \"tags\": [\n"
            "    \"a\\\\b\",\n"
            "    {\n"
            "      \"n\": -3\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // The cast makes the argument a C string that is null; it is written as null and not as an empty
  // text.
  EXPECT_EQ(Json(static_cast<const char*>(nullptr)).dump(), "null\n");
}

TEST(Json, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  // The three UTF-8 bytes of U+FFFD.
  const std::string replacement = "\xef\xbf\xbd";
  // Each invalid byte gets its own replacement, not each broken sequence: the surrogate's three
  // bytes give three. Where a "b" follows "\xff", the literal is split in two, because a hex
  // escape would otherwise take the "b" as one more digit.
  struct Case {
    const char* text;
    std::string written;
  } cases[] = {
      {"T\u00e9l\u00e9 \u6771\u4eac \U0001f4fa", "T\u00e9l\u00e9 \u6771\u4eac \U0001f4fa"},
      {"a\xff"
       "b",
       "a" + replacement + "b"},
      {"\xc0\x80", replacement + replacement},                    // an overlong NUL
      {"\xed\xa0\x80", replacement + replacement + replacement},  // a surrogate
      {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},  // past U+10FFFF
      {"\xe6\x9d", replacement + replacement},  // a cut-off character
      {"\x80 ", replacement + " "},             // a stray continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Json(c.text).dump(), "\"" + c.written + "\"\n");
  }
}

TEST(TextTable, ColumnsAlignInTerminalColumnsAndRowsFitTheWidth) {
  // The flag marks the column that may shrink, here the name. At 30 columns it gets 10, and the
  // longest row would need 2 + 3 + 2 + 10 + 2 + 12 = 31, so the link of 123 loses its end while
  // the shorter links still fit.
  TextTable table({{TextTable::Align::Right, false},
                   {TextTable::Align::Left, true},
                   {TextTable::Align::Left, false}});
  // A line added this way stands without the rows' indent of two spaces.
  table.addLine("News");
  table.add({"1", "T\u00e9l\u00e9 Z\u00fcrich", "http://a/1"});
  table.add({"12", "\u6771\u4eac\u30c6\u30ec\u30d3", "http://a/12"});
  table.add({"123", "A channel with a long name", "http://a/123"});
  EXPECT_EQ(table.render(),
            "News\n"
            "    1  T\u00e9l\u00e9 Z\u00fcrich                 http://a/1\n"
            "   12  \u6771\u4eac\u30c6\u30ec\u30d3                  http://a/12\n"
            "  123  A channel with a long name  http://a/123\n");
  // Narrower: the name column gives up width first, down to a third of it; then the line's
  // end is cut, with one "…" wherever something is missing.
  EXPECT_EQ(table.render(30),
            "News\n"
            "    1  T\u00e9l\u00e9 Z\u00fcri\u2026  http://a/1\n"
            "   12  \u6771\u4eac\u30c6\u30ec\u30d3  http://a/12\n"
            "  123  A channel\u2026  http://a/1\u2026\n");
  // Nothing of the links is left at this width, yet each row ends in a single "…" although both
  // its name and its link are cut.
  EXPECT_EQ(table.render(14),
            "News\n"
            "    1  T\u00e9l\u00e9\u2026\n"
            "   12  \u6771\u4eac\u2026\n"
            "  123  A cha\u2026\n");
}

TEST(TerminalText, WidthsCountTheColumnsATerminalShows) {
  // Width is neither bytes nor code points: the five Japanese characters take two columns each,
  // "e" with a combining accent takes one, and an invalid byte takes one, like the replacement
  // character that stands for it.
  struct Case {
    const char* text;
    size_t width;
  } cases[] = {
      {"News One", 8},
      {"T\u00e9l\u00e9 Z\u00fcrich", 11},
      {"\u6771\u4eac\u30c6\u30ec\u30d3", 10},
      {"e\u0301", 1},
      {"\xff\xfe", 2},
      {"", 0},
      {"\xe6\x9d", 2},  // a cut-off three-byte sequence: two invalid bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(displayWidth(c.text), c.width);
    // Padding counts columns as well, so the Japanese name of width 10 gets two spaces. max says
    // that a text wider than asked for would be left whole.
    EXPECT_EQ(displayWidth(padded(c.text, 12)), std::max<size_t>(c.width, 12));
  }
}

TEST(TerminalText, CutsNeverSplitACharacter) {
  const std::string tokyo = "\u6771\u4eac\u30c6\u30ec\u30d3";  // five wide characters
  // Two characters fill four columns and a third would need six, so the result is one column
  // narrower than asked for. A caller that needs the exact width has to pad it.
  EXPECT_EQ(cutToWidth(tokyo, 5), "\u6771\u4eac");
  EXPECT_EQ(cutToWidth(tokyo, 4), "\u6771\u4eac");
  EXPECT_EQ(cutToWidth("T\u00e9l\u00e9", 2), "T\u00e9");
  EXPECT_EQ(cutToWidth("News", 10), "News");
  EXPECT_EQ(rightAligned("12", 4), "  12");
  EXPECT_EQ(rightAligned("\u6771\u4eac", 6), "  \u6771\u4eac");
}

TEST(TerminalText, ControlCharactersAreShownAsTheirPictures) {
  // Codes below 0x20 map to U+2400 plus the code, so 0x1b becomes U+241B, and 0x7f becomes U+2421.
  // Only the control character is replaced; the "[2J" behind it remains as harmless plain text.
  // The texts are std::string because one of them holds a NUL, at which a C string would end.
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"News One", "News One"},
      {"T\u00e9l\u00e9 \u6771\u4eac", "T\u00e9l\u00e9 \u6771\u4eac"},
      {"\x1b]0;owned\x07", "\u241b]0;owned\u2407"},    // sets the terminal's title
      {"\x1b[2J", "\u241b[2J"},                        // clears the screen
      {"Title\r\nForged", "Title\u240d\u240aForged"},  // forges a line
      {std::string("a\0b", 3), "a\u2400b"},
      {"\x1f\x7f", "\u241f\u2421"},
      {"\xc2\x9b"
       "2J",
       "\ufffd2J"},  // CSI as a C1 control
      {"\x9b"
       "2J",
       "\ufffd2J"},  // CSI as a lone byte, no UTF-8
      {"\ufffd", "\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visibleText(c.text), c.shown);
  }
}

TEST(TextTable, CellsAndLinesShowControlCharacters) {
  TextTable table({{TextTable::Align::Left, false}, {TextTable::Align::Left, false}});
  // Both ways into the table are covered, the free line and the cell. A raw line break in a cell
  // would split its row in two.
  table.addLine("Group\x1b[2J");
  table.add({"a\r\nb", "c"});
  EXPECT_EQ(table.render(), "Group\u241b[2J\n  a\u240d\u240ab  c\n");
}

TEST(TerminalText, ColumnsComeFromTheEnvironmentFirst) {
  setenv("COLUMNS", "132", 1);
  EXPECT_EQ(terminalColumns(), 132u);
  // A value that is no number is passed over and does not count as zero; the argument then serves
  // as the width.
  setenv("COLUMNS", "wide", 1);
  EXPECT_EQ(terminalColumns(77), 77u);  // tests do not run on a terminal
  // Leaves no width behind for later tests in the same process.
  unsetenv("COLUMNS");
}

}  // namespace
}  // namespace pvrhost
