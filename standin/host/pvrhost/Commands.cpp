#include "Commands.h"

#include <optional>

#include "ChannelSections.h"
#include "Grid.h"
#include "LineUp.h"
#include "StatusSections.h"
#include "TimerSections.h"

namespace pvrhost {

namespace {

// Whether a timer of `timers` records `programme` on `channel` already.
bool recordedAlready(const std::vector<PVR_TIMER>& timers, const PVR_CHANNEL& channel,
                     const standin::EpgTag& programme) {
  return timersOfProgrammes(timers, channel.iUniqueId, {programme}).front() != nullptr;
}

// A programme still to come on `channel` that no timer records yet: from tonight's guide, or
// else the next ones of the channel's guide.
standin::EpgTag programmeStillToCome(HostedAddon& addon, const PVR_CHANNEL& channel,
                                     GuideWindow evening, time_t now) {
  const std::vector<PVR_TIMER> timers = addon.timers();
  const std::vector<standin::EpgTag> tonight = gatherGuide(addon, channel, evening).programmes;
  const std::vector<standin::EpgTag> later =
      programmesIn(addon.heldGuide(channel), now, now + 7 * 24 * 3600);
  for (const std::vector<standin::EpgTag>* programmes : {&tonight, &later}) {
    for (const standin::EpgTag& tag : *programmes) {
      if (tag.startTime > now && !recordedAlready(timers, channel, tag)) {
        return tag;
      }
    }
  }
  throw CommandError("No programme still to come on " + channelLabel(channel) +
                     " is free to record: each has a timer already.");
}

}  // namespace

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

void runSearch(HostedAddon& addon, const std::string& text, const std::string& group, time_t now,
               Report& report) {
  const LineUp lineUp = loadLineUp(addon);
  const GroupChannels channels = channelsOfGroup(lineUp, group);
  report.add(searchSection(addon, channels.channels, text, channels.group, now));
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
  // scheduleSection needs a timer to work on; here it is not used afterwards, while runDemo passes
  // it on for deletion.
  PVR_TIMER made{};
  report.add(scheduleSection(addon, lineUp, found, programmeAt(addon, found, at), made));
}

void runCancel(HostedAddon& addon, const std::string& recordId, Report& report) {
  const LineUp lineUp = loadLineUp(addon, false);
  // Held by value because the list from timers() is a temporary that is gone after this statement.
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  // Checked before timerChangeSection is called, so a timer that is merely scheduled is left alone
  // and the message points to the subcommand that removes it.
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
  // No state is checked here, unlike in runCancel; `force` goes on to timerChangeSection as given.
  const PVR_TIMER timer = timerWithRecordId(addon.timers(), recordId);
  report.add(timerChangeSection(addon, lineUp, timer, "Deleting a timer", false, force));
}

void runDemo(HostedAddon& addon, int createStatus, time_t now, Report& report) {
  report.add(statusSection(addon, createStatus));
  const LineUp lineUp = loadLineUp(addon);
  report.add(lineUpSection(lineUp));
  // The status and line-up sections are already in the report at this point. The check also guards
  // front() below, which is undefined on an empty vector.
  if (lineUp.channels.empty()) {
    throw CommandError("the add-on delivered no channels, so there is no guide to show");
  }
  report.add(nowSection(addon, lineUp, now));

  const PVR_CHANNEL& channel = lineUp.channels.front();
  const GuideWindow evening = eveningOf(now);
  report.add(guideSection(addon, channel, evening));
  report.add(recordingsSection(addon));
  report.add(timersSection(addon.timers(), lineUp, "timers", "Timers"));

  // The order matters from here on: scheduleSection has to run before timerChangeSection, because
  // both work on `made`, the timer that is to disappear again.
  PVR_TIMER made{};
  const standin::EpgTag programme = programmeStillToCome(addon, channel, evening, now);
  report.add(scheduleSection(addon, lineUp, channel, programme, made));
  // Each of the three timer lists has its own key, so the JSON can hold all of them side by side.
  report.add(timersSection(addon.timers(), lineUp, "timersAfterAdd", "Timers after scheduling"));
  report.add(timerChangeSection(addon, lineUp, made, "Deleting the new timer", false, false));
  report.add(timersSection(addon.timers(), lineUp, "timersAfterDelete", "Timers after deleting"));
  addEveningGrid(addon, lineUp, now, report);
}

}  // namespace pvrhost
