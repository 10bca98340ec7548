#pragma once
// Host records as the media center fills them for a request.

#include <string>

#include "xbmc_pvr_types.h"

namespace testing_support {

// A channel record with only the unique id set.
PVR_CHANNEL HostChannel(unsigned int uniqueId);
// A timer record with the directory (the record id) and the state set.
PVR_TIMER HostTimer(const std::string& directory, int state = PVR_TIMER_STATE_SCHEDULED);

}  // namespace testing_support
