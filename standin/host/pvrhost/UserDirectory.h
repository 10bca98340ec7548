#pragma once
// The add-on's user directory as the command line prepares it: made when it is missing, and
// holding the settings --server and --timezone store.

#include "CommandLine.h"

namespace pvrhost {

// Creates a missing user directory that --user-dir names; its parent must exist, so that a
// mistyped path is named rather than built. Throws CommandError.
void prepareUserDirectory(const CommandLine& line);

// Stores --server (with a final "/") and --timezone in the user directory's settings.xml,
// keeping the other settings; a malformed file is replaced. Throws CommandError.
void storeSettings(const CommandLine& line);

}  // namespace pvrhost
