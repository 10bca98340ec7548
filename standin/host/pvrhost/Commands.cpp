#include "Commands.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unordered_set>

#include "Grid.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TerminalText.h"
#include "TextTable.h"
#include "TimeText.h"

namespace pvrhost {

namespace {

// How far past a point in time pvrhost looks for a programme in the guide.
constexpr time_t lookAheadSeconds = 12 * 3600;

// ---- text layout ------------------------------------------------------------------------------

// ASCII letters in lower case; record ids are compared letter case aside.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return lowerCase(a) == lowerCase(b);
}

bool exactlyEqual(const std::string& a, const std::string& b) {
  return a == b;
}

// The columns every channel table starts with: the number, right-aligned, and the name, which
// gives up width first on a narrow terminal.
const TextTable::Column numberColumn{TextTable::Align::Right, false};
const TextTable::Column nameColumn{TextTable::Align::Left, true};
const TextTable::Column textColumn{TextTable::Align::Left, false};
// The headings of those columns; "#" keeps the number column as narrow as its numbers.
const char* const numberHeading = "#";
const char* const channelHeading = "Channel";

std::string numberText(unsigned int number) {
  return std::to_string(number);
}

// ---- refreshes the add-on asks for --------------------------------------------------------------

const char* triggerName(standin::Trigger trigger) {
  switch (trigger) {
    case standin::Trigger::Timers:
      return "timers";
    case standin::Trigger::Recordings:
      return "recordings";
    case standin::Trigger::Channels:
      return "channels";
    case standin::Trigger::ChannelGroups:
      return "channel groups";
    case standin::Trigger::Epg:
      return "guide";
  }
  return "unknown";
}

// The lists the add-on asked the host to reload since `before` triggers had reached it, each
// once, in the order first asked.
std::vector<std::string> refreshesSince(HostedAddon& addon, size_t before) {
  const std::vector<standin::Trigger>& all = addon.triggers();
  std::vector<std::string> names;
  for (size_t i = std::min(before, all.size()); i < all.size(); ++i) {
    const std::string name = triggerName(all[i]);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

Json refreshesJson(const std::vector<std::string>& refreshes) {
  Json names = Json::array();
  for (const std::string& name : refreshes) {
    names.push(name);
  }
  return names;
}

std::string refreshesText(const std::vector<std::string>& refreshes) {
  return refreshes.empty()
             ? ""
             : "The add-on asked for the " + listed(refreshes) + " to be loaded afresh.\n";
}

// The server's words of its reply to a command, on a line of their own.
std::string replyText(const std::string& reply) {
  return reply.empty() ? "" : "The server answered: " + visibleText(reply) + "\n";
}

// ---- the guide --------------------------------------------------------------------------------

// The cells of a programme in a table: its times, and its title with its genre.
std::vector<std::string> programmeCells(const standin::EpgTag& tag) {
  std::string title = tag.title;
  if (!tag.genreDescription.empty()) {
    title += "  (" + tag.genreDescription + ")";
  }
  return {localSpan(static_cast<time_t>(tag.startTime), static_cast<time_t>(tag.endTime)), title};
}

struct NowAndNext {
  std::optional<standin::EpgTag> now;
  std::optional<standin::EpgTag> next;
};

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

NowAndNext nowAndNextOn(HostedAddon& addon, const PVR_CHANNEL& channel, time_t now) {
  const time_t until = now + lookAheadSeconds;
  return nowAndNextOf(programmesIn(addon.guide(channel, now, until), now, until), now);
}

// The programme on `channel` at `at`.
standin::EpgTag programmeAt(HostedAddon& addon, const PVR_CHANNEL& channel, time_t at) {
  for (const standin::EpgTag& tag : addon.guide(channel, at, at + 1)) {
    if (tag.startTime <= at && at < tag.endTime) {
      return tag;
    }
  }
  throw CommandError("no programme on " + channelLabel(channel) + " at " + localDateTime(at));
}

// ---- status -----------------------------------------------------------------------------------

struct StatusRecord {
  int createStatus;
  std::string backendName;
  std::string backendVersion;
  std::string connection;
  std::string pvrApi;
  std::string minimumPvrApi;
  std::string guiApi;
  std::string minimumGuiApi;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> notifications;
  PlaylistRequest playlist;
  std::string serverProblem;
  std::string addonPath;
  std::string userDir;
};

std::string entryText(const char* (*entry)(), const char* name) {
  const char* text = requireEntry(entry, name)();
  return text != nullptr ? text : "";
}

StatusRecord gatherStatus(HostedAddon& addon, int createStatus) {
  const PVRClient& pvr = addon.pvr();
  StatusRecord status{createStatus,
                      entryText(pvr.GetBackendName, "GetBackendName"),
                      entryText(pvr.GetBackendVersion, "GetBackendVersion"),
                      entryText(pvr.GetConnectionString, "GetConnectionString"),
                      entryText(pvr.GetPVRAPIVersion, "GetPVRAPIVersion"),
                      entryText(pvr.GetMininumPVRAPIVersion, "GetMininumPVRAPIVersion"),
                      entryText(pvr.GetGUIAPIVersion, "GetGUIAPIVersion"),
                      entryText(pvr.GetMininumGUIAPIVersion, "GetMininumGUIAPIVersion"),
                      {},
                      {},
                      {},
                      addon.playlistRequest(),
                      addon.serverProblem(),
                      addon.options().addonPath,
                      addon.options().userDir};
  const PVR_ADDON_CAPABILITIES capabilities = capabilitiesOf(addon);
  const std::pair<const char*, bool> flags[] = {
      {"guide", capabilities.bSupportsEPG},
      {"TV", capabilities.bSupportsTV},
      {"radio", capabilities.bSupportsRadio},
      {"recordings", capabilities.bSupportsRecordings},
      {"timers", capabilities.bSupportsTimers},
      {"channel groups", capabilities.bSupportsChannelGroups},
      {"channel scan", capabilities.bSupportsChannelScan},
      {"input stream", capabilities.bHandlesInputStream},
      {"demuxing", capabilities.bHandlesDemuxing},
      {"recording folders", capabilities.bSupportsRecordingFolders},
      {"recording play count", capabilities.bSupportsRecordingPlayCount},
      {"last played position", capabilities.bSupportsLastPlayedPosition},
      {"recording cut lists", capabilities.bSupportsRecordingEdl}};
  for (const auto& [name, supported] : flags) {
    if (supported) {
      status.capabilities.emplace_back(name);
    }
  }
  try {
    status.settings = standin::readSettings(addon.options().userDir);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
  for (const standin::Notification& notification : addon.notifications()) {
    status.notifications.push_back(notification.text);
  }
  return status;
}

// Texts joined by `separator`, or `none` when there are none.
std::string joinedOr(const std::vector<std::string>& texts, const char* separator,
                     const char* none) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += (joined.empty() ? "" : separator) + text;
  }
  return joined.empty() ? none : joined;
}

std::string statusText(const StatusRecord& status) {
  std::vector<std::string> settings;
  for (const auto& [name, value] : status.settings) {
    settings.push_back(name + "=" + value);
  }
  // The add-on's own answers say "connected" whatever became of its requests; the host tells
  // whether the server answered.
  const std::string server = status.serverProblem.empty()
                                 ? "answered the playlist request " + status.playlist.url
                                 : status.serverProblem;
  const std::pair<const char*, std::string> lines[] = {
      {"Status:",
       std::to_string(status.createStatus) + " (" + addonStatusMeaning(status.createStatus) + ")"},
      {"Backend:", status.backendName + " " + status.backendVersion},
      {"Connection:", status.connection},
      {"Server:", server},
      {"PVR API:", status.pvrApi + " (minimum " + status.minimumPvrApi + ")"},
      {"GUI API:", status.guiApi + " (minimum " + status.minimumGuiApi + ")"},
      {"Capabilities:", joinedOr(status.capabilities, ", ", "none")},
      {"Settings:", joinedOr(settings, ", ", "none stored")},
      {"Notifications:", joinedOr(status.notifications, "; ", "none")}};
  std::string text;
  for (const auto& [label, value] : lines) {
    text += padded(label, 16) + visibleText(value) + "\n";
  }
  return text;
}

Json statusJson(const StatusRecord& status) {
  Json capabilities = Json::array();
  for (const std::string& name : status.capabilities) {
    capabilities.push(name);
  }
  Json settings = Json::object();
  for (const auto& [name, value] : status.settings) {
    settings.set(name, value);
  }
  Json notifications = Json::array();
  for (const std::string& notification : status.notifications) {
    notifications.push(notification);
  }
  return Json::object()
      .set("status", status.createStatus)
      .set("meaning", addonStatusMeaning(status.createStatus))
      .set("backendName", status.backendName)
      .set("backendVersion", status.backendVersion)
      .set("connectionString", status.connection)
      .set("server",
           Json::object()
               .set("playlistRequested", status.playlist.made)
               .set("playlistAnswered", status.playlist.answered)
               .set("playlistUrl", status.playlist.url)
               .set("problem", nullableText(status.serverProblem, status.serverProblem.empty())))
      .set("pvrApiVersion", status.pvrApi)
      .set("minimumPvrApiVersion", status.minimumPvrApi)
      .set("guiApiVersion", status.guiApi)
      .set("minimumGuiApiVersion", status.minimumGuiApi)
      .set("capabilities", capabilities)
      .set("settings", settings)
      .set("notifications", notifications)
      .set("addon", status.addonPath)
      .set("userDir", status.userDir);
}

Section statusSection(HostedAddon& addon, int createStatus) {
  const StatusRecord status = gatherStatus(addon, createStatus);
  return {"status", "Status", statusText(status), statusJson(status)};
}

// ---- the line-up ------------------------------------------------------------------------------

// The number and name cells of the channel with unique id `uid`; a channel the line-up lacks is
// named by its id.
std::vector<std::string> channelCells(const LineUp& lineUp, int uid) {
  const PVR_CHANNEL* channel = channelByUid(lineUp, static_cast<unsigned int>(uid));
  if (channel == nullptr) {
    return {"", "channel id " + std::to_string(uid)};
  }
  return {numberText(channel->iChannelNumber), fieldText(channel->strChannelName)};
}

std::vector<std::string> channelRow(const PVR_CHANNEL& channel) {
  return {numberText(channel.iChannelNumber), fieldText(channel.strChannelName),
          fieldText(channel.strStreamURL)};
}

// The channels of the line-up that are in no group, in line-up order.
std::vector<PVR_CHANNEL> ungroupedChannels(const LineUp& lineUp) {
  std::unordered_set<unsigned int> grouped;
  for (const ChannelGroup& group : lineUp.groups) {
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      grouped.insert(member.iChannelUniqueId);
    }
  }
  std::vector<PVR_CHANNEL> ungrouped;
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    if (grouped.count(channel.iUniqueId) == 0) {
      ungrouped.push_back(channel);
    }
  }
  return ungrouped;
}

