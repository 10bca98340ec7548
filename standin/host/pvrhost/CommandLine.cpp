#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "LineUp.h"
#include "TimeText.h"
#include "UserDirectory.h"
#include "standin/common/AsciiText.h"
#include "standin/common/WholeNumber.h"

namespace pvrhost {

namespace {

// The directory of the running program.
std::filesystem::path programDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : program.parent_path();
}

// A default path, given relative to the program's directory.
std::string besideProgram(const char* relative) {
  return (programDirectory() / relative).lexically_normal().string();
}

// Every option. The general ones may be given with any subcommand; the others belong to the
// subcommands whose rows name them.
const std::vector<Option>& allOptions() {
  static const std::vector<Option> options = {
      {"--host-dir", "DIR", [](CommandLine& l, std::string v) { l.host.hostDir = std::move(v); }},
      {"--addon", "PATH", [](CommandLine& l, std::string v) { l.host.addonPath = std::move(v); }},
      {"--user-dir", "DIR", [](CommandLine& l, std::string v) { l.userDir = std::move(v); }},
      {"--server", "URL", [](CommandLine& l, std::string v) { l.server = std::move(v); }},
      {"--timezone", "HOURS", [](CommandLine& l, std::string v) { l.timeZone = std::move(v); }},
      {"--timeout", "SECONDS", [](CommandLine& l, std::string v) { l.timeout = std::move(v); }},
      {"--log", "FILE", [](CommandLine& l, std::string v) { l.host.logPath = std::move(v); }},
      {"--verbose", nullptr, [](CommandLine& l, std::string) { l.host.verbose = true; }},
      {"--json", nullptr, [](CommandLine& l, std::string) { l.json = true; }},
      {"--version", nullptr, [](CommandLine& l, std::string) { l.version = true; }},
      {"--help", nullptr, [](CommandLine& l, std::string) { l.help = true; }},
      {"-h", nullptr, [](CommandLine& l, std::string) { l.help = true; }},
      {"--from", "TIME", [](CommandLine& l, std::string v) { l.from = std::move(v); }},
      {"--to", "TIME", [](CommandLine& l, std::string v) { l.to = std::move(v); }},
      {"--at", "TIME", [](CommandLine& l, std::string v) { l.at = std::move(v); }},
      {"--hours", "N", [](CommandLine& l, std::string v) { l.hours = std::move(v); }},
      {"--group", "NAME", [](CommandLine& l, std::string v) { l.group = std::move(v); }},
      {"--port", "N", [](CommandLine& l, std::string v) { l.port = std::move(v); }},
      {"--address", "ADDRESS", [](CommandLine& l, std::string v) { l.address = std::move(v); }},
      {"--allow-host", "NAMES", [](CommandLine& l, std::string v) { l.allowHost = std::move(v); }},
      {"--exit-after", "SECONDS",
       [](CommandLine& l, std::string v) { l.exitAfter = std::move(v); }},
      {"--force", nullptr, [](CommandLine& l, std::string) { l.force = true; }}};
  return options;
}

// The value of the option `name`, which the argument `argv[i]` gives; "--name=value" carries
// it, or else the argument after it (then `i` moves on to it).
std::string optionValue(const Option& option, const std::string& name, int argc, char** argv,
                        int& i) {
  const std::string argument = argv[i];
  const size_t equals = argument.find('=');
  if (option.value == nullptr) {
    if (equals != std::string::npos) {
      throw UsageError(name + " takes no value");
    }
    return "";
  }
  if (equals != std::string::npos) {
    return argument.substr(equals + 1);
  }
  if (i + 1 >= argc) {
    throw UsageError(name + " needs a value");
  }
  return argv[++i];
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
  return !text.empty() && *end == '\0' && std::isfinite(hours) && hours >= -12 && hours <= 14;
}

}  // namespace

HostOptions defaultHostOptions() {
  const std::string configDir =
      configUserDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return {besideProgram(PVRHOST_HOST_DIR_FROM_PROGRAM),
          besideProgram(PVRHOST_ADDON_FROM_PROGRAM),
          configDir.empty() ? besideProgram(PVRHOST_USER_DIR_FROM_PROGRAM) : configDir,
          "",
          false,
          0};
}

const Option* findOption(const std::string& name) {
  return findByName(allOptions(), name);
}

void parseCommandLine(int argc, char** argv, CommandLine& line) {
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (positionalOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      (line.subcommand.empty() ? line.subcommand : line.arguments.emplace_back()) = argument;
    } else if (argument == "--") {
      positionalOnly = true;
    } else {
      const std::string name = argument.substr(0, argument.find('='));
      const Option* option = findOption(name);
      if (option == nullptr) {
        throw UsageError("unknown option " + name);
      }
      option->store(line, optionValue(*option, name, argc, argv, i));
      line.optionsGiven.push_back(name);
    }
  }
  if (line.userDir) {
    line.host.userDir = *line.userDir;
  }
}

void checkGeneralOptions(const CommandLine& line) {
  if (line.timeZone && !isTimeZone(*line.timeZone)) {
    throw UsageError("--timezone takes a number of hours from -12 to 14, not '" + *line.timeZone +
                     "'");
  }
  if (line.server && !isWebUrl(*line.server)) {
    throw UsageError("--server takes an http:// or https:// URL, not '" + *line.server + "'");
  }
}

time_t parseTimeArgument(const std::string& text, time_t now, const std::string& subcommand) {
  std::optional<time_t> parsed;
  try {
    parsed = parseLocalTime(text, now);
  } catch (const TimeOutOfRange& error) {
    throw UsageError(error.what(), subcommand);
  }
  if (!parsed) {
    throw UsageError("'" + text + "' is no time; TIME is " + localTimeFormsInShort, subcommand);
  }
  return *parsed;
}

std::optional<time_t> optionalTime(const std::optional<std::string>& text, time_t now,
                                   const std::string& subcommand) {
  return text ? std::optional<time_t>(parseTimeArgument(*text, now, subcommand)) : std::nullopt;
}

int numberOption(const std::optional<std::string>& value, const char* name, int lowest, int highest,
                 int fallback, const std::string& subcommand, const char* kind) {
  if (!value) {
    return fallback;
  }
  const std::optional<long long> number = standin::parseWholeNumber(*value);
  if (!number || *number < lowest || *number > highest) {
    throw UsageError(std::string(name) + " takes " + kind + " from " + std::to_string(lowest) +
                         " to " + std::to_string(highest) + ", not '" + *value + "'",
                     subcommand);
  }
  return static_cast<int>(*number);
}

}  // namespace pvrhost
