#include "Grid.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "RecordJson.h"
#include "TextTable.h"
#include "TerminalText.h"
#include "TimeText.h"

namespace pvrhost {

namespace {

const char* const scheduledMark = "○";
const char* const recordingMark = "●";
const char* const nowMark = "▼";

// ANSI styles of the grid's parts.
const char* const styleReset = "\x1b[0m";
const char* const styleOnNow = "\x1b[1m";
const char* const styleScheduled = "\x1b[33m";
const char* const styleRecording = "\x1b[1;31m";
const char* const styleNowColumn = "\x1b[7m";
const char* const styleFaint = "\x1b[2m";

// A timer in any other state, such as completed or cancelled, leaves its programme unmarked,
// though guideGridJson still lists it under "timers".
bool marksProgrammes(int state) {
  return state == PVR_TIMER_STATE_NEW || state == PVR_TIMER_STATE_SCHEDULED ||
         state == PVR_TIMER_STATE_RECORDING || state == PVR_TIMER_STATE_CONFLICT_OK ||
         state == PVR_TIMER_STATE_CONFLICT_NOK;
}

// A run of columns of one row, drawn in one style.
struct Segment {
  std::string text;  // exactly as many columns wide as the segment
  std::string style;
};

// Maps times of the window onto the columns 0 to `columns` of the time area.
class TimeScale {
 public:
  TimeScale(GuideWindow window, size_t columns) : window_(window), columns_(columns) {}
  size_t columnOf(time_t time) const {
    // Times outside the window land on its edges, so a programme that began earlier starts at
    // column 0. The window must not be empty, as its length is the divisor. With three hours on 54
    // columns, one hour in gives 3600 * 54 / 10800 = 18; fractions are dropped.
    const time_t clamped = std::clamp(time, window_.from, window_.to);
    // 64 bits: a week of seconds times a wide terminal overflows a 32-bit time_t.
    return static_cast<size_t>(static_cast<long long>(clamped - window_.from) *
                               static_cast<long long>(columns_) /
                               static_cast<long long>(window_.to - window_.from));
  }
  // The end is excluded, so the column of a time held here is below `columns`, which renderGrid
  // relies on when it cuts the tick line.
  bool holds(time_t time) const { return time >= window_.from && time < window_.to; }