std::string lineUpText(const LineUp& lineUp) {
  TextTable table({numberColumn, nameColumn, textColumn});
  if (!lineUp.channels.empty()) {
    table.add({numberHeading, channelHeading, "Stream URL"});
  }
  for (const ChannelGroup& group : lineUp.groups) {
    table.addLine(fieldText(group.group.strGroupName) + (group.group.bIsRadio ? " (radio)" : ""));
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
      table.add(channel != nullptr ? channelRow(*channel)
                                   : std::vector<std::string>{
                                         numberText(member.iChannelNumber),
                                         "(channel id " + std::to_string(member.iChannelUniqueId) +
                                             " is not in the line-up)"});
    }
    if (group.members.empty()) {
      table.addLine("  (no channels)");
    }
  }
  const std::vector<PVR_CHANNEL> ungrouped = ungroupedChannels(lineUp);
  if (!ungrouped.empty()) {
    table.addLine("Without group");
  }
  for (const PVR_CHANNEL& channel : ungrouped) {
    table.add(channelRow(channel));
  }
  std::string text = table.render(tableWidth());
  if (lineUp.channels.empty()) {
    text += "No channels.\n";
  }
  return text;
}

Json lineUpJson(const LineUp& lineUp) {
  Json groups = Json::array();
  for (const ChannelGroup& group : lineUp.groups) {
    Json members = Json::array();
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
      members.push(Json::object()
                       .set("channelUid", member.iChannelUniqueId)
                       .set("channelNumber", member.iChannelNumber)
                       .set("channel", channel != nullptr ? channelJson(*channel) : Json()));
    }
    groups.push(Json::object()
                    .set("name", fieldText(group.group.strGroupName))
                    .set("radio", group.group.bIsRadio)
                    .set("members", members));
  }
  Json ungrouped = Json::array();
  for (const PVR_CHANNEL& channel : ungroupedChannels(lineUp)) {
    ungrouped.push(channelJson(channel));
  }
  Json channels = Json::array();
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    channels.push(channelJson(channel));
  }
  return Json::object().set("groups", groups).set("ungrouped", ungrouped).set("channels", channels);
}

