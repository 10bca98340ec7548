// pvrhost: the command-line host. It loads the PVR add-on as the media center does, on the
// stand-in host's libraries, and shows what the add-on answers.

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Grid.h"
#include "HostedAddon.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TerminalText.h"
#include "TextTable.h"
#include "TimeText.h"
#include "WebServer.h"

namespace {

using pvrhost::CommandError;

// Exit statuses.
constexpr int succeeded = 0;
constexpr int failed = 1;
constexpr int misused = 2;

// Help is wrapped to this many columns.
constexpr size_t helpColumns = 80;

// A mistake of the command line; `subcommand` names the subcommand whose help tells more, when
// the mistake is in its arguments.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& message, std::string subcommand = "")
      : std::runtime_error(message), subcommand(std::move(subcommand)) {}
  std::string subcommand;
};

// The directory of the running program, so that the built tree may be moved as a whole.
std::filesystem::path programDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : program.parent_path();
}

// A default path, given relative to the program's directory.
std::string besideProgram(const char* relative) {
  return (programDirectory() / relative).lexically_normal().string();
}

struct CommandLine {
  pvrhost::HostOptions host{besideProgram(PVRHOST_HOST_DIR_FROM_PROGRAM),
                            besideProgram(PVRHOST_ADDON_FROM_PROGRAM),
                            besideProgram(PVRHOST_USER_DIR_FROM_PROGRAM),
                            "",
                            false,
                            0};
  std::optional<std::string> userDir;  // as given
  std::optional<std::string> server;
  std::optional<std::string> timeZone;
  std::optional<std::string> timeout;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> hours;
  std::optional<std::string> group;
  std::optional<std::string> port;
  std::optional<std::string> address;
  std::optional<std::string> allowHost;
  std::optional<std::string> exitAfter;
  bool force = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::string subcommand;
  std::vector<std::string> arguments;
  std::vector<std::string> optionsGiven;  // the names of the options given, in order
};

// ---- the options ------------------------------------------------------------------------------

struct Option {
  const char* name;
  const char* value;  // what it takes, as help names it; null for a flag
  void (*store)(CommandLine& line, std::string value);
};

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

// The row of `rows` called `name`, or null.
template <typename Row>
const Row* findByName(const std::vector<Row>& rows, const std::string& name) {
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return name == row.name; });
  return found != rows.end() ? &*found : nullptr;
}

const Option* findOption(const std::string& name) {
  return findByName(allOptions(), name);
}

// ---- checks of arguments ----------------------------------------------------------------------

time_t parseTimeArgument(const std::string& text, time_t now, const std::string& subcommand) {
  const std::optional<time_t> parsed = pvrhost::parseLocalTime(text, now);
  if (!parsed) {
    throw UsageError("'" + text + "' is no time; TIME is " + pvrhost::localTimeFormsInShort,
                     subcommand);
  }
  return *parsed;
}

std::optional<time_t> optionalTime(const std::optional<std::string>& text, time_t now,
                                   const std::string& subcommand) {
  return text ? std::optional<time_t>(parseTimeArgument(*text, now, subcommand)) : std::nullopt;
}

// The number an option of `subcommand` (empty: a general option) gives, from `lowest` to
// `highest`; `fallback` when it is not given. `kind` names what the option takes in its error.
int numberOption(const std::optional<std::string>& value, const char* name, int lowest, int highest,
                 int fallback, const std::string& subcommand, const char* kind = "a number") {
  if (!value) {
    return fallback;
  }
  unsigned int number = 0;
  if (!pvrhost::parseUnsigned(*value, number) || number < static_cast<unsigned int>(lowest) ||
      number > static_cast<unsigned int>(highest)) {
    throw UsageError(std::string(name) + " takes " + kind + " from " + std::to_string(lowest) +
                         " to " + std::to_string(highest) + ", not '" + *value + "'",
                     subcommand);
  }
  return static_cast<int>(number);
}

