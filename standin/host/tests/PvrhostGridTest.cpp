// The guide grid drawn from what the built add-on hands over for a line-up with UTF-8 names,
// at a fixed time and width, and pvrhost grid as a person runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Grid.h"
#include "HostedAddonFixture.h"
#include "ProgramRun.h"
#include "TerminalText.h"
#include "TestPaths.h"
#include "TimeText.h"

namespace standin::test {
namespace {

const std::filesystem::path utf8LineUp = std::filesystem::path(HostTestDataDir()) / "utf8-lineup";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The terminal column at which `needle` starts in `line`, or -1.
long columnOf(const std::string& line, const std::string& needle) {
  const size_t at = line.find(needle);
  return at == std::string::npos ? -1
                                 : static_cast<long>(pvrhost::displayWidth(line.substr(0, at)));
}

std::string withoutEscapes(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      i = text.find('m', i);
    } else {
      plain += text[i];
    }
  }
  return plain;
}

class GuideGrid : public HostedAddonFixture {
 protected:
  void SetUp() override {
    startWith(utf8LineUp);
    lineUp = pvrhost::loadLineUp(*addon);
    // Tomorrow's evening: the data's timer waits then, whatever the time the test runs at.
    // Tomorrow is the next calendar day, which may have 23 or 25 hours: noon today and a day on.
    const time_t tomorrow = pvrhost::localTimeOfDay(std::time(nullptr), 12, 0) + 24 * 3600;
    window = {pvrhost::localTimeOfDay(tomorrow, 20, 0), pvrhost::localTimeOfDay(tomorrow, 23, 0)};
    now = pvrhost::localTimeOfDay(tomorrow, 20, 40);
  }

  pvrhost::LineUp lineUp;
  pvrhost::GuideWindow window{};
  time_t now = 0;
};

// Three hours across 120 columns: 40 a hour, 10 a quarter. The names take 18 columns ("Ελληνική
// Τηλεόραση"), so the time starts at column 21 after number, name and spaces.
constexpr size_t labelColumns = 21;
constexpr size_t width = labelColumns + 120 + 1;

TEST_F(GuideGrid, ProgrammesStandAtTheirColumnsBesideAlignedUtf8Names) {
  const pvrhost::GuideGrid grid =
      pvrhost::loadGuideGrid(*addon, window, pvrhost::channelsOfGroup(lineUp, ""), now);
  const std::vector<std::string> lines = linesOf(pvrhost::renderGrid(grid, width, false));
  ASSERT_EQ(lines.size(), 8u) << pvrhost::renderGrid(grid, width, false);
  EXPECT_EQ(lines[0], "Guide " + pvrhost::localSpan(window.from, window.to, true) + ", now " +
                          pvrhost::localDateTime(now));

  struct Row {
    const char* label;
    std::vector<std::pair<const char*, long>> boxes;  // text and its column in the time
  } rows[] = {
      // A title cut to fit its box ends in "…".
      {"1 News One           ", {{"<Evening… ", 0}, {"|○ Late Film", 10}, {"|Night Talk", 80}}},
      {"2 Télé Zürich        ", {{"<Tagesschau Zürich", 0}, {"|Krimi: Über den Dächern", 40}}},
      {"3 東京テレビ         ", {{"|ニュース", 0}, {"|東京ドラマ", 60}}},
      {"4 Ελληνική Τηλεόραση ", {{"<Νυχτερινή ζώνη", 0}, {"|Ειδήσεις", 20}, {"|Ταινία", 100}}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string& line = lines[3 + i];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind(rows[i].label, 0), 0u);
    EXPECT_EQ(pvrhost::displayWidth(line), width);
    for (const auto& [text, column] : rows[i].boxes) {
      EXPECT_EQ(columnOf(line, text), static_cast<long>(labelColumns) + column) << text;
    }
  }
  // Rows end with the edge of their last box: ">" for a programme that goes on after 23:00.
  EXPECT_EQ(lines[3].substr(lines[3].size() - 1), ">");
  EXPECT_EQ(lines[4].substr(lines[4].size() - 1), "|");

  EXPECT_EQ(columnOf(lines[1], "21:00"), static_cast<long>(labelColumns) + 40);
  EXPECT_EQ(columnOf(lines[1], "22:00"), static_cast<long>(labelColumns) + 80);
  // 20:40 is two thirds into the first hour: column 26.
  EXPECT_EQ(columnOf(lines[2], "▼"), static_cast<long>(labelColumns) + 26);
  EXPECT_EQ(lines[7], "○ scheduled  ● recording  ▼ now");
}