// ---- a channel's guide ------------------------------------------------------------------------

struct ChannelGuide {
  PVR_CHANNEL channel;
  GuideWindow window;
  std::vector<standin::EpgTag> programmes;  // those overlapping the window, by start time
};

ChannelGuide gatherGuide(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  return {channel, window,
          programmesIn(addon.guide(channel, window.from, window.to), window.from, window.to)};
}

std::string guideText(const ChannelGuide& guide) {
  TextTable table({textColumn, textColumn});
  table.addLine(channelLabel(guide.channel) + ", " + localDateTime(guide.window.from) + " to " +
                localDateTime(guide.window.to));
  if (guide.programmes.empty()) {
    table.addLine("  (no programmes)");
  } else {
    table.add({"Time", "Programme"});
  }
  for (const standin::EpgTag& tag : guide.programmes) {
    table.add(programmeCells(tag));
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
      .set("programmes", programmes);
}

Section guideSection(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  const ChannelGuide guide = gatherGuide(addon, channel, window);
  return {"guide", "Guide of " + visibleText(channelLabel(channel)), guideText(guide),
          guideJson(guide)};
}

// ---- now and next -----------------------------------------------------------------------------

struct NowOnChannel {
  PVR_CHANNEL channel;
  NowAndNext programmes;
};

struct NowRecord {
  time_t time;
  std::vector<NowOnChannel> channels;
};

NowRecord gatherNow(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  NowRecord record{now, {}};
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    record.channels.push_back({channel, nowAndNextOn(addon, channel, now)});
  }
  return record;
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
    // Two rows per channel; the channel's number and name stand in the first.
    const std::pair<const char*, const std::optional<standin::EpgTag>*> rows[] = {
        {"now", &on.programmes.now}, {"next", &on.programmes.next}};
    bool first = true;
    for (const auto& [label, programme] : rows) {
      std::vector<std::string> cells = {first ? numberText(on.channel.iChannelNumber) : "",
                                        first ? fieldText(on.channel.strChannelName) : "", label};
      first = false;
      const std::vector<std::string> programmeText = programme->has_value()
                                                         ? programmeCells(**programme)
                                                         : std::vector<std::string>{"(nothing)"};
      cells.insert(cells.end(), programmeText.begin(), programmeText.end());
      table.add(cells);
    }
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

Section nowSection(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  const NowRecord record = gatherNow(addon, lineUp, now);
  return {"now", "Now and next", nowText(record), nowJson(record)};
}

// ---- recordings and timers --------------------------------------------------------------------

// Records by start time; those that start together keep the add-on's order.
template <typename Record, typename Start>
std::vector<Record> byStartTime(std::vector<Record> records, Start start) {
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record& a, const Record& b) { return start(a) < start(b); });
  return records;
}