// The window of "pvrhost guide": today's evening, or six hours from --from or up to --to.
pvrhost::GuideWindow guideWindow(const CommandLine& line, time_t now) {
  constexpr time_t sixHours = 6 * 3600;
  if (!line.from && !line.to) {
    return pvrhost::eveningOf(now);
  }
  pvrhost::GuideWindow window{};
  window.from = line.from ? parseTimeArgument(*line.from, now, "guide") : 0;
  window.to = line.to ? parseTimeArgument(*line.to, now, "guide") : window.from + sixHours;
  if (!line.from) {
    window.from = window.to - sixHours;
  }
  if (window.to <= window.from) {
    throw UsageError("the guide window ends before it starts", "guide");
  }
  return window;
}

// ---- the subcommands --------------------------------------------------------------------------

// What a subcommand does once the add-on is created.
using Action =
    std::function<void(pvrhost::HostedAddon& addon, int createStatus, pvrhost::Report& report)>;

// One row per subcommand: everything about it stands here.
struct Subcommand {
  const char* name;
  std::vector<const char*> arguments;  // the names of its arguments, in order
  std::vector<const char*> options;    // the options that belong to it
  const char* summary;                 // its line in the general help
  const char* help;                    // its help after the usage line
  // Checks the command line before anything is loaded and answers what to do with the add-on.
  Action (*prepare)(const CommandLine& line, time_t now);
  bool needsServer = true;  // fails unless the add-on started and was given a server
  bool sections = false;    // prints several sections, each with its heading
};

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> all = {
      {"status",
       {},
       {},
       "create the add-on; its status, backend, API versions, connection",
       R"(Creates the add-on and shows the status ADDON_Create answered with its meaning, the backend's name and version, the PVR and GUI API versions, the connection string, the capabilities, the stored settings and the notifications the add-on queued, and whether the server answered the add-on's playlist request. Fails when the status is not 0 or the server did not answer.
)",
       [](const CommandLine&, time_t) -> Action {
         return [](pvrhost::HostedAddon& addon, int createStatus, pvrhost::Report& report) {
           pvrhost::runStatus(addon, createStatus, report);
           addon.requireCreated();
           const std::string problem = addon.serverProblem();
           if (!problem.empty()) {
             throw CommandError(problem);
           }
         };
       },
       false},
      {"channels",
       {},
       {},
       "the channel line-up by group, with stream URLs",
       R"(Shows the channel line-up: each group (GetChannelGroups, GetChannelGroupMembers) with the number, name and stream URL of its members, then the channels in no group (GetChannels).
)",
       [](const CommandLine&, time_t) -> Action {
         return [](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runChannels(addon, report);
         };
       }},
      {"guide",
       {"CHANNEL"},
       {"--from", "--to"},
       "a channel's programme guide (default: today 18:00 to 24:00)",
       R"(Shows the programmes of CHANNEL that overlap the window, as GetEPGForChannel hands them over. The window is today's evening, 18:00 to 24:00, unless --from or --to say otherwise; given one of them, the window lasts six hours.

CHANNEL is a channel number, or id:N for a unique id. TIME is local time: @TIME_FORMS@.
)",
       [](const CommandLine& line, time_t now) -> Action {
         const pvrhost::GuideWindow window = guideWindow(line, now);
         const std::string channel = line.arguments[0];
         return [window, channel](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runGuide(addon, channel, window, report);
         };
       }},
      {"now",
       {},
       {},
       "what is on now and next on every channel",
       R"(Shows the programme on now and the next one on every channel, from each channel's guide for the next twelve hours.
)",
       [](const CommandLine&, time_t now) -> Action {
         return [now](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runNow(addon, now, report);
         };
       }},
      {"recordings",
       {},
       {},
       "the recordings",
       R"(Shows the recordings (GetRecordings) by start time: start, length, recording id, channel ("-" when the add-on names none) and title.
)",
       [](const CommandLine&, time_t) -> Action {
         return [](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runRecordings(addon, report);
         };
       }},
      {"timers",
       {},
       {},
       "the timers (scheduled recordings) with their record ids",
       R"(Shows the timers (GetTimers) in time order: record id, state, times, channel and title. The record id is what "pvrhost cancel" and "pvrhost delete" take.

@TIMER_STATES@
)",
       [](const CommandLine&, time_t) -> Action {
         return [](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runTimers(addon, report);
         };
       }},
      {"record",
       {"CHANNEL", "TIME"},
       {},
       "schedule a recording of the programme on CHANNEL at TIME",
       R"(Schedules a recording of the programme on CHANNEL at TIME: a timer with the programme's title, the channel's unique id and the programme's start and end goes to AddTimer. The server's reply is shown beside the add-on's answer.

Prints the new timer's record id, which "pvrhost delete" takes. CHANNEL is a channel number, or id:N for a unique id. TIME is local time, any moment within the programme: @TIME_FORMS@. A date and a time may also stand as two words: record 1 2026-12-23 19:05.
)",
       [](const CommandLine& line, time_t now) -> Action {
         const time_t at = parseTimeArgument(line.arguments[1], now, "record");
         const std::string channel = line.arguments[0];
         return [channel, at](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runRecord(addon, channel, at, report);
         };
       }},
      {"cancel",
       {"RECORD-ID"},
       {},
       "cancel a running recording",
       R"(Cancels a running recording: the timer with that record id (as "pvrhost timers" shows it; in another letter case when no timer has it as given) goes to UpdateTimer with the state cancelled. A timer that is not recording is removed with "pvrhost delete".
)",
       [](const CommandLine& line, time_t) -> Action {
         const std::string recordId = line.arguments[0];
         return [recordId](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runCancel(addon, recordId, report);
         };
       }},
      {"delete",
       {"RECORD-ID"},
       {"--force"},
       "delete a timer",
       R"(Deletes the timer with that record id (as "pvrhost timers" shows it; in another letter case when no timer has it as given) through DeleteTimer; --force sets the entry's force flag.
)",
       [](const CommandLine& line, time_t) -> Action {
         const std::string recordId = line.arguments[0];
         const bool force = line.force;
         return [recordId, force](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
           pvrhost::runDelete(addon, recordId, force, report);
         };
       }},
      {"demo",
       {},
       {},
       "all of the above in turn, scheduling and deleting a recording",
       R"(Walks through what a media center does with the add-on, in order: the status and backend; the channel line-up by group; now and next on every channel; tonight's guide of the first channel; the recordings and timers; a recording of a programme still to come scheduled through AddTimer; the timers again, showing it; the new timer deleted through DeleteTimer; the timers once more; tonight's grid of every channel.
)",
       [](const CommandLine&, time_t now) -> Action {
         return [now](pvrhost::HostedAddon& addon, int createStatus, pvrhost::Report& report) {
           pvrhost::runDemo(addon, createStatus, now, report);
         };
       },
       true,
       true},
      {"grid",
       {},
       {"--from", "--hours", "--group"},
       "the guide as a grid: channels down, time across",
       R"(Shows the guide as a grid as wide as the terminal: a row per channel with its number and name, time across with the hours marked, each programme as a box ("|" where it starts, "<" when it began earlier) with its title cut to fit. "▼" marks the current time, "○" a programme with a scheduled timer and "●" one being recorded. Colours only on a terminal, never with NO_COLOR.

The grid starts at TIME (default: the half hour now is in) and lasts N hours (default 3, at most 168). --group NAME shows the channels of the groups called NAME. The data comes from GetChannels, GetChannelGroups, GetChannelGroupMembers, GetEPGForChannel and GetTimers; --json prints it with the records as the other subcommands print them. TIME is local time: @TIME_FORMS@.
)",
       [](const CommandLine& line, time_t now) -> Action {
         const std::optional<time_t> from = optionalTime(line.from, now, "grid");
         const int hours = numberOption(line.hours, "--hours", 1, 168, 3, "grid");
         const std::string group = line.group.value_or("");
         return
             [from, hours, group, now](pvrhost::HostedAddon& addon, int, pvrhost::Report& report) {
               pvrhost::runGrid(addon, from, hours, group, now, report);
             };
       }},
      {"serve",
       {},
       {"--port", "--address", "--allow-host", "--exit-after"},
       "the guide page and its JSON API on http://127.0.0.1:8090/",
       R"(Serves the guide page and a JSON API over the add-on until SIGINT or SIGTERM (or for SECONDS). It listens on 127.0.0.1 (loopback only) unless --address says otherwise, port 8090 unless --port says otherwise (0: a free port); the first line printed names the page's URL. A port that another program listens on is refused.

Requests must name the server by a name it answers to, so that another site's page whose name was made to point here is refused: the loopback names when it listens on 127.0.0.1, ::1, localhost, 0.0.0.0 or ::; the address it listens on otherwise; and always the names of --allow-host (comma-separated, e.g. --allow-host guide.lan,192.168.1.20).

The page shows a grid of channels and time that moves by hours and days, to tonight or to a day picked, with a line at the current time, group filters and a search of titles and descriptions; its place stands in its URL. A programme's panel shows its details and records it (AddTimer); a timer can be stopped while it records (UpdateTimer) or deleted (DeleteTimer, after asking); lists show the timers and recordings. The API, in the forms of pvrhost --json:
  GET    /api/channels               the line-up by group
  GET    /api/guide?from=&to=&group= the grid's data; times in seconds since the epoch
  GET    /api/timers                 the timers
  GET    /api/recordings             the recordings
  POST   /api/timers                 {"channelUid": N, "at": SECONDS}: record the programme
  POST   /api/timers/ID/cancel       cancel a running recording
  DELETE /api/timers/ID              delete a timer
Answers are the documents of pvrhost --json. A request that is malformed or names nothing there gets a 4xx answer with the JSON error object, its code the HTTP status, and does not reach the add-on.
)",
       [](const CommandLine& line, time_t) -> Action {
         const pvrhost::ServeOptions serve{
             line.address.value_or("127.0.0.1"),
             numberOption(line.port, "--port", 0, 65535, 8090, "serve"),
             numberOption(line.exitAfter, "--exit-after", 1, 86400, 0, "serve"),
             pvrhost::hostNameList(line.allowHost.value_or(""))};
         return [serve](pvrhost::HostedAddon& addon, int, pvrhost::Report&) {
           pvrhost::runServe(addon, serve);
         };
       }}};
  return all;
}

