#pragma once
// What each subcommand of pvrhost does once the add-on is created: it asks the hosted add-on and
// hands its findings to a Report, which shows them as text or as JSON. The sections they are made
// of (ChannelSections.h, GuideSections.h, StatusSections.h, TimerSections.h) are shown by the
// guide grid and the web front end too.

#include <ctime>
#include <string>

#include "GuideSections.h"
#include "HostedAddon.h"
#include "Report.h"

namespace pvrhost {

void runStatus(HostedAddon& addon, int createStatus, Report& report);
void runChannels(HostedAddon& addon, Report& report);
void runGuide(HostedAddon& addon, const std::string& channel, GuideWindow window, Report& report);
void runNow(HostedAddon& addon, time_t now, Report& report);
// The programmes that have not ended by `now` whose title, episode name or description holds
// `text` in any letter case, on the channels of `group` (empty: all).
void runSearch(HostedAddon& addon, const std::string& text, const std::string& group, time_t now,
               Report& report);
void runRecordings(HostedAddon& addon, Report& report);
void runTimers(HostedAddon& addon, Report& report);
// Records the programme on `channel` at `at`; one that has ended by `now` is refused.
void runRecord(HostedAddon& addon, const std::string& channel, time_t at, time_t now,
               Report& report);
// Fails unless the timer records now: cancel stops a running recording.
void runCancel(HostedAddon& addon, const std::string& recordId, Report& report);
void runDelete(HostedAddon& addon, const std::string& recordId, bool force, Report& report);
// Walks through what a media center does with the add-on, scheduling and deleting a recording.
void runDemo(HostedAddon& addon, int createStatus, time_t now, Report& report);

}  // namespace pvrhost
