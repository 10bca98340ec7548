#pragma once
// The add-on's user directory as the command line prepares it: made when it is missing, and
// holding the settings --server and --timezone store.

#include <optional>
#include <string>

#include "CommandLine.h"

namespace pvrhost {

// The user directory pvrhost keeps its settings in without --user-dir: under the user's own
// configuration directory, `configHome` ($XDG_CONFIG_HOME) when it is an absolute path, else
// `home` ($HOME)/.config, each followed by pvrhost/pvr.nimbrel; empty when neither is absolute.
std::string configUserDirectory(const char* configHome, const char* home);

// Creates a missing user directory: one that --user-dir names must have a parent, so that a
// mistyped path is named rather than built; the default one is made with its parents. Throws
// CommandError.
void prepareUserDirectory(const CommandLine& line);

// Throws CommandError naming the log file and why when --log names one that cannot be written.
void prepareLogFile(const CommandLine& line);

// Stores --server (with a final "/") and --timezone in the user directory's settings.xml,
// keeping the other settings; a malformed file is replaced. When --server changed the stored
// server, answers the one it replaced (empty when none was stored). Throws CommandError.
std::optional<std::string> storeSettings(const CommandLine& line);

}  // namespace pvrhost
