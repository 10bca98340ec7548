#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unordered_set>

#include "Grid.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TextTable.h"
#include "TimeText.h"

namespace pvrhost {

namespace {

// How far past a point in time pvrhost asks for the guide when it looks for one programme.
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

Json triggersJson(const std::vector<standin::Trigger>& triggers) {
  Json names = Json::array();
  for (const standin::Trigger trigger : triggers) {
    names.push(triggerName(trigger));
  }
  return names;
}

// The refreshes the add-on asked for since `before` triggers had reached the host.
std::vector<standin::Trigger> triggersSince(HostedAddon& addon, size_t before) {
  const std::vector<standin::Trigger>& all = addon.triggers();
  return std::vector<standin::Trigger>(
      all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
}

std::string triggersText(const std::vector<standin::Trigger>& triggers) {
  if (triggers.empty()) {
    return "";
  }
  std::string text = "The add-on asked the host to refresh:";
  for (const standin::Trigger trigger : triggers) {
    text += std::string(" ") + triggerName(trigger);
  }
  return text + "\n";
}

// The server's words of its reply to the last command, on a line of their own.
std::string replyLine(const HostedAddon& addon) {
  return addon.serverReply().empty() ? "" : "The server answered: " + addon.serverReply() + "\n";
}

}  // namespace

// ---- the guide --------------------------------------------------------------------------------

// The programmes of `tags` that overlap [from, to), by start time. The add-on also sends the
// first programme after the window; a host shows only the window.
std::vector<standin::EpgTag> programmesIn(std::vector<standin::EpgTag> tags, time_t from,
                                          time_t to) {
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) {
                              return tag.endTime <= from || tag.startTime >= to;
                            }),
             tags.end());
  std::stable_sort(
      tags.begin(), tags.end(),
      [](const standin::EpgTag& a, const standin::EpgTag& b) { return a.startTime < b.startTime; });
  return tags;
}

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

// ---- the sections -----------------------------------------------------------------------------

std::string entryText(const char* (*entry)(), const char* name) {
  const char* text = requireEntry(entry, name)();
  return text != nullptr ? text : "";
}

