/*
 * Sorts pvrhost's arguments into a subcommand, its arguments and option values, and checks those
 * values against their allowed forms. One table of options drives both parsing and lookup.
 * parseCommandLine fills the map that value() reads and then copies the host's paths into
 * line.host, so defaults belong there before parsing and checks come after it. What the user got
 * wrong ends as UsageError; code that asks for an option the table lacks gets std::logic_error.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TimeText.h"
#include "standin/common/AsciiText.h"
#include "standin/common/WholeNumber.h"

namespace pvrhost {

namespace {

// The directory of the running program.
std::filesystem::path programDirectory() {
  std::error_code error;
  // On Linux this link names the running executable, so the result does not depend on the working
  // directory or on how the program was called. With the error code passed, a failed read does not
  // throw but falls back to the current directory.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : program.parent_path();
}

// The user directory pvrhost keeps its settings in without --user-dir: under the user's own
// configuration directory, `configHome` ($XDG_CONFIG_HOME) when it is an absolute path, else
// `home` ($HOME)/.config, each followed by pvrhost/pvr.nimbrel; empty when neither is absolute.
std::string configUserDirectory(const char* configHome, const char* home) {
  // A relative XDG_CONFIG_HOME is to be ignored, as an empty one is.
  if (configHome != nullptr && configHome[0] == '/') {
    return (std::filesystem::path(configHome) / "pvrhost" / "pvr.nimbrel").string();
  }
  if (home != nullptr && home[0] == '/') {
    // With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/pvrhost/pvr.nimbrel.
    return (std::filesystem::path(home) / ".config" / "pvrhost" / "pvr.nimbrel").string();
  }
  return "";
}

// A default path, given relative to the program's directory.
std::string besideProgram(const char* relative) {
  // Normalizing works on the text alone, so the path need not exist: /opt/x/bin with ../lib
  // becomes /opt/x/lib.
  return (programDirectory() / relative).lexically_normal().string();
}

// The options that say where the host's pieces are and how it runs, into `host`.
void takeHostOptions(CommandLine& line) {
  const std::pair<const char*, std::string*> paths[] = {{"--host-dir", &line.host.hostDir},
                                                        {"--addon", &line.host.addonPath},
                                                        {"--user-dir", &line.host.userDir},
                                                        {"--log", &line.host.logPath}};
  for (const auto& [name, path] : paths) {
    // Only an option that was given overwrites its path; otherwise the default already in
    // line.host stays.
    if (const std::optional<std::string> value = line.value(name)) {
      *path = *value;
    }
  }
  line.host.verbose = line.host.verbose || line.given("--verbose");
}

bool isWebUrl(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = std::strlen(scheme);
    if (url.size() > length && standin::startsWithNoCase(url, scheme) && url[length] != '/') {
      return true;
    }
  }
  return false;
}

// The media center's setting is a slider from -12 to 14 hours.
bool isTimeZone(const std::string& text) {
  char* end = nullptr;
  const double hours = std::strtod(text.c_str(), &end);
  // strtod leaves `end` at the first character it could not use, so "3.5h" stops at "h" and is
  // refused. An empty text leaves it at the terminator as well, hence the separate test. Both
  // limits are included: 14 passes, 14.5 does not.
  return !text.empty() && *end == '\0' && std::isfinite(hours) && hours >= -12 && hours <= 14;
}

}  // namespace

HostOptions defaultHostOptions() {
  const std::string configDir =
      configUserDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  // The initializers are positional and must keep the order of HostOptions' members. The user
  // directory falls back to one beside the program when neither environment variable holds an
  // absolute path.
  return {besideProgram(PVRHOST_HOST_DIR_FROM_PROGRAM),
          besideProgram(PVRHOST_ADDON_FROM_PROGRAM),
          configDir.empty() ? besideProgram(PVRHOST_USER_DIR_FROM_PROGRAM) : configDir,
          "",
          false,
          0};
}

const std::vector<standin::OptionRow>& optionRows() {
  // Built once, on the first call, and kept until the program ends, so pointers to rows from
  // findOption stay valid. A new option needs its row here before value() may be asked for it.
  static const std::vector<standin::OptionRow> rows = {
      {"--host-dir", "DIR",
       "the host's library directory, holding library.xbmc.addon/ and library.xbmc.pvr/ "
       "(default: @HOST_DIR@)"},
      {"--addon", "PATH",
       "the add-on library; its directory is the add-on's own directory (default: @ADDON@)"},
      {"--user-dir", "DIR",
       "the add-on's user data directory, where settings.xml is kept (default: @USER_DIR@)"},
      {"--server", "URL",
       "store the setting ServerURL first: an http:// or https:// URL (a missing final \"/\" is "
       "added)"},
      {"--timezone", "HOURS",
       "store the setting TimeZone first: hours added to guide times, from -12 to 14 as the media "
       "center's setting allows, e.g. -3.5. It corrects a guide that the server publishes in the "
       "wrong zone; recordings keep the server's real clock"},
      {"--timeout", "SECONDS",
       "give each of the host's fetches at most SECONDS (default 30); while a slow server is "
       "awaited, a line on standard error says so (on a terminal only)"},
      {"--log", "FILE", "append the host's log to FILE"},
      {"--verbose", nullptr, "show the add-on's log lines on standard error as they are written"},
      {"--json", nullptr, "print JSON instead of text, every document with \"schema\": 1 first"},
      {"--version", nullptr, "pvrhost's version, and the add-on's version and API levels"},
      {"--help", nullptr,
       "this text; \"pvrhost help SUBCOMMAND\" or \"pvrhost SUBCOMMAND --help\" tells about a "
       "subcommand",
       nullptr, "-h"},
      {"--from", "TIME", "where the window starts"},
      {"--to", "TIME", "where the window ends"},
      {"--at", "TIME", "the moment to show instead of now"},
      {"--hours", "N", "how many hours the grid shows, from 1 to 168 (default 3)"},
      {"--group", "NAME", "only the channels of the groups called NAME"},
      {"--port", "N", "the port to listen on, 0 for a free one (default 8090)"},
      {"--address", "ADDRESS", "the address to listen on (default 127.0.0.1)"},
      {"--allow-host", "NAMES", "more names the page answers to, comma-separated"},
      {"--exit-after", "SECONDS", "stop after SECONDS, from 1 to 86400 (default: at a signal)"},
      {"--force", nullptr, "set the force flag of DeleteTimer"}};
  return rows;
}

std::optional<std::string> CommandLine::value(const char* name) const {
  if (findOption(name) == nullptr) {
    // A misspelled name in the code fails loudly here instead of looking like an option the user
    // left out.
    throw std::logic_error(std::string("pvrhost has no option ") + name);
  }
  // Values are stored under the row's main name, so callers must ask for "--help", not "-h".
  const auto found = values.find(name);
  return found != values.end() ? std::optional<std::string>(found->second) : std::nullopt;
}

const standin::OptionRow* findOption(const std::string& name) {
  return standin::findOptionRow(optionRows(), name);
}

void parseCommandLine(int argc, char** argv, CommandLine& line) {
  // Drops the program's name, so argc must be at least 1.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  bool positionalOnly = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The first positional word becomes the subcommand and later ones its arguments. After "--"
    // nothing is read as an option: "channels -- --json" gives the subcommand "channels" and the
    // argument "--json".
    if (positionalOnly || !standin::isOption(argument)) {
      (line.subcommand.empty() ? line.subcommand : line.arguments.emplace_back()) = argument;
    } else if (argument == "--") {
      positionalOnly = true;
    } else {
      try {
        const standin::GivenOption option = standin::readOption(optionRows(), arguments, i);
        // A repeated option keeps its last value here, while optionsGiven gets an entry for each
        // occurrence.
        line.values[option.row->name] = option.value;
        line.optionsGiven.push_back(option.name);
      } catch (const standin::OptionError& error) {
        // Rethrown as UsageError so that callers meet one exception type for a bad command line.
        throw UsageError(error.message());
      }
    }
  }
  // Runs after the loop, so host options count wherever they stand, before or after the
  // subcommand.
  takeHostOptions(line);
}

void checkGeneralOptions(const CommandLine& line) {
  // Options that were not given pass unchecked, as value() returns nothing for them.
  const std::optional<std::string> timeZone = line.value("--timezone");
  if (timeZone && !isTimeZone(*timeZone)) {
    throw UsageError("--timezone takes a number of hours from -12 to 14, not '" + *timeZone + "'");
  }
  const std::optional<std::string> server = line.value("--server");
  if (server && !isWebUrl(*server)) {
    throw UsageError("--server takes an http:// or https:// URL, not '" + *server + "'");
  }
}

time_t parseTimeArgument(const std::string& text, time_t now, const std::string& subcommand) {
  std::optional<time_t> parsed;
  try {
    parsed = parseLocalTime(text, now);
  } catch (const TimeOutOfRange& error) {
    // A time that is out of range keeps its own message; text in no known form gets the list of
    // accepted forms below.
    throw UsageError(error.what(), subcommand);
  }
  if (!parsed) {
    throw UsageError("'" + text + "' is no time; TIME is " + localTimeFormsInShort, subcommand);
  }
  return *parsed;
}

std::optional<time_t> optionalTime(const std::optional<std::string>& text, time_t now,
                                   const std::string& subcommand) {
  // Nothing given stays nothing, which leaves the choice of a default to the caller.
  return text ? std::optional<time_t>(parseTimeArgument(*text, now, subcommand)) : std::nullopt;
}

int numberOption(const std::optional<std::string>& value, const char* name, int lowest, int highest,
                 int fallback, const std::string& subcommand, const char* kind) {
  if (!value) {
    // The fallback is returned as it is, without a range check, so it may lie outside the limits.
    return fallback;
  }
  const std::optional<long long> number = standin::parseWholeNumber(*value);
  // The comparison is made in long long, before narrowing, so a number too large for int is
  // refused and not wrapped. For --hours with limits 1 and 168, "168" passes, while "200" and "3x"
  // end in the error.
  if (!number || *number < lowest || *number > highest) {
    throw UsageError(std::string(name) + " takes " + kind + " from " + std::to_string(lowest) +
                         " to " + std::to_string(highest) + ", not '" + *value + "'",
                     subcommand);
  }
  return static_cast<int>(*number);
}

}  // namespace pvrhost