const Subcommand* findSubcommand(const std::string& name) {
  return findByName(subcommands(), name);
}

// The subcommands `option` belongs to; none for a general option.
std::vector<std::string> ownersOf(const std::string& option) {
  std::vector<std::string> owners;
  for (const Subcommand& subcommand : subcommands()) {
    for (const char* own : subcommand.options) {
      if (option == own) {
        owners.emplace_back(subcommand.name);
      }
    }
  }
  return owners;
}

// ---- help -------------------------------------------------------------------------------------

const char* const generalHelpStart =
    R"(Loads the PVR add-on as the media center does (dlopen, get_addon, ADDON_Create) on the stand-in host's libraries, and shows what it answers: channels, guide, recordings and timers.
)";

const char* const generalHelpEnd = R"(
Options:
  --host-dir DIR     the host's library directory, holding library.xbmc.addon/ and library.xbmc.pvr/ (default: @HOST_DIR@)
  --addon PATH       the add-on library; its directory is the add-on's own directory (default: @ADDON@)
  --user-dir DIR     the add-on's user data directory, where settings.xml is kept (default: @USER_DIR@)
  --server URL       store the setting ServerURL first: an http:// or https:// URL (a missing final "/" is added)
  --timezone HOURS   store the setting TimeZone first: hours added to guide times, from -12 to 14 as the media center's setting allows, e.g. -3.5
  --timeout SECONDS  give each of the host's fetches at most SECONDS (default 30); while a slow server is awaited, a line on standard error says so (on a terminal only)
  --log FILE         append the host's log to FILE
  --verbose          show the add-on's log lines on standard error as they are written
  --json             print JSON instead of text, every document with "schema": 1 first
  --version          pvrhost's version, and the add-on's version and API levels
  -h, --help         this text; "pvrhost SUBCOMMAND --help" tells about a subcommand

