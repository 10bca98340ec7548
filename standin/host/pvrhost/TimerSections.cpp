/*
 * Builds the report sections on recordings and timers, and carries out the commands that schedule,
 * cancel or delete a timer. A listing is sorted by start time once, and that one list is written
 * both as text and as JSON. A command notes how many triggers the add-on has sent, calls the
 * add-on, and gathers the new triggers and the server's reply in a CommandOutcome, from which both
 * forms are written. Scheduling finds its new timer by comparing the add-on's timers before and
 * after the call.
 */
#include "TimerSections.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ChannelSections.h"
#include "GuideSections.h"
#include "RecordJson.h"
#include "standin/common/AsciiText.h"
#include "TerminalText.h"
#include "TextTable.h"
#include "TimeText.h"

namespace pvrhost {

namespace {

// Gives plain equality a function's address with the same type as standin::equalNoCase, which the
// list of comparisons in timerWithRecordId needs.
bool exactlyEqual(std::string_view a, std::string_view b) {
  return a == b;
}

// ---- refreshes the add-on asks for --------------------------------------------------------------

const char* triggerName(standin::Trigger trigger) {
  // Without a default case a compiler can warn when a new trigger has no name here. The names are
  // worded to fit the sentence in refreshesText.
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
  // The min keeps the start within the list should it hold fewer triggers than `before`. With
  // `before` 1 and the triggers Epg, Timers, Recordings, Timers, the answer is "timers",
  // "recordings".
  for (size_t i = std::min(before, all.size()); i < all.size(); ++i) {
    const std::string name = triggerName(all[i]);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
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

// ---- recordings and timers --------------------------------------------------------------------

std::string recordingsText(const std::vector<PVR_RECORDING>& recordings) {
  if (recordings.empty()) {
    return "  No recordings.\n";
  }
  // The channel's column only when the add-on names a recording's channel.
  const bool channels = std::any_of(
      recordings.begin(), recordings.end(),
      [](const PVR_RECORDING& recording) { return !fieldText(recording.strChannelName).empty(); });
  // Columns, headings and each row's cells are built in step: the channel goes in before the title
  // in all three, under the same condition. A change to one needs the same change in the others,
  // or cells land under the wrong heading.
  std::vector<TextTable::Column> columns = {textColumn, numberColumn, textColumn};
  std::vector<std::string> heading = {"Start", "Length", "Recording id"};
  if (channels) {
    columns.push_back(nameColumn);
    heading.push_back(channelHeading);
  }
  columns.push_back(textColumn);
  heading.push_back("Title");
  TextTable table(columns);
  // The heading is an ordinary row, so it counts towards the column widths and is cut like any
  // other.
  table.add(heading);
  for (const PVR_RECORDING& recording : recordings) {
    std::vector<std::string> cells = {localDateTime(recording.recordingTime),
                                      std::to_string(minutesOf(recording.iDuration)) + " min",
                                      fieldText(recording.strRecordingId)};
    if (channels) {
      const std::string channel = fieldText(recording.strChannelName);
      // The dash shows that this recording names no channel, where others in the table do.
      cells.push_back(channel.empty() ? "-" : channel);
    }
    cells.push_back(fieldText(recording.strTitle));
    table.add(cells);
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
    // Two cells are used from this answer, the number and then the name, matching the two headings
    // above.
    const std::vector<std::string> channel = channelCells(lineUp, timer.iClientChannelUid);
    table.add({fieldText(timer.strDirectory), timerStateName(timer.state),
               localDateTime(timer.startTime) + "-" + localClock(timer.endTime), channel[0],
               channel[1], fieldText(timer.strTitle)});
  }
  // The states whose names do not say it all are explained beneath.
  for (const int state : {PVR_TIMER_STATE_NEW, PVR_TIMER_STATE_ERROR}) {
    // Each state is explained once, however many timers are in it, and not at all when none is.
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
  // At most 1023 bytes are copied into a field cleared beforehand, so the text always ends in a
  // zero and no old bytes remain behind it.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// What a timer command did: the timer as the host handed it over, the refreshes the add-on asked
// for and the server's reply.
struct CommandOutcome {
  // As sent to the add-on, so after a cancel it carries the cancelled state.
  PVR_TIMER timer;
  std::vector<std::string> refreshes;
  std::string reply;
};

// Holds copies, so that the text and the JSON can both be written after the add-on's lists have
// changed.
struct Scheduled {
  PVR_CHANNEL channel;
  standin::EpgTag programme;
  CommandOutcome outcome;  // its timer: the one the add-on then listed
};

// Adds a timer for the programme and answers it as the add-on lists it afterwards. Output built
// from the result states PVR_ERROR_NO_ERROR as a fixed value, so this relies on addTimer not
// returning normally after a failure.
Scheduled schedule(HostedAddon& addon, const PVR_CHANNEL& channel,
                   const standin::EpgTag& programme) {
  const PVR_TIMER timer = timerForProgramme(channel, programme);
  // The listing and the trigger count must both be taken before AddTimer: without the first the
  // new timer could not be told from older ones, and without the second earlier refreshes would be
  // reported as this command's.
  const std::vector<PVR_TIMER> before = addon.timers();
  const size_t triggersBefore = addon.triggers().size();
  addon.addTimer(timer);
  // Refreshes and reply are read before the timers are listed again, so they show the state right
  // after AddTimer. The timer put in here is the one asked for and is replaced below.
  Scheduled scheduled{
      channel, programme, {timer, refreshesSince(addon, triggersBefore), addon.serverReply()}};
  const std::vector<PVR_TIMER> after = addon.timers();
  const PVR_TIMER* added = newTimer(before, after, timer);
  // An accepted command that leaves no matching timer is reported as an error, since there would
  // be no record id to show.
  if (added == nullptr) {
    throw CommandError("AddTimer answered " + pvrErrorText(PVR_ERROR_NO_ERROR) +
                       ", but no new timer for " + programme.title + " on " +
                       channelLabel(channel) + " is among the add-on's timers");
  }
  // The listed timer has the record id in strDirectory, which the one asked for leaves empty. It
  // is copied because `added` points into `after`, which ends with this function.
  scheduled.outcome.timer = *added;
  return scheduled;
}

std::string scheduledText(const Scheduled& scheduled) {
  const PVR_TIMER& timer = scheduled.outcome.timer;
  // Texts from the add-on or the server go through visibleText one by one, since the line break in
  // this text has to stay a real one.
  return "Scheduled " + visibleText(scheduled.programme.title) + " on " +
         visibleText(channelLabel(scheduled.channel)) + ", " +
         localSpan(static_cast<time_t>(scheduled.programme.startTime),
                   static_cast<time_t>(scheduled.programme.endTime), true) +
         ": record id " + visibleText(fieldText(timer.strDirectory)) + " (AddTimer answered " +
         pvrErrorText(PVR_ERROR_NO_ERROR) + ")\n" + replyText(scheduled.outcome.reply) +
         refreshesText(scheduled.outcome.refreshes);
}

Json scheduledJson(const Scheduled& scheduled, const LineUp& lineUp) {
  // JSON gets the texts as they are, without visibleText. An empty reply or list of refreshes is
  // still written, whereas the text form leaves its line out.
  return Json::object()
      .set("recordId", fieldText(scheduled.outcome.timer.strDirectory))
      .set("timer", timerJson(scheduled.outcome.timer, lineUp))
      .set("programme", programmeJson(scheduled.programme))
      .set("result", PVR_ERROR_NO_ERROR)
      .set("serverReply", scheduled.outcome.reply)
      .set("refreshes", Json::arrayOf(scheduled.outcome.refreshes));
}

// The entry a change calls: UpdateTimer cancels, DeleteTimer deletes.
const char* changeEntry(bool cancel) {
  return cancel ? "UpdateTimer" : "DeleteTimer";
}

// Cancels the timer through UpdateTimer or deletes it through DeleteTimer, working on a copy so
// that the caller's timer keeps its state. `force` matters only when deleting.
CommandOutcome changeTimer(HostedAddon& addon, const PVR_TIMER& timer, bool cancel, bool force) {
  // Counted before the call, so that refreshesSince reports only what this change set off.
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
  // The timer shown is the one handed to the add-on, not one listed again: after a cancel its
  // state is the one changeTimer set.
  return Json::object()
      .set("timer", timerJson(change.timer, lineUp))
      .set("entry", changeEntry(cancel))
      .set("result", PVR_ERROR_NO_ERROR)
      .set("serverReply", change.reply)
      .set("refreshes", Json::arrayOf(change.refreshes));
}

}  // namespace

Section recordingsSection(HostedAddon& addon) {
  const std::vector<PVR_RECORDING> recordings = byStartTime(
      addon.recordings(), [](const PVR_RECORDING& recording) { return recording.recordingTime; });
  return {"recordings", "Recordings", recordingsText(recordings), recordingsJson(recordings)};
}

Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading) {
  // Sorted once, so that the table and the JSON agree in order. The caller chooses key and
  // heading, so one layout serves different sets of timers.
  const std::vector<PVR_TIMER> inOrder =
      byStartTime(timers, [](const PVR_TIMER& timer) { return timer.startTime; });
  return {key, heading, timersText(inOrder, lineUp), timersJson(inOrder, lineUp)};
}

// Fills the timer the host hands to AddTimer. The channel and start time set here are also what
// newTimer later looks for, so changing how they are derived affects finding the new timer.
PVR_TIMER timerForProgramme(const PVR_CHANNEL& channel, const standin::EpgTag& programme) {
  // Fields not set below stay zero, among them strDirectory, so a timer still to be added has an
  // empty record id.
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

// Answers the timer in `after` that `before` lacks and that has the scheduled channel and start
// time, or null. The answer points into `after`, so it holds only as long as that list is left
// unchanged.
const PVR_TIMER* newTimer(const std::vector<PVR_TIMER>& before, const std::vector<PVR_TIMER>& after,
                          const PVR_TIMER& scheduled) {
  // Both lists come from the add-on as the server wrote them, so ids are compared as they are.
  std::unordered_set<std::string> known;
  for (const PVR_TIMER& timer : before) {
    known.insert(fieldText(timer.strDirectory));
  }
  const PVR_TIMER* found = nullptr;
  for (const PVR_TIMER& timer : after) {
    // The start must match to the second: a new timer listed with a shifted start is not taken for
    // the scheduled one.
    if (known.count(fieldText(timer.strDirectory)) > 0 ||
        timer.iClientChannelUid != scheduled.iClientChannelUid ||
        timer.startTime != scheduled.startTime) {
      continue;
    }
    // The first candidate is kept as a fallback, and one with the scheduled title replaces it. If
    // new timers 8 and 9 both fit and only 9 has the title, 8 is found first and then gives way to
    // 9; if neither has it, 8 stays.
    if (found == nullptr || fieldText(timer.strTitle) == fieldText(scheduled.strTitle)) {
      found = &timer;
    }
  }
  return found;
}

Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme, PVR_TIMER& made) {
  const Scheduled scheduled = schedule(addon, channel, programme);
  // Set only once scheduling has succeeded: when schedule throws, the caller's `made` is left as
  // it was.
  made = scheduled.outcome.timer;
  return {"scheduled", "Scheduling a recording", scheduledText(scheduled),
          scheduledJson(scheduled, lineUp)};
}

// Answers a reference into `timers`, which must outlive it. With the ids "Ab1" and "ab1" in that
// order, asking for "ab1" finds the second in the exact pass, while "AB1" matches neither exactly
// and gets the first in the pass that sets case aside.
const PVR_TIMER& timerWithRecordId(const std::vector<PVR_TIMER>& timers,
                                   const std::string& recordId) {
  // Ids that differ only in letter case belong to different timers; letter case is set aside
  // only for an id that no timer has as it is, as the add-on does.
  for (const auto& same : {&exactlyEqual, &standin::equalNoCase}) {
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
  // The change is made before any output is built, so if the call throws there is no section.
  // `cancel` has to be the same in all three calls, as it chooses the entry called as well as the
  // words and the entry name reported.
  const CommandOutcome change = changeTimer(addon, timer, cancel, force);
  return {cancel ? "cancelled" : "deleted", heading, changeText(change, cancel),
          changeJson(change, cancel, lineUp)};
}

}  // namespace pvrhost
