/*
 * Turns the programmes held for an add-on's channels into sections: one channel's guide, what is
 * on now and next, and search results. Each section takes two steps: a gathering function reads
 * the held guides into one set of records, then a text function and a JSON function both draw on
 * it, so the two forms show the same programmes. A programme counts as holding its start time but
 * not its end time, and the current time is passed in by the caller, so one section uses one
 * moment for all its channels.
 */
#include "GuideSections.h"

#include <algorithm>

#include "ChannelSections.h"
#include "RecordJson.h"
#include "TerminalText.h"
#include "TimeText.h"
#include "standin/common/AsciiText.h"

namespace pvrhost {

namespace {

// How far past a point in time pvrhost looks for a programme in the guide.
constexpr time_t lookAheadSeconds = 12 * 3600;

// The cells of a programme in a table: its times, and its title with its genre.
std::vector<std::string> programmeCells(const standin::EpgTag& tag) {
  std::string title = tag.title;
  if (!tag.genreDescription.empty()) {
    title += "  (" + tag.genreDescription + ")";
  }
  // searchText takes the title by its index 1, so the order of these two cells matters outside
  // this function too.
  return {localSpan(static_cast<time_t>(tag.startTime), static_cast<time_t>(tag.endTime)), title};
}

// A programme's description on one line: its plot, or its outline when it has none.
std::string descriptionOf(const standin::EpgTag& tag) {
  std::string text = tag.plot.empty() ? tag.plotOutline : tag.plot;
  for (char& c : text) {
    // Each line break or tab becomes one space, which keeps the text on one table row; "\r\n"
    // therefore leaves two spaces.
    c = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  }
  return text;
}

// Takes the first match for each in list order, so `programmes` must be sorted by start time for
// `next` to be the nearest one. With programmes 90-110 and 110-130, time 100 gives the first as
// now and the second as next; time 110 gives the second as now. In a gap between programmes `now`
// stays empty while `next` is still found.
NowAndNext nowAndNextOf(const std::vector<standin::EpgTag>& programmes, time_t now) {
  NowAndNext found;
  for (const standin::EpgTag& tag : programmes) {
    if (tag.startTime <= now && now < tag.endTime && !found.now) {
      found.now = tag;
    } else if (tag.startTime >= now && !found.next) {
      found.next = tag;
    }
  }
  return found;
}

std::string guideText(const ChannelGuide& guide) {
  TextTable table({textColumn, textColumn});
  table.addLine(channelLabel(guide.channel) + ", " + localDateTime(guide.window.from) + " to " +
                localDateTime(guide.window.to));
  if (guide.programmes.empty()) {
    // The span covers everything held for the channel, not just the window, so the reader can tell
    // a window outside the guide from a channel without any guide.
    table.addLine("  (no programmes in this window: " + guideSpanText(guide.span) + ")");
  } else {
    table.add({"Time", "Programme"});
  }
  for (const standin::EpgTag& tag : guide.programmes) {
    table.add(programmeCells(tag));
    const std::string description = descriptionOf(tag);
    if (!description.empty()) {
      // The description gets a row of its own with an empty time cell, indented under the title it
      // belongs to.
      table.add({"", "  " + description});
    }
  }
  return table.render(tableWidth());
}

Json guideJson(const ChannelGuide& guide) {
  Json programmes = Json::array();
  for (const standin::EpgTag& tag : guide.programmes) {
    programmes.push(programmeJson(tag));
  }
  return Json::object()
      .set("channel", channelJson(guide.channel))
      .set("from", timeJson(guide.window.from))
      .set("to", timeJson(guide.window.to))
      .set("span", guideSpanJson(guide.span))
      .set("programmes", programmes);
}

// ---- now and next -----------------------------------------------------------------------------

struct NowOnChannel {
  PVR_CHANNEL channel;
  // Either may be empty: nothing runs at the moment, or nothing starts within the look-ahead.
  NowAndNext programmes;
};

struct NowRecord {
  time_t time;
  std::vector<NowOnChannel> channels;
};

NowRecord gatherNow(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  // Channels keep the line-up's order, and one without programmes still gets its entry.
  NowRecord record{now, {}};
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    record.channels.push_back({channel, nowAndNextOn(addon, channel, now)});
  }
  return record;
}

// Two rows per channel, now and next; the channel's number and name stand in the first.
void addNowRows(TextTable& table, const NowOnChannel& on) {
  // Pointers to the optionals avoid copying the programmes; they stay valid because `on` outlives
  // the loop.
  const std::pair<const char*, const std::optional<standin::EpgTag>*> rows[] = {
      {"now", &on.programmes.now}, {"next", &on.programmes.next}};
  bool first = true;
  for (const auto& [label, programme] : rows) {
    std::vector<std::string> cells = {first ? std::to_string(on.channel.iChannelNumber) : "",
                                      first ? fieldText(on.channel.strChannelName) : "", label};
    first = false;
    // The first star reaches the optional, the second its programme, which is read only after
    // has_value() has confirmed it.
    const std::vector<std::string> programmeText = programme->has_value()
                                                       ? programmeCells(**programme)
                                                       : std::vector<std::string>{"(nothing)"};
    cells.insert(cells.end(), programmeText.begin(), programmeText.end());
    table.add(cells);
  }
}

std::string nowText(const NowRecord& record) {
  TextTable table({numberColumn, nameColumn, textColumn, textColumn, textColumn});
  table.addLine("At " + localDateTime(record.time));
  if (record.channels.empty()) {
    table.addLine("  No channels.");
  } else {
    table.add({numberHeading, channelHeading, "", "Time", "Programme"});
  }
  for (const NowOnChannel& on : record.channels) {
    addNowRows(table, on);
  }
  return table.render(tableWidth());
}

Json nowJson(const NowRecord& record) {
  Json channels = Json::array();
  for (const NowOnChannel& on : record.channels) {
    channels.push(
        Json::object()
            .set("channel", channelJson(on.channel))
            .set("now", on.programmes.now ? programmeJson(*on.programmes.now) : Json())
            .set("next", on.programmes.next ? programmeJson(*on.programmes.next) : Json()));
  }
  return Json::object().set("time", timeJson(record.time)).set("channels", channels);
}

// ---- search -----------------------------------------------------------------------------------

struct Found {
  PVR_CHANNEL channel;
  standin::EpgTag programme;
};

// `wanted` must already be in lower case, since only the programme's texts are lowered here. An
// empty `wanted` is found in any text, so it matches every programme.
bool holds(const standin::EpgTag& tag, const std::string& wanted) {
  for (const std::string* text : {&tag.title, &tag.episodeName, &tag.plotOutline, &tag.plot}) {
    if (standin::lowerCase(*text).find(wanted) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::vector<Found> searchGuide(HostedAddon& addon, const std::vector<PVR_CHANNEL>& channels,
                               const std::string& text, time_t now) {
  // Lowered once, before the loops, as holds() expects.
  const std::string wanted = standin::lowerCase(text);
  std::vector<Found> found;
  for (const PVR_CHANNEL& channel : channels) {
    for (const standin::EpgTag& tag : addon.heldGuide(channel)) {
      // Comparing the end rather than the start keeps a programme that is still running among the
      // results.
      if (static_cast<time_t>(tag.endTime) > now && holds(tag, wanted)) {
        found.push_back({channel, tag});
      }
    }
  }
  // Matches were collected channel by channel; the stable sort puts them in time order and leaves
  // those that start together in the order of `channels`.
  return byStartTime(std::move(found),
                     [](const Found& one) { return static_cast<time_t>(one.programme.startTime); });
}

std::string searchText(const std::vector<Found>& found, const std::string& text,
                       const std::string& group) {
  TextTable table({textColumn, numberColumn, nameColumn, textColumn});
  const std::string where = group.empty() ? "on every channel" : "in the group " + group;
  table.addLine(std::to_string(found.size()) + (found.size() == 1 ? " programme" : " programmes") +
                " " + where + " with " + quotedTitle(text) + " in the title or description");
  if (!found.empty()) {
    table.add({"Time", numberHeading, channelHeading, "Programme"});
  }
  for (const Found& one : found) {
    table.add({localSpan(static_cast<time_t>(one.programme.startTime),
                         static_cast<time_t>(one.programme.endTime), true),
               std::to_string(one.channel.iChannelNumber), fieldText(one.channel.strChannelName),
               programmeCells(one.programme)[1]});
  }
  return table.render(tableWidth());
}

Json searchJson(const std::vector<Found>& found, const std::string& text,
                const std::string& group) {
  Json results = Json::array();
  for (const Found& one : found) {
    results.push(Json::object()
                     .set("channel", channelJson(one.channel))
                     .set("programme", programmeJson(one.programme)));
  }
  return Json::object()
      .set("text", text)
      .set("group", group.empty() ? Json() : Json(group))
      .set("results", results);
}

}  // namespace

Section searchSection(HostedAddon& addon, const std::vector<PVR_CHANNEL>& channels,
                      const std::string& text, const std::string& group, time_t now) {
  const std::vector<Found> found = searchGuide(addon, channels, text, now);
  return {"search", "Search", searchText(found, text, group), searchJson(found, text, group)};
}

GuideWindow eveningOf(time_t now) {
  // Hour 24 is the midnight that ends the day of `now`, so the window stays on one local date.
  return {localTimeOfDay(now, 18, 0), localTimeOfDay(now, 24, 0)};
}

// The add-on also sends the first programme after the window; a host shows only the window.
std::vector<standin::EpgTag> programmesIn(std::vector<standin::EpgTag> tags, time_t from,
                                          time_t to) {
  // A programme that only touches the window is dropped. For 18:00 to 24:00, one from 17:30 to
  // 18:00 goes, one from 17:30 to 18:15 stays, and one that starts at 24:00 goes. `tags` is the
  // function's own copy, so erasing leaves the caller's list as it was.
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) {
                              return tag.endTime <= from || tag.startTime >= to;
                            }),
             tags.end());
  return byStartTime(std::move(tags), [](const standin::EpgTag& tag) { return tag.startTime; });
}