TEST_F(GuideGrid, AWindowOutsideTheGuideSaysWhereItsProgrammesAre) {
  const pvrhost::GuideGrid inside =
      pvrhost::loadGuideGrid(*addon, window, pvrhost::channelsOfGroup(lineUp, ""), now);
  ASSERT_TRUE(inside.span.from && inside.span.to);
  EXPECT_EQ(pvrhost::renderGrid(inside, width, false).find("No programmes"), std::string::npos);
  const time_t yearBack = window.from - 365 * 24 * 3600;
  const pvrhost::GuideGrid outside = pvrhost::loadGuideGrid(
      *addon, {yearBack, yearBack + 3 * 3600}, pvrhost::channelsOfGroup(lineUp, ""), now);
  EXPECT_NE(pvrhost::renderGrid(outside, width, false)
                .find("No programmes in this window: the guide's programmes run from " +
                      pvrhost::localDateTime(*inside.span.from) + " to " +
                      pvrhost::localDateTime(*inside.span.to) + ".\n"),
            std::string::npos)
      << pvrhost::renderGrid(outside, width, false);
}

TEST_F(GuideGrid, TimerMarksFollowTheTimersState) {
  pvrhost::GuideGrid grid =
      pvrhost::loadGuideGrid(*addon, window, pvrhost::channelsOfGroup(lineUp, ""), now);
  ASSERT_EQ(grid.timers.size(), 1u);
  const std::string scheduled = pvrhost::renderGrid(grid, width, false);
  EXPECT_NE(scheduled.find("|○ Late Film"), std::string::npos) << scheduled;
  EXPECT_EQ(scheduled.find("|● "), std::string::npos) << scheduled;

  const struct {
    int state;
    const char* shown;
  } cases[] = {{PVR_TIMER_STATE_RECORDING, "|● Late Film"},
               {PVR_TIMER_STATE_CANCELLED, "|Late Film"},
               {PVR_TIMER_STATE_COMPLETED, "|Late Film"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    grid.timers.front().state = static_cast<PVR_TIMER_STATE>(c.state);
    EXPECT_NE(pvrhost::renderGrid(grid, width, false).find(c.shown), std::string::npos);
  }
}

TEST_F(GuideGrid, ColourChangesNoColumn) {
  const pvrhost::GuideGrid grid =
      pvrhost::loadGuideGrid(*addon, window, pvrhost::channelsOfGroup(lineUp, ""), now);
  const std::string coloured = pvrhost::renderGrid(grid, width, true);
  EXPECT_NE(coloured.find("\x1b[7m"), std::string::npos);  // the current time's column
  EXPECT_EQ(withoutEscapes(coloured), pvrhost::renderGrid(grid, width, false));
}

TEST_F(GuideGrid, GroupsChooseTheRows) {
  const struct {
    const char* group;
    std::vector<unsigned int> channels;
  } cases[] = {{"", {101, 102, 103, 104}},
               {"Welt", {102, 103}},
               {"News", {101, 104}},
               {"news", {101, 104}},  // a group is named in any letter case
               {"WELT", {102, 103}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    std::vector<unsigned int> shown;
    for (const pvrhost::GuideRow& row :
         pvrhost::loadGuideGrid(*addon, window, pvrhost::channelsOfGroup(lineUp, c.group), now)
             .rows) {
      shown.push_back(row.channel.iUniqueId);
    }
    EXPECT_EQ(shown, c.channels);
  }
  try {
    pvrhost::channelsOfGroup(lineUp, "Sport");
    ADD_FAILURE() << "a group that is not there was found";
  } catch (const pvrhost::CommandError& error) {
    EXPECT_STREQ(error.what(),
                 "No channel group is called \u201cSport\u201d; the groups are News and Welt.");
  }
}

// Two programmes on channel 1, "Parliament Live" from 20:00 to 21:00 and "Midday Summary" from
// 21:00 to 22:00, and a timer: the timer marks the programme whose title it bears, else the one
// it shares half of its own time or of the programme's with.
// The host asks the add-on for the guide around the time its clock gives, and that time marks
// its attempts: a clock ten days back asks for a window that ends before the sample's guide
// begins.
class HostedAddonClock : public HostedAddonFixture {};

TEST_F(HostedAddonClock, TheGuideWindowAndTheAttemptsFollowTheClockGiven) {
  const time_t tenDaysBack = std::time(nullptr) - 10 * 24 * 3600;
  startWith(utf8LineUp, [tenDaysBack] { return tenDaysBack; });
  EXPECT_EQ(addon->lastAttempt(), tenDaysBack);
  const pvrhost::LineUp lineUp = pvrhost::loadLineUp(*addon);
  ASSERT_FALSE(lineUp.channels.empty());
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    SCOPED_TRACE(channel.iUniqueId);
    EXPECT_TRUE(addon->heldGuide(channel).empty());
  }
  const pvrhost::GuideGrid grid =
      pvrhost::loadGuideGrid(*addon, pvrhost::gridWindow(std::nullopt, 3, std::time(nullptr)),
                             pvrhost::channelsOfGroup(lineUp, ""), std::time(nullptr));
  EXPECT_TRUE(std::all_of(grid.rows.begin(), grid.rows.end(),
                          [](const pvrhost::GuideRow& row) { return row.programmes.empty(); }));
}

TEST(TimersOfProgrammes, TheTimersTitleFirstThenHalfOfEitherSpan) {
  std::vector<standin::EpgTag> programmes(2);
  programmes[0].startTime = 72000;
  programmes[0].endTime = 75600;
  programmes[0].title = "Parliament Live";
  programmes[1].startTime = 75600;
  programmes[1].endTime = 79200;
  programmes[1].title = "Midday Summary";
  const struct {
    const char* name;
    const char* title;
    int channel;
    time_t start;
    time_t end;
    int state;
    int marked;  // the programme marked, -1 for none
  } cases[] = {
      {"exactly the programme", "", 1, 72000, 75600, PVR_TIMER_STATE_SCHEDULED, 0},
      {"with margins", "", 1, 71700, 76200, PVR_TIMER_STATE_SCHEDULED, 0},
      {"the next programme with its margin", "", 1, 75300, 79200, PVR_TIMER_STATE_SCHEDULED, 1},
      {"a short part of it", "", 1, 73000, 73600, PVR_TIMER_STATE_RECORDING, 0},
      {"another channel", "", 2, 72000, 75600, PVR_TIMER_STATE_SCHEDULED, -1},
      {"cancelled", "", 1, 72000, 75600, PVR_TIMER_STATE_CANCELLED, -1},
      {"just before", "", 1, 68400, 72000, PVR_TIMER_STATE_SCHEDULED, -1},
      {"its title, though it shares more with the next", "Parliament Live", 1, 74000, 79200,
       PVR_TIMER_STATE_RECORDING, 0},
      {"its title, but no time shared", "Parliament Live", 1, 79200, 82800,
       PVR_TIMER_STATE_SCHEDULED, -1},
      {"a title of neither", "Late Debate", 1, 74000, 79200, PVR_TIMER_STATE_SCHEDULED, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PVR_TIMER timer{};
    std::snprintf(timer.strTitle, sizeof timer.strTitle, "%s", c.title);
    timer.iClientChannelUid = c.channel;
    timer.startTime = c.start;
    timer.endTime = c.end;
    timer.state = static_cast<PVR_TIMER_STATE>(c.state);
    const std::vector<PVR_TIMER> timers = {timer};
    const std::vector<const PVR_TIMER*> marks = pvrhost::timersOfProgrammes(timers, 1, programmes);
    ASSERT_EQ(marks.size(), programmes.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i] != nullptr, static_cast<int>(i) == c.marked) << programmes[i].title;
    }
  }
}