The default directories lie next to the directory of the pvrhost program, as the build lays them out. A --user-dir that does not exist is created, but not its parent.

CHANNEL is a channel number as "pvrhost channels" shows it, or id:N for the channel whose unique id is N. TIME is local time: @TIME_FORMS@. Times are shown in local time; in JSON they are ISO 8601 with their UTC offset. Tables fit the terminal's width (COLUMNS when it is set).

Exit status: 0 on success; 1 when the add-on cannot be loaded or started, the server does not answer, an entry answers an error, or the host or the add-on logs an error (each error is shown on standard error); 2 when the command line is wrong. With --json a failure also prints {"schema": 1, "error": {"message": ..., "code": ...}}, the code being the exit status.
)";

// "States: "new": the server has taken it ...; "scheduled": ..."
std::string timerStatesText() {
  std::string text = "States:";
  for (const int state : pvrhost::timerStates) {
    text += std::string(" \"") + pvrhost::timerStateName(state) +
            "\": " + pvrhost::timerStateMeaning(state) + ".";
  }
  return text;
}

std::string withMarkers(std::string text) {
  const std::pair<const char*, std::string> markers[] = {
      {"@HOST_DIR@", besideProgram(PVRHOST_HOST_DIR_FROM_PROGRAM)},
      {"@ADDON@", besideProgram(PVRHOST_ADDON_FROM_PROGRAM)},
      {"@USER_DIR@", besideProgram(PVRHOST_USER_DIR_FROM_PROGRAM)},
      {"@TIME_FORMS@", pvrhost::localTimeForms},
      {"@TIMER_STATES@", timerStatesText()}};
  for (const auto& [marker, value] : markers) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, std::strlen(marker), value);
      at += value.size();
    }
  }
  return text;
}

