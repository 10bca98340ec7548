#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "Grid.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TerminalText.h"
#include "TimeText.h"

namespace pvrhost {

namespace {

// How far past a point in time pvrhost asks for the guide when it looks for one programme.
constexpr time_t lookAheadSeconds = 12 * 3600;

// ---- text layout ------------------------------------------------------------------------------

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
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
  const std::vector<standin::Trigger> all = addon.host().triggers();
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

std::string programmeLine(const standin::EpgTag& tag) {
  std::string line =
      localSpan(static_cast<time_t>(tag.startTime), static_cast<time_t>(tag.endTime)) + "  " +
      tag.title;
  if (!tag.genreDescription.empty()) {
    line += "  (" + tag.genreDescription + ")";
  }
  return line;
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
      {"channel settings", capabilities.bSupportsChannelSettings},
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
  for (const standin::Notification& notification : addon.host().notifications()) {
    notificationsJson.push(notification.text);
    notificationsText += (notificationsText.empty() ? "" : "; ") + notification.text;
  }

  std::ostringstream text;
  text << "Status:         " << createStatus << " (" << addonStatusMeaning(createStatus) << ")\n"
       << "Backend:        " << backendName << " " << backendVersion << "\n"
       << "Connection:     " << connection << "\n"
       << "PVR API:        " << pvrApi << " (minimum " << minimumPvrApi << ")\n"
       << "GUI API:        " << guiApi << " (minimum " << minimumGuiApi << ")\n"
       << "Capabilities:   " << (capabilityText.empty() ? "none" : capabilityText) << "\n"
       << "Settings:       " << (settingsText.empty() ? "none stored" : settingsText) << "\n"
       << "Notifications:  " << (notificationsText.empty() ? "none" : notificationsText) << "\n";
  Json json = Json::object()
                  .set("status", createStatus)
                  .set("meaning", addonStatusMeaning(createStatus))
                  .set("backendName", backendName)
                  .set("backendVersion", backendVersion)
                  .set("connectionString", connection)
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

std::string channelLine(const PVR_CHANNEL& channel) {
  return "  " + rightAligned(std::to_string(channel.iChannelNumber), 4) + "  " +
         padded(fieldText(channel.strChannelName), 24) + "  " + fieldText(channel.strStreamURL) +
         "\n";
}

Section lineUpSection(const LineUp& lineUp) {
  std::ostringstream text;
  Json groupsJson = Json::array();
  std::vector<unsigned int> grouped;
  for (const ChannelGroup& group : lineUp.groups) {
    const std::string name = fieldText(group.group.strGroupName);
    text << name << (group.group.bIsRadio ? " (radio)" : "") << "\n";
    Json membersJson = Json::array();
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      grouped.push_back(member.iChannelUniqueId);
      const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
      if (channel != nullptr) {
        text << channelLine(*channel);
      } else {
        text << "  " << rightAligned(std::to_string(member.iChannelNumber), 4) << "  (channel id "
             << member.iChannelUniqueId << " is not in the line-up)\n";
      }
      membersJson.push(Json::object()
                           .set("channelUid", member.iChannelUniqueId)
                           .set("channelNumber", member.iChannelNumber)
                           .set("channel", channel != nullptr ? channelJson(*channel) : Json()));
    }
    if (group.members.empty()) {
      text << "  (no channels)\n";
    }
    groupsJson.push(Json::object()
                        .set("name", name)
                        .set("radio", group.group.bIsRadio)
                        .set("members", membersJson));
  }
  Json ungroupedJson = Json::array();
  Json channelsJson = Json::array();
  std::string ungroupedText;
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    channelsJson.push(channelJson(channel));
    if (std::find(grouped.begin(), grouped.end(), channel.iUniqueId) == grouped.end()) {
      ungroupedText += channelLine(channel);
      ungroupedJson.push(channelJson(channel));
    }
  }
  if (!ungroupedText.empty()) {
    text << "Without group\n" << ungroupedText;
  }
  if (lineUp.channels.empty()) {
    text << "No channels.\n";
  }
  Json json = Json::object()
                  .set("groups", groupsJson)
                  .set("ungrouped", ungroupedJson)
                  .set("channels", channelsJson);
  return {"channels", "Channels by group", text.str(), json};
}

Section guideSection(HostedAddon& addon, const PVR_CHANNEL& channel, GuideWindow window) {
  const std::vector<standin::EpgTag> programmes =
      programmesIn(addon.guide(channel, window.from, window.to), window.from, window.to);
  std::ostringstream text;
  text << channelLabel(channel) << ", " << localDateTime(window.from) << " to "
       << localDateTime(window.to) << "\n";
  Json programmesJson = Json::array();
  for (const standin::EpgTag& tag : programmes) {
    text << "  " << programmeLine(tag) << "\n";
    programmesJson.push(programmeJson(tag));
  }
  if (programmes.empty()) {
    text << "  (no programmes)\n";
  }
  Json json = Json::object()
                  .set("channel", channelJson(channel))
                  .set("from", timeJson(window.from))
                  .set("to", timeJson(window.to))
                  .set("fromLocal", localDateTime(window.from))
                  .set("toLocal", localDateTime(window.to))
                  .set("programmes", programmesJson);
  return {"guide", "Guide of " + channelLabel(channel), text.str(), json};
}

Section nowSection(HostedAddon& addon, const LineUp& lineUp, time_t now) {
  std::ostringstream text;
  text << "At " << localDateTime(now) << "\n";
  Json channelsJson = Json::array();
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    const NowAndNext found =
        nowAndNextOf(programmesIn(addon.guide(channel, now, now + lookAheadSeconds), now,
                                  now + lookAheadSeconds),
                     now);
    const std::string label = "  " + rightAligned(std::to_string(channel.iChannelNumber), 4) +
                              "  " + padded(fieldText(channel.strChannelName), 20) + "  ";
    text << label << "now   " << (found.now ? programmeLine(*found.now) : "(nothing)") << "\n"
         << std::string(label.size(), ' ') << "next  "
         << (found.next ? programmeLine(*found.next) : "(nothing)") << "\n";
    channelsJson.push(Json::object()
                          .set("channel", channelJson(channel))
                          .set("now", found.now ? programmeJson(*found.now) : Json())
                          .set("next", found.next ? programmeJson(*found.next) : Json()));
  }
  if (lineUp.channels.empty()) {
    text << "  No channels.\n";
  }
  Json json = Json::object()
                  .set("time", timeJson(now))
                  .set("timeLocal", localDateTime(now))
                  .set("channels", channelsJson);
  return {"now", "Now and next", text.str(), json};
}

