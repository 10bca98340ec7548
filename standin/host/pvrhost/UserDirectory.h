#pragma once
// The add-on's user directory as the command line prepares it: made when it is missing, and
// holding the settings --server and --timezone store.

#include <string>

#include "CommandLine.h"

namespace pvrhost {

// Creates a missing user directory: one that --user-dir names must have a parent, so that a
// mistyped path is named rather than built; the default one is made with its parents. Throws
// CommandError.
void prepareUserDirectory(const CommandLine& line);

// Throws CommandError naming the log file and why when --log names one that cannot be written.
void prepareLogFile(const CommandLine& line);

// Stores --server (with a final "/") and --timezone in the user directory's settings.xml,
// keeping the other settings; a malformed file is replaced. Throws CommandError.
void storeSettings(const CommandLine& line);

}  // namespace pvrhost