std::string recordingsText(const std::vector<PVR_RECORDING>& recordings) {
  TextTable table({textColumn, numberColumn, textColumn, nameColumn, textColumn});
  if (recordings.empty()) {
    return "  No recordings.\n";
  }
  table.add({"Start", "Length", "Recording id", channelHeading, "Title"});
  for (const PVR_RECORDING& recording : recordings) {
    const std::string channel = fieldText(recording.strChannelName);
    table.add({localDateTime(recording.recordingTime),
               std::to_string(recording.iDuration / 60) + " min",
               fieldText(recording.strRecordingId), channel.empty() ? "-" : channel,
               fieldText(recording.strTitle)});
  }
  return table.render(tableWidth());
}

Json recordingsJson(const std::vector<PVR_RECORDING>& recordings) {
  Json json = Json::array();
  for (const PVR_RECORDING& recording : recordings) {
    json.push(recordingJson(recording));
  }
  return Json::object().set("recordings", json);
}

std::string timersText(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp) {
  if (timers.empty()) {
    return "  No timers.\n";
  }
  TextTable table({textColumn, textColumn, textColumn, numberColumn, nameColumn, textColumn});
  table.add({"Record id", "State", "Time", numberHeading, channelHeading, "Title"});
  for (const PVR_TIMER& timer : timers) {
    const std::vector<std::string> channel = channelCells(lineUp, timer.iClientChannelUid);
    table.add({fieldText(timer.strDirectory), timerStateName(timer.state),
               localDateTime(timer.startTime) + "-" + localClock(timer.endTime), channel[0],
               channel[1], fieldText(timer.strTitle)});
  }
  // The states whose names do not say it all are explained beneath.
  for (const int state : {PVR_TIMER_STATE_NEW, PVR_TIMER_STATE_ERROR}) {
    if (std::any_of(timers.begin(), timers.end(),
                    [state](const PVR_TIMER& timer) { return timer.state == state; })) {
      table.addLine(std::string("  ") + timerStateName(state) + ": " + timerStateMeaning(state));
    }
  }
  return table.render(tableWidth());
}