 private:
  const GuideWindow window_;
  const size_t columns_;
};

// Writes `segments` with their styles; the column `highlighted` (counted from the first segment)
// gets the current time's style too, when `colour`.
std::string drawSegments(const std::vector<Segment>& segments, bool colour,
                         const std::optional<size_t>& highlighted) {
  std::string out;
  size_t column = 0;
  for (const Segment& segment : segments) {
    const size_t width = displayWidth(segment.text);
    if (!colour) {
      out += segment.text;
    } else if (highlighted && *highlighted >= column && *highlighted < column + width) {
      const std::string before = cutToWidth(segment.text, *highlighted - column);
      const std::string rest = segment.text.substr(before.size());
      std::string at = cutToWidth(rest, 1);
      if (at.empty()) {
        at = cutToWidth(rest, 2);  // a wide character stands across the column
      }
      const std::string after = rest.substr(at.size());
      out += segment.style + before + styleReset + segment.style + styleNowColumn + at +
             styleReset + segment.style + after + styleReset;
    } else if (segment.style.empty()) {
      out += segment.text;
    } else {
      out += segment.style + segment.text + styleReset;
    }
    column += width;
  }
  return out;
}

// The full hours of the window, local time.
std::vector<time_t> hoursIn(GuideWindow window) {
  time_t hour = localStartOf(window.from, 60);
  std::vector<time_t> hours;
  for (; hour <= window.to; hour += 3600) {
    if (hour >= window.from) {
      hours.push_back(hour);
    }
  }
  return hours;
}

std::vector<Segment> programmeSegments(const GuideGrid& grid, const GuideRow& row,
                                       const TimeScale& scale, size_t columns) {
  std::vector<Segment> segments;
  size_t cursor = 0;
  const std::vector<const PVR_TIMER*> recorders =
      timersOfProgrammes(grid.timers, row.channel.iUniqueId, row.programmes);
  for (size_t index = 0; index < row.programmes.size(); ++index) {
    const standin::EpgTag& programme = row.programmes[index];
    const time_t start = static_cast<time_t>(programme.startTime);
    const time_t end = static_cast<time_t>(programme.endTime);
    const size_t first = std::max(cursor, scale.columnOf(start));
    const size_t last = scale.columnOf(end);
    if (last <= first) {
      continue;  // too short for a column of its own
    }
    if (first > cursor) {
      segments.push_back({std::string(first - cursor, ' '), ""});
    }
    const PVR_TIMER* timer = recorders[index];
    const bool recording = timer != nullptr && timer->state == PVR_TIMER_STATE_RECORDING;
    std::string title = visibleText(programme.title);
    std::string style = start <= grid.now && grid.now < end ? styleOnNow : "";
    if (timer != nullptr) {
      title = std::string(recording ? recordingMark : scheduledMark) + " " + title;
      style += recording ? styleRecording : styleScheduled;
    }
    const size_t inside = last - first - 1;
    segments.push_back(
        {(start < grid.window.from ? "<" : "|") + padded(fittedToWidth(title, inside), inside),
         style});
    cursor = last;
  }
  if (cursor < columns) {
    segments.push_back({std::string(columns - cursor, ' '), ""});
  }
  const bool goesOn = !row.programmes.empty() &&
                      static_cast<time_t>(row.programmes.back().endTime) > grid.window.to;
  segments.push_back({cursor == columns ? (goesOn ? ">" : "|") : " ", ""});
  return segments;
}

}  // namespace

GuideWindow gridWindow(std::optional<time_t> from, int hours, time_t now) {
  time_t start = 0;
  if (from) {
    start = *from;
  } else {
    start = localStartOf(now, 30);
  }
  return {start, start + static_cast<time_t>(hours) * 3600};
}

GuideGrid loadGuideGrid(HostedAddon& addon, GuideWindow window, const GroupChannels& channels,
                        time_t now) {
  return guideGridOf(
      window, channels, now,
      [&addon](const PVR_CHANNEL& channel) -> const std::vector<standin::EpgTag>& {
        return addon.heldGuide(channel);
      },
      [&addon] { return addon.timers(); });
}

GuideGrid guideGridOf(
    GuideWindow window, const GroupChannels& channels, time_t now,
    const std::function<const std::vector<standin::EpgTag>&(const PVR_CHANNEL&)>& guideOf,
    const std::function<std::vector<PVR_TIMER>()>& timersOf) {
  GuideGrid grid{window, now, channels.group, {}, {}, {}, "", ""};
  for (const PVR_CHANNEL& channel : channels.channels) {
    const std::vector<standin::EpgTag>& held = guideOf(channel);
    grid.span = widened(grid.span, held);
    grid.rows.push_back({channel, programmesIn(held, window.from, window.to)});
  }
  try {
    grid.timers = timersOf();
  } catch (const CommandError& error) {
    // The guide does not depend on the timers: it is drawn without their marks.
    grid.timersProblem = error.what();
    grid.timersProblemDetail = error.detail;
  }
  return grid;
}

// Finds the timer to show on each programme of one channel. The result runs parallel to
// `programmes`, with null where no timer applies, and its pointers lead into `timers`, which must
// outlive it. A timer marks at most one programme, the one it fits best; if another timer fits
// that programme better, the loser is not moved elsewhere.
std::vector<const PVR_TIMER*> timersOfProgrammes(const std::vector<PVR_TIMER>& timers,
                                                 unsigned int channelUid,
                                                 const std::vector<standin::EpgTag>& programmes) {
  // How well a timer stands for a programme: its title first, then the time they share.
  struct Claim {
    const PVR_TIMER* timer = nullptr;
    bool titled = false;
    long long shared = 0;
    // A matching title outweighs any amount of shared time, and a claim without a timer loses to
    // every other. The comparisons are strict, so on a tie the earlier one stays.
    bool beats(const Claim& other) const {
      return other.timer == nullptr || titled > other.titled ||
             (titled == other.titled && shared > other.shared);
    }
  };
  std::vector<Claim> claims(programmes.size());
  for (const PVR_TIMER& timer : timers) {
    if (static_cast<unsigned int>(timer.iClientChannelUid) != channelUid ||
        !marksProgrammes(timer.state)) {
      continue;
    }
    const long long timerStart = static_cast<long long>(timer.startTime);
    const long long timerEnd = static_cast<long long>(timer.endTime);
    const std::string title = fieldText(timer.strTitle);
    std::optional<size_t> chosen;
    Claim best;
    for (size_t i = 0; i < programmes.size(); ++i) {
      const long long start = static_cast<long long>(programmes[i].startTime);
      const long long end = static_cast<long long>(programmes[i].endTime);
      // Zero when the two merely touch, negative when they lie apart.
      const long long shared = std::min(end, timerEnd) - std::max(start, timerStart);
      if (shared <= 0) {
        continue;
      }
      // Take a timer from 19:55 to 21:10. It shares 60 minutes with a programme from 20:00 to
      // 21:00, more than half of it. With the one from 21:00 to 22:00 it shares 10, less than half
      // of either, so only an equal title would count. Measuring against the timer's own length
      // too lets a 20-minute timer inside a three-hour film mark it.
      const Claim claim{&timer, !title.empty() && programmes[i].title == title, shared};
      // A timer's margins reach into the neighbours of its programme; half is more than margins.
      const bool records =
          claim.titled || 2 * shared >= end - start || 2 * shared >= timerEnd - timerStart;
      if (records && claim.beats(best)) {
        best = claim;
        chosen = i;
      }
    }
    // Up to here the timer's programmes competed with each other; now the timer competes with
    // those handled before it for the same programme.
    if (chosen && best.beats(claims[*chosen])) {
      claims[*chosen] = best;
    }
  }
  std::vector<const PVR_TIMER*> found;
  for (const Claim& claim : claims) {
    found.push_back(claim.timer);
  }
  return found;
}

Json guideGridJson(const GuideGrid& grid, const LineUp& lineUp) {
  Json rows = Json::array();
  for (const GuideRow& row : grid.rows) {
    Json programmes = Json::array();
    const std::vector<const PVR_TIMER*> recorders =
        timersOfProgrammes(grid.timers, row.channel.iUniqueId, row.programmes);
    for (size_t index = 0; index < row.programmes.size(); ++index) {
      const standin::EpgTag& programme = row.programmes[index];
      const PVR_TIMER* timer = recorders[index];
      programmes.push(
          programmeJson(programme).set("timer", timer ? timerJson(*timer, lineUp) : Json()));
    }
    rows.push(
        Json::object().set("channel", channelJson(row.channel)).set("programmes", programmes));
  }
  Json timers = Json::array();
  for (const PVR_TIMER& timer : grid.timers) {
    timers.push(timerJson(timer, lineUp));
  }
  return Json::object()
      .set("span", guideSpanJson(grid.span))
      .set("tonight", Json::object()
                          .set("from", timeJson(eveningOf(grid.now).from))
                          .set("to", timeJson(eveningOf(grid.now).to)))
      .set("from", timeJson(grid.window.from))
      .set("to", timeJson(grid.window.to))
      .set("fromLocal", localDateTime(grid.window.from))
      .set("toLocal", localDateTime(grid.window.to))
      .set("now", timeJson(grid.now))
      .set("nowLocal", localDateTime(grid.now))
      .set("group", grid.group.empty() ? Json() : Json(grid.group))
      .set("rows", rows)
      .set("timers", timers)
      .set("timersError", grid.timersProblem.empty()
                              ? Json()
                              : Json::object()
                                    .set("message", grid.timersProblem)
                                    .set("detail", grid.timersProblemDetail));
}

namespace {

// How the grid's text shares its width: the channel numbers, the names and the time across.
struct GridLayout {
  size_t numberWidth = 1;
  size_t nameWidth = 4;
  size_t labelWidth = 0;  // numbers and names with a space after each
  size_t columns = 0;     // of time, after the label and a column for the box that ends last
};

GridLayout layoutOf(const GuideGrid& grid, size_t width) {
  GridLayout layout;
  for (const GuideRow& row : grid.rows) {
    layout.numberWidth =
        std::max(layout.numberWidth, std::to_string(row.channel.iChannelNumber).size());
    layout.nameWidth = std::max(layout.nameWidth,
                                displayWidth(visibleText(fieldText(row.channel.strChannelName))));
  }
  // Names give way to time, down to a quarter of the width.
  layout.nameWidth = std::min(layout.nameWidth, std::max<size_t>(8, width / 4));
  layout.labelWidth = layout.numberWidth + 1 + layout.nameWidth + 1;
  constexpr size_t fewestColumns = 12;
  layout.columns =
      width > layout.labelWidth + fewestColumns ? width - layout.labelWidth - 1 : fewestColumns - 1;
  return layout;
}

// "Guide 2024-01-06 18:00-21:00 (group News), now 2024-01-06 18:40"
std::string headingLine(const GuideGrid& grid) {
  return "Guide " + localSpan(grid.window.from, grid.window.to, true) +
         (grid.group.empty() ? "" : " (group " + visibleText(grid.group) + ")") + ", now " +
         localDateTime(grid.now) + "\n";
}

// Hour labels where they fit, and below them the hour ticks and the current time.
std::string hourLines(const GuideGrid& grid, const GridLayout& layout, const TimeScale& scale,
                      const std::optional<size_t>& nowColumn, bool colour) {
  std::string labels;
  std::string ticks(layout.columns + 1, ' ');
  for (const time_t hour : hoursIn(grid.window)) {
    const size_t column = scale.columnOf(hour);
    const std::string clock = localClock(hour);
    if (column >= labels.size() + (labels.empty() ? 0 : 1) &&
        column + clock.size() <= layout.columns + 1) {
      labels += std::string(column - labels.size(), ' ') + clock;
    }
    ticks[column] = '|';
  }
  std::vector<Segment> tickSegments;
  if (nowColumn) {
    tickSegments = {{ticks.substr(0, *nowColumn), styleFaint},
                    {nowMark, styleRecording},
                    {ticks.substr(*nowColumn + 1), styleFaint}};
  } else {
    tickSegments = {{ticks, styleFaint}};
  }
  const std::string labelSpace(layout.labelWidth, ' ');
  return labelSpace + labels + "\n" + labelSpace +
         drawSegments(tickSegments, colour, std::nullopt) + "\n";
}

// A channel's number and name, then its programmes as boxes.
std::string channelLine(const GuideGrid& grid, const GuideRow& row, const GridLayout& layout,
                        const TimeScale& scale, const std::optional<size_t>& nowColumn,
                        bool colour) {
  return rightAligned(std::to_string(row.channel.iChannelNumber), layout.numberWidth) + " " +
         padded(cutToWidth(visibleText(fieldText(row.channel.strChannelName)), layout.nameWidth),
                layout.nameWidth) +
         " " +
         drawSegments(programmeSegments(grid, row, scale, layout.columns), colour, nowColumn) +
         "\n";
}

// What the grid lacks, when it lacks anything, and the legend of its marks.
std::string closingLines(const GuideGrid& grid) {
  std::string text;
  if (grid.rows.empty()) {
    text += "No channels.\n";
  } else if (std::all_of(grid.rows.begin(), grid.rows.end(),
                         [](const GuideRow& row) { return row.programmes.empty(); })) {
    text += "No programmes in this window: " +
            guideSpanText(grid.span, grid.group.empty() ? "these channels"
                                                        : "the group " + visibleText(grid.group)) +
            ".\n";
  }
  text += std::string(scheduledMark) + " scheduled  " + recordingMark + " recording  " + nowMark +
          " now\n";
  if (!grid.timersProblem.empty()) {
    text += "The timer marks may be missing. " + visibleText(grid.timersProblem) + "\n";
  }
  return text;
}

}  // namespace

int gridHoursThatFit(const std::vector<PVR_CHANNEL>& channels, size_t width) {
  // An hour in 20 columns leaves a half-hour programme the start of its title.
  constexpr size_t hourColumns = 20;
  GuideGrid rows{};
  for (const PVR_CHANNEL& channel : channels) {
    rows.rows.push_back({channel, {}});
  }
  const size_t hours = layoutOf(rows, width).columns / hourColumns;
  return static_cast<int>(std::clamp<size_t>(hours, defaultGridHours, 24));
}

std::string renderGrid(const GuideGrid& grid, size_t width, bool colour) {
  const GridLayout layout = layoutOf(grid, width);
  const TimeScale scale(grid.window, layout.columns);
  const std::optional<size_t> nowColumn =
      scale.holds(grid.now) ? std::optional<size_t>(scale.columnOf(grid.now)) : std::nullopt;
  std::string text = headingLine(grid) + hourLines(grid, layout, scale, nowColumn, colour);
  for (const GuideRow& row : grid.rows) {
    text += channelLine(grid, row, layout, scale, nowColumn, colour);
  }
  return text + closingLines(grid);
}

namespace {

Section gridSection(const GuideGrid& grid, const LineUp& lineUp, const std::string& key,
                    const std::string& heading) {
  const bool colour =
      colourWanted(isatty(STDOUT_FILENO) != 0, std::getenv("NO_COLOR"), std::getenv("TERM"));
  return {key, heading, renderGrid(grid, terminalColumns(), colour), guideGridJson(grid, lineUp),
          !grid.timersProblem.empty()};
}

}  // namespace

void runGrid(HostedAddon& addon, std::optional<time_t> from, std::optional<int> hours,
             const std::string& group, time_t now, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const GroupChannels channels = channelsOfGroup(lineUp, group);
  const int shown = hours ? *hours : gridHoursThatFit(channels.channels, terminalColumns());
  const GuideGrid grid = loadGuideGrid(addon, gridWindow(from, shown, now), channels, now);
  report.add(gridSection(grid, lineUp, "grid", "Guide grid"));
}

void addEveningGrid(HostedAddon& addon, const LineUp& lineUp, time_t now, Report& report) {
  const GuideGrid grid = loadGuideGrid(addon, eveningOf(now), channelsOfGroup(lineUp, ""), now);
  report.add(gridSection(grid, lineUp, "eveningGrid", "Tonight's grid"));
}

}  // namespace pvrhost
