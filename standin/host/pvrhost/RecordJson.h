#pragma once
// The JSON forms of the host records, shared by every picture pvrhost draws (--json, the grid's
// data and the web front end's API), so that they can never disagree.

#include <ctime>

#include "Json.h"
#include "LineUp.h"

namespace pvrhost {

// "2024-01-06T18:00:00+01:00": local time with its UTC offset.
Json timeJson(time_t time);
Json channelJson(const PVR_CHANNEL& channel);
// A text the add-on may hand over as null.
Json nullableText(const std::string& text, bool isNull);
Json programmeJson(const standin::EpgTag& tag);
// With the timer's channel from `lineUp`, or null when the line-up has none.
Json timerJson(const PVR_TIMER& timer, const LineUp& lineUp);
Json recordingJson(const PVR_RECORDING& recording);

}  // namespace pvrhost
