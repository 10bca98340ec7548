#pragma once
// The guide as pvrhost shows it in lists: a channel's programmes within a window, and what is on
// now and next on every channel.

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "LineUp.h"
#include "Report.h"

namespace pvrhost {

struct GuideWindow {
  time_t from;
  time_t to;
};

// Where the programmes of a guide begin and end; neither when it has none.
struct GuideSpan {
  std::optional<time_t> from;
  std::optional<time_t> to;
};
// `span` widened to hold every programme of `tags`.
GuideSpan widened(GuideSpan span, const std::vector<standin::EpgTag>& tags);
// {"from": ISO8601 or null, "to": ISO8601 or null}
Json guideSpanJson(const GuideSpan& span);
// Where the programmes of `whose` ("1 News One", "every channel") that pvrhost holds begin and
// end: "the guide holds programmes of 1 News One from 2024-01-06 06:00 to 2024-01-13 06:00", or
// "the guide holds no programmes of 1 News One".
std::string guideSpanText(const GuideSpan& span, const std::string& whose);

// The window of `guide` when --from and --to are not given: today's evening, 18:00 to 24:00.
GuideWindow eveningOf(time_t now);

// Records by start time; those that start together keep the add-on's order.
template <typename Record, typename Start>
std::vector<Record> byStartTime(std::vector<Record> records, Start start) {
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record& a, const Record& b) { return start(a) < start(b); });
  return records;
}

// The programmes of `tags` that overlap [from, to), by start time.
std::vector<standin::EpgTag> programmesIn(std::vector<standin::EpgTag> tags, time_t from,
                                          time_t to);

// The programme on `channel` at `at`; throws CommandError when there is none.
standin::EpgTag programmeAt(HostedAddon& addon, const PVR_CHANNEL& channel, time_t at);

struct NowAndNext {
  std::optional<standin::EpgTag> now;
  std::optional<standin::EpgTag> next;
};

// The programme on `channel` at `now` and the next one, from its guide for the next hours.
NowAndNext nowAndNextOn(HostedAddon& addon, const PVR_CHANNEL& channel, time_t now);

struct ChannelGuide {
  PVR_CHANNEL channel;
  GuideWindow window;
  std::vector<standin::EpgTag> programmes;  // those overlapping the window, by start time
  GuideSpan span;                           // of every programme pvrhost holds for the channel
};

ChannelGuide gatherGuide(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window);

// "pvrhost guide": the programmes of `channel` that overlap `window`.
Section guideSection(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window);
// "pvrhost search": the programmes of `channels` that have not ended by `now` and whose title,
// episode name, outline or plot holds `text` in any letter case, by start time. `group` names
// the group searched in (empty: every channel).
Section searchSection(HostedAddon& addon, const std::vector<PVR_CHANNEL>& channels,
                      const std::string& text, const std::string& group, time_t now);
// "pvrhost now": what is on now and next on every channel of `lineUp`.
Section nowSection(HostedAddon& addon, const LineUp& lineUp, time_t now);

}  // namespace pvrhost