// `line` broken at spaces into lines of at most `width` columns. A line that starts with
// spaces keeps its indentation; one that lists a name and its meaning ("  --log FILE  append
// ...") goes on under the meaning. A word longer than a line stands alone.
std::string wrappedLine(const std::string& line, size_t width) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || pvrhost::displayWidth(line) <= width) {
    return line + "\n";
  }
  size_t hanging = indent;
  if (indent > 0) {
    const size_t gap = line.find("  ", indent);
    const size_t meaning = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
    hanging = meaning != std::string::npos && meaning < width / 2 ? meaning : indent;
  }
  std::string out;
  std::string rest = line;
  while (pvrhost::displayWidth(rest) > width) {
    const std::string fits = pvrhost::cutToWidth(rest, width + 1);
    size_t cut = fits.rfind(' ');
    if (cut == std::string::npos || cut <= hanging) {
      cut = rest.find(' ', hanging + 1);
      if (cut == std::string::npos) {
        break;
      }
    }
    out += rest.substr(0, rest.find_last_not_of(' ', cut) + 1) + "\n";
    rest = std::string(hanging, ' ') + rest.substr(rest.find_first_not_of(' ', cut));
  }
  return out + rest + "\n";
}

std::string wrapped(const std::string& text, size_t width) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out += wrappedLine(text.substr(start, end - start), width);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// "guide CHANNEL [--from TIME] [--to TIME]"
std::string usageOf(const Subcommand& subcommand) {
  std::string usage = subcommand.name;
  for (const char* argument : subcommand.arguments) {
    usage += std::string(" ") + argument;
  }
  for (const char* name : subcommand.options) {
    const Option* option = findOption(name);
    usage +=
        std::string(" [") + name + (option->value ? std::string(" ") + option->value : "") + "]";
  }
  return usage;
}

std::string generalHelp() {
  std::string text = "usage: pvrhost [OPTIONS] SUBCOMMAND [ARGUMENTS]\n\n" +
                     std::string(generalHelpStart) + "\nSubcommands:\n";
  for (const Subcommand& subcommand : subcommands()) {
    std::string name = subcommand.name;
    for (const char* argument : subcommand.arguments) {
      name += std::string(" ") + argument;
    }
    text += "  " + pvrhost::padded(name, 26) + "  " + subcommand.summary + "\n";
  }
  return text + generalHelpEnd;
}