Json timersJson(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp) {
  Json json = Json::array();
  for (const PVR_TIMER& timer : timers) {
    json.push(timerJson(timer, lineUp));
  }
  return Json::object().set("timers", json);
}

// ---- timer commands ---------------------------------------------------------------------------

void copyField(char (&field)[1024], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The timer of `after` that `before` lacks (by record id, letter case aside) and that stands for
// `scheduled`: same channel and start, and the same title when the add-on kept it. AddTimer
// answers no id, so this is how a host learns which timer it made. Null when there is none.
const PVR_TIMER* newTimer(const std::vector<PVR_TIMER>& before, const std::vector<PVR_TIMER>& after,
                          const PVR_TIMER& scheduled) {
  std::unordered_set<std::string> known;
  for (const PVR_TIMER& timer : before) {
    known.insert(lowerCase(fieldText(timer.strDirectory)));
  }
  const PVR_TIMER* found = nullptr;
  for (const PVR_TIMER& timer : after) {
    if (known.count(lowerCase(fieldText(timer.strDirectory))) > 0 ||
        timer.iClientChannelUid != scheduled.iClientChannelUid ||
        timer.startTime != scheduled.startTime) {
      continue;
    }
    if (found == nullptr || fieldText(timer.strTitle) == fieldText(scheduled.strTitle)) {
      found = &timer;
    }
  }
  return found;
}

// What a timer command did: the timer as the host handed it over, the refreshes the add-on asked
// for and the server's reply.
struct CommandOutcome {
  PVR_TIMER timer;
  std::vector<std::string> refreshes;
  std::string reply;
};

struct Scheduled {
  PVR_CHANNEL channel;
  standin::EpgTag programme;
  CommandOutcome outcome;  // its timer: the one the add-on then listed
};

Scheduled schedule(HostedAddon& addon, const PVR_CHANNEL& channel,
                   const standin::EpgTag& programme) {
  const PVR_TIMER timer = timerForProgramme(channel, programme);
  const std::vector<PVR_TIMER> before = addon.timers();
  const size_t triggersBefore = addon.triggers().size();
  addon.addTimer(timer);
  Scheduled scheduled{
      channel, programme, {timer, refreshesSince(addon, triggersBefore), addon.serverReply()}};
  const std::vector<PVR_TIMER> after = addon.timers();
  const PVR_TIMER* added = newTimer(before, after, timer);
  if (added == nullptr) {
    throw CommandError("AddTimer answered " + pvrErrorText(PVR_ERROR_NO_ERROR) +
                       ", but no new timer for " + programme.title + " on " +
                       channelLabel(channel) + " is among the add-on's timers");
  }
  scheduled.outcome.timer = *added;
  return scheduled;
}

std::string scheduledText(const Scheduled& scheduled) {
  const PVR_TIMER& timer = scheduled.outcome.timer;
  return "Scheduled " + visibleText(scheduled.programme.title) + " on " +
         visibleText(channelLabel(scheduled.channel)) + ", " +
         localSpan(static_cast<time_t>(scheduled.programme.startTime),
                   static_cast<time_t>(scheduled.programme.endTime), true) +
         ": record id " + visibleText(fieldText(timer.strDirectory)) + " (AddTimer answered " +
         pvrErrorText(PVR_ERROR_NO_ERROR) + ")\n" + replyText(scheduled.outcome.reply) +
         refreshesText(scheduled.outcome.refreshes);
}

Json scheduledJson(const Scheduled& scheduled, const LineUp& lineUp) {
  return Json::object()
      .set("recordId", fieldText(scheduled.outcome.timer.strDirectory))
      .set("timer", timerJson(scheduled.outcome.timer, lineUp))
      .set("programme", programmeJson(scheduled.programme))
      .set("result", PVR_ERROR_NO_ERROR)
      .set("serverReply", scheduled.outcome.reply)
      .set("refreshes", refreshesJson(scheduled.outcome.refreshes));
}

// The entry a change calls: UpdateTimer cancels, DeleteTimer deletes.
const char* changeEntry(bool cancel) {
  return cancel ? "UpdateTimer" : "DeleteTimer";
}

CommandOutcome changeTimer(HostedAddon& addon, const PVR_TIMER& timer, bool cancel, bool force) {
  const size_t triggersBefore = addon.triggers().size();
  PVR_TIMER changed = timer;
  if (cancel) {
    changed.state = PVR_TIMER_STATE_CANCELLED;
    addon.updateTimer(changed);
  } else {
    addon.deleteTimer(changed, force);
  }
  return {changed, refreshesSince(addon, triggersBefore), addon.serverReply()};
}

std::string changeText(const CommandOutcome& change, bool cancel) {
  return std::string(cancel ? "Cancelled" : "Deleted") + " " +
         visibleText(fieldText(change.timer.strTitle)) + " (record id " +
         visibleText(fieldText(change.timer.strDirectory)) + "; " + changeEntry(cancel) +
         " answered " + pvrErrorText(PVR_ERROR_NO_ERROR) + ")\n" + replyText(change.reply) +
         refreshesText(change.refreshes);
}

Json changeJson(const CommandOutcome& change, bool cancel, const LineUp& lineUp) {
  return Json::object()
      .set("timer", timerJson(change.timer, lineUp))
      .set("entry", changeEntry(cancel))
      .set("result", PVR_ERROR_NO_ERROR)
      .set("serverReply", change.reply)
      .set("refreshes", refreshesJson(change.refreshes));
}

}  // namespace