Section statusSection(HostedAddon& addon, int createStatus) {
  const PVRClient& pvr = addon.pvr();
  const std::string backendName = entryText(pvr.GetBackendName, "GetBackendName");
  const std::string backendVersion = entryText(pvr.GetBackendVersion, "GetBackendVersion");
  const std::string connection = entryText(pvr.GetConnectionString, "GetConnectionString");
  const std::string pvrApi = entryText(pvr.GetPVRAPIVersion, "GetPVRAPIVersion");
  const std::string minimumPvrApi =
      entryText(pvr.GetMininumPVRAPIVersion, "GetMininumPVRAPIVersion");
  const std::string guiApi = entryText(pvr.GetGUIAPIVersion, "GetGUIAPIVersion");
  const std::string minimumGuiApi =
      entryText(pvr.GetMininumGUIAPIVersion, "GetMininumGUIAPIVersion");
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
  std::string capabilityText;
  Json capabilityJson = Json::array();
  for (const auto& [name, supported] : flags) {
    if (supported) {
      capabilityText += (capabilityText.empty() ? "" : ", ") + std::string(name);
      capabilityJson.push(name);
    }
  }

  std::vector<std::pair<std::string, std::string>> settings;
  try {
    settings = standin::readSettings(addon.options().userDir);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
  Json settingsJson = Json::object();
  std::string settingsText;
  for (const auto& [name, value] : settings) {
    settingsJson.set(name, value);
    settingsText += (settingsText.empty() ? "" : ", ") + name + "=" + value;
  }

  Json notificationsJson = Json::array();
  std::string notificationsText;
  for (const standin::Notification& notification : addon.notifications()) {
    notificationsJson.push(notification.text);
    notificationsText += (notificationsText.empty() ? "" : "; ") + notification.text;
  }

  // The add-on's own answers say "connected" whatever became of its requests; the host tells
  // whether the server answered.
  const PlaylistRequest& playlist = addon.playlistRequest();
  const std::string serverProblem = addon.serverProblem();
  std::ostringstream text;
  text << "Status:         " << createStatus << " (" << addonStatusMeaning(createStatus) << ")\n"
       << "Backend:        " << backendName << " " << backendVersion << "\n"
       << "Connection:     " << connection << "\n"
       << "Server:         "
       << (serverProblem.empty() ? "answered the playlist request " + playlist.url : serverProblem)
       << "\n"
       << "PVR API:        " << pvrApi << " (minimum " << minimumPvrApi << ")\n"
       << "GUI API:        " << guiApi << " (minimum " << minimumGuiApi << ")\n"
       << "Capabilities:   " << (capabilityText.empty() ? "none" : capabilityText) << "\n"
       << "Settings:       " << (settingsText.empty() ? "none stored" : settingsText) << "\n"
       << "Notifications:  " << (notificationsText.empty() ? "none" : notificationsText) << "\n";
  Json json =
      Json::object()
          .set("status", createStatus)
          .set("meaning", addonStatusMeaning(createStatus))
          .set("backendName", backendName)
          .set("backendVersion", backendVersion)
          .set("connectionString", connection)
          .set("server", Json::object()
                             .set("playlistRequested", playlist.made)
                             .set("playlistAnswered", playlist.answered)
                             .set("playlistUrl", playlist.url)
                             .set("problem", nullableText(serverProblem, serverProblem.empty())))
          .set("pvrApiVersion", pvrApi)
          .set("minimumPvrApiVersion", minimumPvrApi)
          .set("guiApiVersion", guiApi)
          .set("minimumGuiApiVersion", minimumGuiApi)
          .set("capabilities", capabilityJson)
          .set("settings", settingsJson)
          .set("notifications", notificationsJson)
          .set("addon", addon.options().addonPath)
          .set("userDir", addon.options().userDir);
  return {"status", "Status", text.str(), json};
}

// The columns every channel table starts with: the number, right-aligned, and the name, which
// gives up width first on a narrow terminal.
const TextTable::Column numberColumn{TextTable::Align::Right, false};
const TextTable::Column nameColumn{TextTable::Align::Left, true};
const TextTable::Column textColumn{TextTable::Align::Left, false};

std::string numberText(unsigned int number) {
  return std::to_string(number);
}

// The number and name cells of the channel with unique id `uid`; a channel the line-up lacks is
// named by its id.
std::vector<std::string> channelCells(const LineUp& lineUp, int uid) {
  const PVR_CHANNEL* channel = channelByUid(lineUp, static_cast<unsigned int>(uid));
  if (channel == nullptr) {
    return {"", "channel id " + std::to_string(uid)};
  }
  return {numberText(channel->iChannelNumber), fieldText(channel->strChannelName)};
}

Section lineUpSection(const LineUp& lineUp) {
  TextTable table({numberColumn, nameColumn, textColumn});
  Json groupsJson = Json::array();
  std::unordered_set<unsigned int> grouped;
  for (const ChannelGroup& group : lineUp.groups) {
    const std::string name = fieldText(group.group.strGroupName);
    table.addLine(name + (group.group.bIsRadio ? " (radio)" : ""));
    Json membersJson = Json::array();
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      grouped.insert(member.iChannelUniqueId);
      const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
      if (channel != nullptr) {
        table.add({numberText(channel->iChannelNumber), fieldText(channel->strChannelName),
                   fieldText(channel->strStreamURL)});
      } else {
        table.add(
            {numberText(member.iChannelNumber),
             "(channel id " + std::to_string(member.iChannelUniqueId) + " is not in the line-up)"});
      }
      membersJson.push(Json::object()
                           .set("channelUid", member.iChannelUniqueId)
                           .set("channelNumber", member.iChannelNumber)
                           .set("channel", channel != nullptr ? channelJson(*channel) : Json()));
    }
    if (group.members.empty()) {
      table.addLine("  (no channels)");
    }
    groupsJson.push(Json::object()
                        .set("name", name)
                        .set("radio", group.group.bIsRadio)
                        .set("members", membersJson));
  }
  Json ungroupedJson = Json::array();
  Json channelsJson = Json::array();
  bool headed = false;
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    channelsJson.push(channelJson(channel));
    if (grouped.count(channel.iUniqueId) == 0) {
      if (!headed) {
        table.addLine("Without group");
        headed = true;
      }
      table.add({numberText(channel.iChannelNumber), fieldText(channel.strChannelName),
                 fieldText(channel.strStreamURL)});
      ungroupedJson.push(channelJson(channel));
    }
  }
  std::string text = table.render(tableWidth());
  if (lineUp.channels.empty()) {
    text += "No channels.\n";
  }
  Json json = Json::object()
                  .set("groups", groupsJson)
                  .set("ungrouped", ungroupedJson)
                  .set("channels", channelsJson);
  return {"channels", "Channels by group", text, json};
}