Section recordingsSection(HostedAddon& addon) {
  const std::vector<PVR_RECORDING> recordings = addon.recordings();
  std::ostringstream text;
  Json json = Json::array();
  for (const PVR_RECORDING& recording : recordings) {
    text << "  " << localDateTime(recording.recordingTime) << "  "
         << rightAligned(std::to_string(recording.iDuration / 60), 4) << " min  "
         << fieldText(recording.strTitle);
    if (recording.strChannelName[0] != '\0') {
      text << "  [" << fieldText(recording.strChannelName) << "]";
    }
    text << "  id " << fieldText(recording.strRecordingId) << "\n";
    json.push(recordingJson(recording));
  }
  if (recordings.empty()) {
    text << "  No recordings.\n";
  }
  return {"recordings", "Recordings", text.str(), Json::object().set("recordings", json)};
}

Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading) {
  size_t idWidth = 2;
  for (const PVR_TIMER& timer : timers) {
    idWidth = std::max(idWidth, fieldText(timer.strDirectory).size());
  }
  std::ostringstream text;
  Json json = Json::array();
  for (const PVR_TIMER& timer : timers) {
    text << "  " << padded(fieldText(timer.strDirectory), idWidth) << "  "
         << padded(timerStateName(timer.state), 9) << "  " << localDateTime(timer.startTime) << "-"
         << localClock(timer.endTime) << "  "
         << padded(channelLabelOfUid(lineUp, timer.iClientChannelUid), 20) << "  "
         << fieldText(timer.strTitle) << "\n";
    json.push(timerJson(timer, lineUp));
  }
  if (timers.empty()) {
    text << "  No timers.\n";
  }
  return {key, heading, text.str(), Json::object().set("timers", json)};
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

Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme) {
  const PVR_TIMER timer = timerForProgramme(channel, programme);
  const size_t triggersBefore = addon.host().triggers().size();
  addon.addTimer(timer);
  const std::vector<standin::Trigger> triggers = triggersSince(addon, triggersBefore);
  std::ostringstream text;
  text << "Scheduled " << programme.title << " on " << channelLabel(channel) << ", "
       << localSpan(timer.startTime, timer.endTime, true) << " (AddTimer answered "
       << pvrErrorText(PVR_ERROR_NO_ERROR) << ")\n"
       << triggersText(triggers);
  Json json = Json::object()
                  .set("timer", timerJson(timer, lineUp))
                  .set("programme", programmeJson(programme))
                  .set("result", PVR_ERROR_NO_ERROR)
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
                           const char* entry, const std::string& key, const std::string& heading,
                           const std::string& verb, bool cancel, bool force) {
  const size_t triggersBefore = addon.host().triggers().size();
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
  text << verb << " " << fieldText(timer.strTitle) << " (record id " << recordId << "; " << entry
       << " answered " << pvrErrorText(PVR_ERROR_NO_ERROR) << ")\n"
       << triggersText(triggers);
  Json json = Json::object()
                  .set("timer", timerJson(changed, lineUp))
                  .set("entry", entry)
                  .set("result", PVR_ERROR_NO_ERROR)
                  .set("refreshes", triggersJson(triggers));
  return {key, heading, text.str(), json};
}