// The programme on `channel` at `at`.
standin::EpgTag programmeAt(HostedAddon& addon, const PVR_CHANNEL& channel, time_t at) {
  for (const standin::EpgTag& tag : addon.heldGuide(channel)) {
    // When one programme ends at `at` and another starts then, the one that starts is taken.
    if (tag.startTime <= at && at < tag.endTime) {
      return tag;
    }
  }
  throw CommandError("no programme on " + channelLabel(channel) + " at " + localDateTime(at));
}

NowAndNext nowAndNextOn(HostedAddon& addon, const PVR_CHANNEL& channel, time_t now) {
  const time_t until = now + lookAheadSeconds;
  // The window starts at `now`, which keeps the running programme because it ends later.
  // programmesIn also sorts, as nowAndNextOf needs. A programme that starts twelve hours from now
  // or later is not reported as next.
  return nowAndNextOf(programmesIn(addon.heldGuide(channel), now, until), now);
}

ChannelGuide gatherGuide(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  const std::vector<standin::EpgTag>& held = addon.heldGuide(channel);
  // The span is taken from the whole held guide before any window is applied, starting from an
  // empty span.
  return {channel, window, programmesIn(held, window.from, window.to), widened({}, held)};
}

GuideSpan widened(GuideSpan span, const std::vector<standin::EpgTag>& tags) {
  for (const standin::EpgTag& tag : tags) {
    const auto start = static_cast<time_t>(tag.startTime);
    const auto end = static_cast<time_t>(tag.endTime);
    // An empty end takes the first programme's time; after that it only moves outwards. A span of
    // 10 to 20 widened by programmes 5-12 and 15-30 becomes 5 to 30. Passing a result back in
    // gathers the span of several channels, and an empty `tags` returns the span unchanged.
    span.from = span.from ? std::min(*span.from, start) : start;
    span.to = span.to ? std::max(*span.to, end) : end;
  }
  return span;
}

Json guideSpanJson(const GuideSpan& span) {
  return Json::object()
      .set("from", span.from ? timeJson(*span.from) : Json())
      .set("to", span.to ? timeJson(*span.to) : Json());
}

std::string guideSpanText(const GuideSpan& span) {
  // widened() sets both ends together, so one missing end means that no programme was seen.
  if (!span.from || !span.to) {
    return "the guide holds no programmes";
  }
  return "the guide's programmes run from " + localDateTime(*span.from) + " to " +
         localDateTime(*span.to);
}

Section guideSection(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  const ChannelGuide guide = gatherGuide(addon, channel, window);
  // The label is made visible text for the heading here, while guideText and guideJson take the
  // channel from the record themselves.
  return {"guide", "Guide of " + visibleText(channelLabel(channel)), guideText(guide),
          guideJson(guide)};
}

Section nowSection(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  const NowRecord record = gatherNow(addon, lineUp, now);
  return {"now", "Now and next", nowText(record), nowJson(record)};
}

}  // namespace pvrhost
