#pragma once
// Recordings and timers as pvrhost shows them, and the timer commands: scheduling a programme
// (AddTimer), cancelling a running recording (UpdateTimer) and deleting a timer (DeleteTimer),
// each shown with what the add-on answered, the server's reply and the refreshes asked for.

#include <string>
#include <vector>

#include "LineUp.h"
#include "Report.h"

namespace pvrhost {

// "pvrhost recordings": the recordings by start time.
Section recordingsSection(HostedAddon& addon);
// "pvrhost timers": `timers` in time order, under `heading` (keyed `key` in JSON).
Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading);

// The timer a host makes for a programme of the guide.
PVR_TIMER timerForProgramme(const PVR_CHANNEL& channel, const standin::EpgTag& programme);
// The timer of `after` whose record id `before` lacks and that stands for `scheduled`: same
// channel and start, and the same title when the add-on kept it. AddTimer answers no id, so this
// is how a host learns which timer it made. Null when there is none; the pointer lives as long as
// `after`.
const PVR_TIMER* newTimer(const std::vector<PVR_TIMER>& before, const std::vector<PVR_TIMER>& after,
                          const PVR_TIMER& scheduled);
// Throws CommandError saying so when `programme` on `channel` has ended by `now`.
void refuseEnded(const PVR_CHANNEL& channel, const standin::EpgTag& programme, time_t now);
// Schedules `programme` through AddTimer and finds the timer it made in GetTimers (`made`); the
// section tells the new record id, whether the recording runs from `now` on, and, as its detail,
// what the add-on and the server answered. A programme that has ended by `now` is refused with a
// CommandError before anything reaches the add-on.
Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme, time_t now, PVR_TIMER& made);

// The timer whose record id is `recordId`, or else the first whose id is `recordId` in another
// letter case; throws CommandError when there is none. The reference lives as long as `timers`.
const PVR_TIMER& timerWithRecordId(const std::vector<PVR_TIMER>& timers,
                                   const std::string& recordId);
// Cancels `timer` through UpdateTimer (`cancel`) or deletes it through DeleteTimer (with `force`
// when asked); the section, keyed "cancelled" or "deleted", tells what the add-on answered. A
// delete that fails is checked against the timers asked afresh: a timer the server no longer has
// was already gone, which is what the user wanted ("alreadyGone" in JSON).
Section timerChangeSection(HostedAddon& addon, const LineUp& lineUp, const PVR_TIMER& timer,
                           const std::string& heading, bool cancel, bool force);

}  // namespace pvrhost