// The timer of `timers` that stands for `scheduled`: same channel, start and title.
const PVR_TIMER* timerLike(const std::vector<PVR_TIMER>& timers, const PVR_TIMER& scheduled) {
  for (const PVR_TIMER& timer : timers) {
    if (timer.iClientChannelUid == scheduled.iClientChannelUid &&
        timer.startTime == scheduled.startTime &&
        fieldText(timer.strTitle) == fieldText(scheduled.strTitle)) {
      return &timer;
    }
  }
  return nullptr;
}

// ---- report -----------------------------------------------------------------------------------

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
  if (json_) {
    std::cout << (headings_ || !single_ ? document_ : *single_).dump() << std::flush;
  }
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
  const LineUp lineUp = loadLineUp(addon);
  report.add(timersSection(addon.timers(), lineUp, "timers", "Timers"));
}

void runRecord(HostedAddon& addon, const std::string& channel, time_t at, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const PVR_CHANNEL& found = findChannel(lineUp, channel);
  report.add(scheduleSection(addon, lineUp, found, programmeAt(addon, found, at)));
}

void runCancel(HostedAddon& addon, const std::string& recordId, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  report.add(timerChangeSection(addon, lineUp, timer, "UpdateTimer", "cancelled",
                                "Cancelling a recording", "Cancelled", true, false));
}

void runDelete(HostedAddon& addon, const std::string& recordId, bool force, Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  report.add(timerChangeSection(addon, lineUp, timer, "DeleteTimer", "deleted", "Deleting a timer",
                                "Deleted", false, force));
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
  report.add(scheduleSection(addon, lineUp, channel, *programme));

  const PVR_TIMER scheduled = timerForProgramme(channel, *programme);
  const std::vector<PVR_TIMER> timersAfterAdd = addon.timers();
  report.add(timersSection(timersAfterAdd, lineUp, "timersAfterAdd", "Timers after scheduling"));
  const PVR_TIMER* added = timerLike(timersAfterAdd, scheduled);
  if (added == nullptr) {
    throw CommandError("the scheduled recording of " + programme->title +
                       " is not among the add-on's timers");
  }
  report.add(timerChangeSection(addon, lineUp, *added, "DeleteTimer", "deleted",
                                "Deleting the new timer", "Deleted", false, false));
  report.add(timersSection(addon.timers(), lineUp, "timersAfterDelete", "Timers after deleting"));
  addEveningGrid(addon, lineUp, now, report);
}

}  // namespace pvrhost