// ---- what the grid and the web front end share --------------------------------------------------

// The add-on also sends the first programme after the window; a host shows only the window.
std::vector<standin::EpgTag> programmesIn(std::vector<standin::EpgTag> tags, time_t from,
                                          time_t to) {
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) {
                              return tag.endTime <= from || tag.startTime >= to;
                            }),
             tags.end());
  return byStartTime(std::move(tags), [](const standin::EpgTag& tag) { return tag.startTime; });
}

Section lineUpSection(const LineUp& lineUp) {
  return {"channels", "Channels by group", lineUpText(lineUp), lineUpJson(lineUp)};
}

Section recordingsSection(HostedAddon& addon) {
  const std::vector<PVR_RECORDING> recordings = byStartTime(
      addon.recordings(), [](const PVR_RECORDING& recording) { return recording.recordingTime; });
  return {"recordings", "Recordings", recordingsText(recordings), recordingsJson(recordings)};
}

Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading) {
  const std::vector<PVR_TIMER> inOrder =
      byStartTime(timers, [](const PVR_TIMER& timer) { return timer.startTime; });
  return {key, heading, timersText(inOrder, lineUp), timersJson(inOrder, lineUp)};
}

PVR_TIMER timerForProgramme(const PVR_CHANNEL& channel, const standin::EpgTag& programme) {
  PVR_TIMER timer{};
  timer.iClientChannelUid = static_cast<int>(channel.iUniqueId);
  timer.startTime = static_cast<time_t>(programme.startTime);
  timer.endTime = static_cast<time_t>(programme.endTime);
  timer.state = PVR_TIMER_STATE_SCHEDULED;
  copyField(timer.strTitle, programme.title);
  copyField(timer.strSummary, programme.plot);
  timer.iEpgUid = static_cast<int>(programme.uniqueBroadcastId);
  timer.iGenreType = programme.genreType;
  timer.iGenreSubType = programme.genreSubType;
  return timer;
}

Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme, PVR_TIMER& made) {
  const Scheduled scheduled = schedule(addon, channel, programme);
  made = scheduled.outcome.timer;
  return {"scheduled", "Scheduling a recording", scheduledText(scheduled),
          scheduledJson(scheduled, lineUp)};
}