std::string helpOf(const Subcommand* subcommand) {
  const std::string text =
      subcommand == nullptr
          ? generalHelp()
          : "usage: pvrhost [OPTIONS] " + usageOf(*subcommand) + "\n\n" + subcommand->help;
  return wrapped(withMarkers(text), helpColumns);
}

// ---- reading the command line -----------------------------------------------------------------

// Options may stand before or after the subcommand; "--name value" and "--name=value" both work.
// Fills `line` as far as it gets, so that a mistake after --json is still answered in JSON.
void parseCommandLine(int argc, char** argv, CommandLine& line) {
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (positionalOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      (line.subcommand.empty() ? line.subcommand : line.arguments.emplace_back()) = argument;
      continue;
    }
    if (argument == "--") {
      positionalOnly = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const Option* option = findOption(name);
    if (option == nullptr) {
      throw UsageError("unknown option " + name);
    }
    std::string value;
    if (option->value == nullptr) {
      if (equals != std::string::npos) {
        throw UsageError(name + " takes no value");
      }
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw UsageError(name + " needs a value");
    }
    option->store(line, std::move(value));
    line.optionsGiven.push_back(name);
  }
  if (line.userDir) {
    line.host.userDir = *line.userDir;
  }
}

bool isWebUrl(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = std::strlen(scheme);
    if (url.size() > length && strncasecmp(url.c_str(), scheme, length) == 0 &&
        url[length] != '/') {
      return true;
    }
  }
  return false;
}

// "the guide and grid subcommands"
std::string subcommandsText(const std::vector<std::string>& names) {
  return "the " + pvrhost::listed(names) + (names.size() > 1 ? " subcommands" : " subcommand");
}

// Checks the command line against the subcommand's row; answers the row.
const Subcommand& checkCommandLine(CommandLine& line) {
  if (line.subcommand.empty()) {
    throw UsageError("no subcommand given");
  }
  const Subcommand* found = findSubcommand(line.subcommand);
  if (found == nullptr) {
    throw UsageError("unknown subcommand " + line.subcommand);
  }
  const Subcommand& subcommand = *found;
  const size_t wanted = subcommand.arguments.size();
  // A date and a time given as two words make one TIME.
  if (wanted > 0 && std::string(subcommand.arguments.back()) == "TIME" &&
      line.arguments.size() == wanted + 1 &&
      pvrhost::parseLocalTime(line.arguments[wanted - 1] + " " + line.arguments[wanted], 0)) {
    line.arguments[wanted - 1] += " " + line.arguments[wanted];
    line.arguments.pop_back();
  }
  if (line.arguments.size() != wanted) {
    std::string names;
    for (const char* argument : subcommand.arguments) {
      names += std::string(" ") + argument;
    }
    throw UsageError(line.subcommand + " takes " +
                         (wanted == 0 ? std::string("no arguments")
                                      : std::to_string(wanted) + " argument" +
                                            (wanted > 1 ? "s:" : ":") + names),
                     line.subcommand);
  }
  for (size_t i = 0; i < wanted; ++i) {
    if (std::string(subcommand.arguments[i]) == "CHANNEL" &&
        !pvrhost::parseChannelName(line.arguments[i])) {
      throw UsageError(
          "'" + line.arguments[i] + "' is no channel: CHANNEL is a channel number or id:N",
          line.subcommand);
    }
  }
  for (const std::string& option : line.optionsGiven) {
    const std::vector<std::string> owners = ownersOf(option);
    if (!owners.empty() &&
        std::find(owners.begin(), owners.end(), line.subcommand) == owners.end()) {
      throw UsageError(option + " belongs to " + subcommandsText(owners));
    }
  }
  if (line.timeZone) {
    // The media center's setting is a slider from -12 to 14 hours.
    char* end = nullptr;
    const double hours = std::strtod(line.timeZone->c_str(), &end);
    if (line.timeZone->empty() || *end != '\0' || !std::isfinite(hours) || hours < -12 ||
        hours > 14) {
      throw UsageError("--timezone takes a number of hours from -12 to 14, not '" + *line.timeZone +
                       "'");
    }
  }
  if (line.server && !isWebUrl(*line.server)) {
    throw UsageError("--server takes an http:// or https:// URL, not '" + *line.server + "'");
  }
  return subcommand;
}