Section guideSection(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  const std::vector<standin::EpgTag> programmes =
      programmesIn(addon.guide(channel, window.from, window.to), window.from, window.to);
  TextTable table({textColumn, textColumn});
  table.addLine(channelLabel(channel) + ", " + localDateTime(window.from) + " to " +
                localDateTime(window.to));
  Json programmesJson = Json::array();
  for (const standin::EpgTag& tag : programmes) {
    table.add(programmeCells(tag));
    programmesJson.push(programmeJson(tag));
  }
  if (programmes.empty()) {
    table.addLine("  (no programmes)");
  }
  Json json = Json::object()
                  .set("channel", channelJson(channel))
                  .set("from", timeJson(window.from))
                  .set("to", timeJson(window.to))
                  .set("programmes", programmesJson);
  return {"guide", "Guide of " + channelLabel(channel), table.render(tableWidth()), json};
}

Section nowSection(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  TextTable table({numberColumn, nameColumn, textColumn, textColumn, textColumn});
  table.addLine("At " + localDateTime(now));
  Json channelsJson = Json::array();
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    const NowAndNext found =
        nowAndNextOf(programmesIn(addon.guide(channel, now, now + lookAheadSeconds), now,
                                  now + lookAheadSeconds),
                     now);
    // Two rows per channel; the channel's number and name stand in the first.
    const std::pair<const char*, const std::optional<standin::EpgTag>*> rows[] = {
        {"now", &found.now}, {"next", &found.next}};
    bool first = true;
    for (const auto& [label, programme] : rows) {
      std::vector<std::string> cells = {first ? numberText(channel.iChannelNumber) : "",
                                        first ? fieldText(channel.strChannelName) : "", label};
      first = false;
      const std::vector<std::string> programmeText = programme->has_value()
                                                         ? programmeCells(**programme)
                                                         : std::vector<std::string>{"(nothing)"};
      cells.insert(cells.end(), programmeText.begin(), programmeText.end());
      table.add(cells);
    }
    channelsJson.push(Json::object()
                          .set("channel", channelJson(channel))
                          .set("now", found.now ? programmeJson(*found.now) : Json())
                          .set("next", found.next ? programmeJson(*found.next) : Json()));
  }
  if (lineUp.channels.empty()) {
    table.addLine("  No channels.");
  }
  Json json = Json::object().set("time", timeJson(now)).set("channels", channelsJson);
  return {"now", "Now and next", table.render(tableWidth()), json};
}

// Recordings by start time; those that start together keep the add-on's order.
std::vector<PVR_RECORDING> byStartTime(std::vector<PVR_RECORDING> recordings) {
  std::stable_sort(recordings.begin(), recordings.end(),
                   [](const PVR_RECORDING& a, const PVR_RECORDING& b) {
                     return a.recordingTime < b.recordingTime;
                   });
  return recordings;
}

Section recordingsSection(HostedAddon& addon) {
  const std::vector<PVR_RECORDING> recordings = byStartTime(addon.recordings());
  TextTable table({textColumn, numberColumn, textColumn, nameColumn, textColumn});
  Json json = Json::array();
  for (const PVR_RECORDING& recording : recordings) {
    const std::string channel = fieldText(recording.strChannelName);
    table.add({localDateTime(recording.recordingTime),
               std::to_string(recording.iDuration / 60) + " min",
               fieldText(recording.strRecordingId), channel.empty() ? "-" : channel,
               fieldText(recording.strTitle)});
    json.push(recordingJson(recording));
  }
  std::string text = table.render(tableWidth());
  if (recordings.empty()) {
    text += "  No recordings.\n";
  }
  return {"recordings", "Recordings", text, Json::object().set("recordings", json)};
}

Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading) {
  TextTable table({textColumn, textColumn, textColumn, numberColumn, nameColumn, textColumn});
  Json json = Json::array();
  for (const PVR_TIMER& timer : timers) {
    const std::vector<std::string> channel = channelCells(lineUp, timer.iClientChannelUid);
    table.add({fieldText(timer.strDirectory), timerStateName(timer.state),
               localDateTime(timer.startTime) + "-" + localClock(timer.endTime), channel[0],
               channel[1], fieldText(timer.strTitle)});
    json.push(timerJson(timer, lineUp));
  }
  std::string text = table.render(tableWidth());
  if (timers.empty()) {
    text += "  No timers.\n";
  }
  return {key, heading, text, Json::object().set("timers", json)};
}

