#pragma once
// What pvrhost tells about the add-on itself: its status once created (pvrhost status) and its
// version and API levels once loaded (pvrhost --version).

#include <string>

#include "HostedAddon.h"
#include "Report.h"

namespace pvrhost {

// "pvrhost status": what ADDON_Create answered and what the add-on tells of itself, its stored
// settings and notifications, and whether the server answered its playlist request. Throws
// CommandError when an entry is missing or the settings cannot be read.
Section statusSection(HostedAddon& addon, int createStatus);

// "pvrhost --version": `pvrhostVersion`, and the version and API levels of the add-on that
// `host` names when it loads (it is not created), or why it did not load.
Section versionSection(const HostOptions& host, const std::string& pvrhostVersion);

}  // namespace pvrhost