// Stores --server and --timezone in the user directory's settings.xml, keeping other settings.
void storeSettings(const CommandLine& line) {
  if (!line.server && !line.timeZone) {
    return;
  }
  std::vector<std::pair<std::string, std::string>> settings;
  try {
    settings = standin::readSettings(line.host.userDir);
  } catch (const standin::HostError&) {
    // A malformed file is replaced by the settings given.
  }
  const auto store = [&settings](const std::string& name, const std::string& value) {
    for (auto& setting : settings) {
      if (setting.first == name) {
        setting.second = value;
        return;
      }
    }
    settings.emplace_back(name, value);
  };
  if (line.server) {
    std::string url = *line.server;
    if (!url.empty() && url.back() != '/') {
      url += '/';
    }
    store("ServerURL", url);
  }
  if (line.timeZone) {
    store("TimeZone", *line.timeZone);
  }
  try {
    standin::writeSettings(line.host.userDir, settings);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
}

// Creates a missing user directory; its parent must exist, so that a mistyped path is named
// rather than built.
void prepareUserDirectory(const CommandLine& line) {
  const std::filesystem::path userDir = line.host.userDir;
  std::error_code error;
  if (!line.userDir || std::filesystem::is_directory(userDir, error)) {
    return;
  }
  const std::filesystem::path parent =
      userDir.parent_path().empty() ? std::filesystem::path(".") : userDir.parent_path();
  if (!std::filesystem::is_directory(parent, error)) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": its parent " +
                       parent.string() + " does not exist");
  }
  if (!std::filesystem::create_directory(userDir, error) && error) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": " +
                       error.message());
  }
}