void copyField(char (&field)[1024], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The timer a host makes for a programme of the guide.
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

// Schedules `programme`; the section names the new timer's record id, found in the timers after.
Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme, PVR_TIMER& made) {
  const PVR_TIMER timer = timerForProgramme(channel, programme);
  const std::vector<PVR_TIMER> before = addon.timers();
  const size_t triggersBefore = addon.triggers().size();
  addon.addTimer(timer);
  const std::vector<standin::Trigger> triggers = triggersSince(addon, triggersBefore);
  const std::vector<PVR_TIMER> after = addon.timers();
  const PVR_TIMER* added = newTimer(before, after, timer);
  if (added == nullptr) {
    throw CommandError("AddTimer answered " + pvrErrorText(PVR_ERROR_NO_ERROR) +
                       ", but no new timer for " + programme.title + " on " +
                       channelLabel(channel) + " is among the add-on's timers");
  }
  made = *added;
  const std::string recordId = fieldText(made.strDirectory);
  std::ostringstream text;
  text << "Scheduled " << programme.title << " on " << channelLabel(channel) << ", "
       << localSpan(timer.startTime, timer.endTime, true) << ": record id " << recordId
       << " (AddTimer answered " << pvrErrorText(PVR_ERROR_NO_ERROR) << ")\n"
       << replyLine(addon) << triggersText(triggers);
  Json json = Json::object()
                  .set("recordId", recordId)
                  .set("timer", timerJson(made, lineUp))
                  .set("programme", programmeJson(programme))
                  .set("result", PVR_ERROR_NO_ERROR)
                  .set("serverReply", addon.serverReply())
                  .set("refreshes", triggersJson(triggers));
  return {"scheduled", "Scheduling a recording", text.str(), json};
}

// The programme on `channel` at `at`.
standin::EpgTag programmeAt(HostedAddon& addon, const PVR_CHANNEL& channel, time_t at) {
  for (const standin::EpgTag& tag : addon.guide(channel, at, at + lookAheadSeconds)) {
    if (tag.startTime <= at && at < tag.endTime) {
      return tag;
    }
  }
  throw CommandError("no programme on " + channelLabel(channel) + " at " + localDateTime(at));
}

const PVR_TIMER& timerWithRecordId(const std::vector<PVR_TIMER>& timers,
                                   const std::string& recordId) {
  for (const PVR_TIMER& timer : timers) {
    if (equalIgnoringCase(fieldText(timer.strDirectory), recordId)) {
      return timer;
    }
  }
  throw CommandError("no timer with record id " + recordId + " (see pvrhost timers)");
}

Section timerChangeSection(HostedAddon& addon, const LineUp& lineUp, const PVR_TIMER& timer,
                           const std::string& heading, bool cancel, bool force) {
  const char* const entry = cancel ? "UpdateTimer" : "DeleteTimer";
  const size_t triggersBefore = addon.triggers().size();
  PVR_TIMER changed = timer;
  if (cancel) {
    changed.state = PVR_TIMER_STATE_CANCELLED;
    addon.updateTimer(changed);
  } else {
    addon.deleteTimer(changed, force);
  }
  const std::vector<standin::Trigger> triggers = triggersSince(addon, triggersBefore);
  const std::string recordId = fieldText(timer.strDirectory);
  std::ostringstream text;
  text << (cancel ? "Cancelled" : "Deleted") << " " << fieldText(timer.strTitle) << " (record id "
       << recordId << "; " << entry << " answered " << pvrErrorText(PVR_ERROR_NO_ERROR) << ")\n"
       << replyLine(addon) << triggersText(triggers);
  Json json = Json::object()
                  .set("timer", timerJson(changed, lineUp))
                  .set("entry", entry)
                  .set("result", PVR_ERROR_NO_ERROR)
                  .set("serverReply", addon.serverReply())
                  .set("refreshes", triggersJson(triggers));
  return {cancel ? "cancelled" : "deleted", heading, text.str(), json};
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
  for (const standin::EpgTag& tag :
       programmesIn(addon.guide(channel, evening.from, evening.to), evening.from, evening.to)) {
    if (tag.startTime > now) {
      programme = tag;
      break;
    }
  }
  if (!programme) {
    programme = nowAndNextOf(programmesIn(addon.guide(channel, now, now + lookAheadSeconds), now,
                                          now + lookAheadSeconds),
                             now)
                    .next;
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
