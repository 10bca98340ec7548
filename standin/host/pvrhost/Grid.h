#pragma once
// The guide as a picture: channels down the side, time across, a mark at the current time and on
// every programme a timer records. The grid's data is gathered once from the add-on and shown as
// terminal text (pvrhost grid) or, with the record forms of --json, as JSON (pvrhost grid --json
// and the web front end's /api/guide), so the pictures cannot disagree.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GuideSections.h"
#include "LineUp.h"
#include "Report.h"

namespace pvrhost {

struct GuideRow {
  PVR_CHANNEL channel;
  std::vector<standin::EpgTag> programmes;  // those overlapping the window, by start time
};

struct GuideGrid {
  GuideWindow window;
  time_t now;
  std::string group;  // as the line-up names it; empty: every channel
  std::vector<GuideRow> rows;
  std::vector<PVR_TIMER> timers;  // every timer of the add-on
  GuideSpan span;                 // where the programmes pvrhost holds for the rows begin and end
  // Why the timers could not be loaded, in the user's words and in technical terms: the guide is
  // drawn without them, and its timer marks may be missing. Empty when they were loaded.
  std::string timersProblem;
  std::string timersProblemDetail;
};

// The longest window a grid or the guide page asks the add-on for.
constexpr time_t longestGridWindow = 7 * 24 * 3600;

// The window of `hours` hours from `from`, or from the start of the half hour that holds `now`.
GuideWindow gridWindow(std::optional<time_t> from, int hours, time_t now);

// Asks the add-on for the guide of each of `channels` within `window` and for its timers.
// Timers that cannot be loaded leave the grid without marks, saying why (timersProblem); throws
// CommandError when another entry fails.
GuideGrid loadGuideGrid(HostedAddon& addon, GuideWindow window, const GroupChannels& channels,
                        time_t now);
// The same grid from guides and timers that are at hand: `guideOf` answers a channel's held
// guide, and `timersOf` the timers or throws CommandError.
GuideGrid guideGridOf(
    GuideWindow window, const GroupChannels& channels, time_t now,
    const std::function<const std::vector<standin::EpgTag>&(const PVR_CHANNEL&)>& guideOf,
    const std::function<std::vector<PVR_TIMER>()>& timersOf);

// For each of a channel's `programmes`, the timer of `timers` that records it, or null. A
// scheduled or running timer on the channel with `channelUid` records the programme it overlaps
// whose title it bears; a timer that bears none of their titles records the one it shares most
// time with, when that is at least half of the programme's time or of its own. A programme that
// several timers record shows the one with its title, then the one sharing most. The pointers
// live as long as `timers`.
std::vector<const PVR_TIMER*> timersOfProgrammes(const std::vector<PVR_TIMER>& timers,
                                                 unsigned int channelUid,
                                                 const std::vector<standin::EpgTag>& programmes);

// The grid as JSON: the window, the time, each row's channel and programmes (each with the timer
// that records it, or null), the timers, in the forms --json uses everywhere, and "timersError"
// ({"message", "detail"}, or null when the timers were loaded).
Json guideGridJson(const GuideGrid& grid, const LineUp& lineUp);

// The grid as text exactly `width` columns wide (wider when `width` leaves too little room for
// the time): a heading, the hour marks with "▼" at the current time, a row per channel with each
// programme as a box starting with "|" ("<" when it began before the window) and its title cut to
// fit, "○" before a scheduled and "●" before a recorded title, and a legend. With `colour`, ANSI
// colours show the current programmes, the timers and the current time's column. Timers that
// could not be loaded are named under the legend: their marks may be missing.
std::string renderGrid(const GuideGrid& grid, size_t width, bool colour);

// The hours a grid of `channels` shows without --hours: as many as fit `width` columns, from
// defaultGridHours to a day.
constexpr int defaultGridHours = 3;
int gridHoursThatFit(const std::vector<PVR_CHANNEL>& channels, size_t width);

// "pvrhost grid": the grid of `hours` hours (none: as many as fit) from `from` (none: the current
// half hour) for the channels of `group` (empty: all), as wide as the terminal.
void runGrid(HostedAddon& addon, std::optional<time_t> from, std::optional<int> hours,
             const std::string& group, time_t now, Report& report);

// The grid of the evening of `now` for every channel, as the demo ends with it.
void addEveningGrid(HostedAddon& addon, const LineUp& lineUp, time_t now, Report& report);

}  // namespace pvrhost