const PVR_TIMER& timerWithRecordId(const std::vector<PVR_TIMER>& timers,
                                   const std::string& recordId) {
  // Ids that differ only in letter case belong to different timers; letter case is set aside
  // only for an id that no timer has as it is, as the add-on does.
  for (const auto& same : {&exactlyEqual, &equalIgnoringCase}) {
    for (const PVR_TIMER& timer : timers) {
      if (same(fieldText(timer.strDirectory), recordId)) {
        return timer;
      }
    }
  }
  throw CommandError("no timer with record id " + recordId + " (see pvrhost timers)");
}

Section timerChangeSection(HostedAddon& addon, const LineUp& lineUp, const PVR_TIMER& timer,
                           const std::string& heading, bool cancel, bool force) {
  const CommandOutcome change = changeTimer(addon, timer, cancel, force);
  return {cancel ? "cancelled" : "deleted", heading, changeText(change, cancel),
          changeJson(change, cancel, lineUp)};
}

// ---- report -----------------------------------------------------------------------------------

Json errorJson(const std::string& message, int code, const std::string& serverReply) {
  Json error = Json::object().set("message", message).set("code", code);
  if (!serverReply.empty()) {
    error.set("serverReply", serverReply);
  }
  return Json::object().set("schema", jsonSchema).set("error", error);
}

void Report::add(Section section) {
  if (json_) {
    if (headings_) {
      document_.set(section.key, std::move(section.json));
    } else {
      single_ = std::move(section.json);
    }
    return;
  }
  if (headings_) {
    std::cout << (first_ ? "" : "\n") << "== " << section.heading << " ==\n";
  }
  first_ = false;
  std::cout << section.text << std::flush;
}

void Report::finish() {
  if (!json_) {
    return;
  }
  Json document = Json::object().set("schema", jsonSchema);
  document.setAll(headings_ || !single_ ? std::move(document_) : std::move(*single_));
  std::cout << document.dump() << std::flush;
}