// Two timers on one programme: the one with its title shows, whichever shares more time.
TEST(TimersOfProgrammes, AProgrammeShowsTheTimerWithItsTitle) {
  std::vector<standin::EpgTag> programmes(1);
  programmes[0].startTime = 72000;
  programmes[0].endTime = 75600;
  programmes[0].title = "Parliament Live";
  std::vector<PVR_TIMER> timers(2);
  for (PVR_TIMER& timer : timers) {
    timer.iClientChannelUid = 1;
    timer.state = PVR_TIMER_STATE_SCHEDULED;
  }
  std::snprintf(timers[0].strTitle, sizeof timers[0].strTitle, "%s", "Something Else");
  timers[0].startTime = 72000;
  timers[0].endTime = 75600;
  std::snprintf(timers[1].strTitle, sizeof timers[1].strTitle, "%s", "Parliament Live");
  timers[1].startTime = 74000;
  timers[1].endTime = 75600;
  EXPECT_EQ(pvrhost::timersOfProgrammes(timers, 1, programmes).front(), &timers[1]);
}

TEST(ColourWanted, OnlyOnATerminalWithoutNoColor) {
  const struct {
    bool terminal;
    const char* noColor;
    bool wanted;
  } cases[] = {{true, nullptr, true},
               {true, "", true},
               {true, "1", false},
               {false, nullptr, false},
               {false, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminal) + " " + (c.noColor ? c.noColor : "(unset)"));
    EXPECT_EQ(pvrhost::colourWanted(c.terminal, c.noColor), c.wanted);
  }
}

TEST(PvrhostGrid, PlainTextWhenTheOutputIsNoTerminal) {
  unsetenv("COLUMNS");  // the width of a program whose output is no terminal
  const ScratchDirectory scratch("pvrhost-grid");
  const StandInServerProcess server(StandInServerExecutable(), utf8LineUp, scratch.path());
  const ProgramRun run =
      runProgram(PvrhostExecutable(),
                 {"--user-dir", (scratch.path() / "userdata").string(), "--server", server.url(),
                  "grid", "--from", "20:00", "--hours", "2", "--group", "Welt"},
                 scratch.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[3].rfind("2 Télé Zürich", 0), 0u) << run.out;
  EXPECT_EQ(lines[4].rfind("3 東京テレビ", 0), 0u) << run.out;
  // Not a terminal and no COLUMNS: 80 columns.
  EXPECT_EQ(pvrhost::displayWidth(lines[3]), 80u);
}

}  // namespace
}  // namespace standin::test