// The add-on's version as its addon.xml states it, or empty.
std::string addonVersion(const std::string& clientDir) {
  std::ifstream file(std::filesystem::path(clientDir) / "addon.xml");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t element = text.find("<addon");
  const size_t attribute = text.find(" version=\"", element);
  if (element == std::string::npos || attribute == std::string::npos) {
    return "";
  }
  const size_t start = attribute + std::strlen(" version=\"");
  const size_t end = text.find('"', start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// ---- the version ------------------------------------------------------------------------------

// The add-on's version and API levels; "?" for what it does not answer.
struct AddonVersion {
  std::string version;
  std::string pvrApi;
  std::string minimumPvrApi;
  std::string guiApi;
  std::string minimumGuiApi;
};

// What --version shows: pvrhost's version and the add-on's when it loads (it is not created).
struct VersionRecord {
  std::string addonPath;
  std::optional<AddonVersion> addon;
  std::string addonError;  // why the add-on did not load
};

std::string answerOrUnknown(const char* (*entry)()) {
  const char* answer = entry != nullptr ? entry() : nullptr;
  return answer != nullptr ? answer : "?";
}

AddonVersion addonVersionOf(const pvrhost::HostedAddon& addon) {
  const PVRClient& pvr = addon.pvr();
  return {addonVersion(addon.clientDir()), answerOrUnknown(pvr.GetPVRAPIVersion),
          answerOrUnknown(pvr.GetMininumPVRAPIVersion), answerOrUnknown(pvr.GetGUIAPIVersion),
          answerOrUnknown(pvr.GetMininumGUIAPIVersion)};
}

VersionRecord gatherVersion(const pvrhost::HostOptions& host) {
  VersionRecord record{host.addonPath, std::nullopt, ""};
  try {
    const pvrhost::HostedAddon addon(host);
    record.addon = addonVersionOf(addon);
  } catch (const CommandError& error) {
    record.addonError = error.what();
  }
  return record;
}

std::string versionText(const VersionRecord& record) {
  std::string text = std::string("pvrhost ") + PVRHOST_VERSION + "\n";
  if (!record.addon) {
    return text + "add-on: not loaded: " + record.addonError + "\n";
  }
  const AddonVersion& addon = *record.addon;
  return text + "add-on " + record.addonPath + " " + (addon.version.empty() ? "?" : addon.version) +
         ": PVR API " + addon.pvrApi + " (minimum " + addon.minimumPvrApi + "), GUI API " +
         addon.guiApi + " (minimum " + addon.minimumGuiApi + ")\n";
}

pvrhost::Json versionJson(const VersionRecord& record) {
  pvrhost::Json json = pvrhost::Json::object().set("pvrhost", PVRHOST_VERSION);
  if (!record.addon) {
    return json.set("addon", pvrhost::Json()).set("addonError", record.addonError);
  }
  const AddonVersion& addon = *record.addon;
  return json.set("addon",
                  pvrhost::Json::object()
                      .set("path", record.addonPath)
                      .set("version", pvrhost::nullableText(addon.version, addon.version.empty()))
                      .set("pvrApiVersion", addon.pvrApi)
                      .set("minimumPvrApiVersion", addon.minimumPvrApi)
                      .set("guiApiVersion", addon.guiApi)
                      .set("minimumGuiApiVersion", addon.minimumGuiApi));
}

void showVersion(const CommandLine& line) {
  const VersionRecord record = gatherVersion(line.host);
  pvrhost::Report report(line.json, false);
  report.add({"version", "Version", versionText(record), versionJson(record)});
  report.finish();
}

// Shows a failure: each message on standard error and, with --json, one error object on
// standard output. Answers `code`, the exit status.
int fail(const std::vector<std::string>& messages, int code, bool json,
         const std::string& serverReply = "") {
  std::string joined;
  for (const std::string& message : messages) {
    std::cerr << "pvrhost: " << pvrhost::visibleText(message) << "\n";
    joined += (joined.empty() ? "" : "; ") + message;
  }
  if (json) {
    std::cout << pvrhost::errorJson(joined, code, serverReply).dump() << std::flush;
  }
  return code;
}

int run(CommandLine& line, const Subcommand& subcommand) {
  const time_t now = std::time(nullptr);
  // Arguments are checked before anything is loaded, as any other mistake of the command line.
  // Without --timeout, 0: the host keeps its own.
  line.host.timeoutSeconds =
      numberOption(line.timeout, "--timeout", 1, 86400, 0, "", "whole seconds");
  const Action action = subcommand.prepare(line, now);
  prepareUserDirectory(line);
  storeSettings(line);
  pvrhost::HostedAddon addon(line.host);
  const std::filesystem::path description =
      std::filesystem::path(addon.clientDir()) / "resources" / "settings.xml";
  if (!std::filesystem::exists(description)) {
    std::cerr << "pvrhost: warning: " << description.string()
              << " is missing, so every setting reaches the add-on as text\n";
  }
  const int createStatus = addon.create();
  pvrhost::Report report(line.json, subcommand.sections);
  if (subcommand.needsServer) {
    addon.requireCreated();
    addon.requireServer();
  }
  action(addon, createStatus, report);
  const std::vector<std::string> errors = addon.takeNewErrors();
  if (!errors.empty()) {
    return fail(errors, failed, line.json);
  }
  report.finish();
  return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  try {
    parseCommandLine(argc, argv, line);
    if (line.help) {
      std::cout << helpOf(findSubcommand(line.subcommand));
      return succeeded;
    }
    if (line.version) {
      showVersion(line);
      return succeeded;
    }
    const Subcommand& subcommand = checkCommandLine(line);
    return run(line, subcommand);
  } catch (const UsageError& error) {
    const std::string help =
        error.subcommand.empty() ? "pvrhost --help" : "pvrhost " + error.subcommand + " --help";
    return fail({std::string(error.what()) + " (see " + help + ")"}, misused, line.json);
  } catch (const CommandError& error) {
    return fail({error.what()}, failed, line.json, error.serverReply);
  }
}