// ---- subcommands ------------------------------------------------------------------------------

GuideWindow eveningOf(time_t now) {
  return {localTimeOfDay(now, 18, 0), localTimeOfDay(now, 24, 0)};
}

void runStatus(HostedAddon& addon, int createStatus, Report& report) {
  report.add(statusSection(addon, createStatus));
}

void runChannels(HostedAddon& addon, Report& report) {
  report.add(lineUpSection(loadLineUp(addon)));
}

void runGuide(HostedAddon& addon, const std::string& channel, GuideWindow window, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  report.add(guideSection(addon, findChannel(lineUp, channel), window));
}

void runNow(HostedAddon& addon, time_t now, Report& report) {
  report.add(nowSection(addon, loadLineUp(addon), now));
}

void runRecordings(HostedAddon& addon, Report& report) {
  report.add(recordingsSection(addon));
}

void runTimers(HostedAddon& addon, Report& report) {
  const LineUp lineUp = loadLineUp(addon, false);
  report.add(timersSection(addon.timers(), lineUp, "timers", "Timers"));
}

void runRecord(HostedAddon& addon, const std::string& channel, time_t at, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const PVR_CHANNEL& found = findChannel(lineUp, channel);
  PVR_TIMER made{};
  report.add(scheduleSection(addon, lineUp, found, programmeAt(addon, found, at), made));
}

void runCancel(HostedAddon& addon, const std::string& recordId, Report& report) {
  const LineUp lineUp = loadLineUp(addon, false);
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  if (timer.state != PVR_TIMER_STATE_RECORDING) {
    const std::string id = fieldText(timer.strDirectory);
    throw CommandError("timer " + id + " is " + timerStateName(timer.state) +
                       ", not recording, and cancel stops a running recording; to remove the "
                       "timer, use pvrhost delete " +
                       id);
  }
  report.add(timerChangeSection(addon, lineUp, timer, "Cancelling a recording", true, false));
}

void runDelete(HostedAddon& addon, const std::string& recordId, bool force, Report& report) {
  const LineUp lineUp = loadLineUp(addon, false);
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  report.add(timerChangeSection(addon, lineUp, timer, "Deleting a timer", false, force));
}

void runDemo(HostedAddon& addon, int createStatus, time_t now, Report& report) {
  report.add(statusSection(addon, createStatus));
  const LineUp lineUp = loadLineUp(addon);
  report.add(lineUpSection(lineUp));
  if (lineUp.channels.empty()) {
    throw CommandError("the add-on delivered no channels, so there is no guide to show");
  }
  report.add(nowSection(addon, lineUp, now));

  const PVR_CHANNEL& channel = lineUp.channels.front();
  const GuideWindow evening = eveningOf(now);
  report.add(guideSection(addon, channel, evening));
  report.add(recordingsSection(addon));
  report.add(timersSection(addon.timers(), lineUp, "timers", "Timers"));

  // A programme still to come: from tonight's guide, or else the next one on the channel.
  std::optional<standin::EpgTag> programme;
  for (const standin::EpgTag& tag : gatherGuide(addon, channel, evening).programmes) {
    if (tag.startTime > now) {
      programme = tag;
      break;
    }
  }
  if (!programme) {
    programme = nowAndNextOn(addon, channel, now).next;
  }
  if (!programme) {
    throw CommandError("no programme still to come on " + channelLabel(channel) + " to record");
  }
  PVR_TIMER made{};
  report.add(scheduleSection(addon, lineUp, channel, *programme, made));
  report.add(timersSection(addon.timers(), lineUp, "timersAfterAdd", "Timers after scheduling"));
  report.add(timerChangeSection(addon, lineUp, made, "Deleting the new timer", false, false));
  report.add(timersSection(addon.timers(), lineUp, "timersAfterDelete", "Timers after deleting"));
  addEveningGrid(addon, lineUp, now, report);
}

}  // namespace pvrhost
