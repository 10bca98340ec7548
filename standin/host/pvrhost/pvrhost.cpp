// pvrhost: the command-line host. It loads the PVR add-on as the media center does, on the
// stand-in host's libraries, and shows what the add-on answers.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Grid.h"
#include "HostedAddon.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TimeText.h"
#include "WebServer.h"

namespace {

using pvrhost::CommandError;

// Exit statuses.
constexpr int succeeded = 0;
constexpr int failed = 1;
constexpr int misused = 2;

// A mistake of the command line; `subcommand` names the subcommand whose help tells more, when
// the mistake is in its arguments.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& message, std::string subcommand = "")
      : std::runtime_error(message), subcommand(std::move(subcommand)) {}
  std::string subcommand;
};

const char* const generalHelp = R"(usage: pvrhost [OPTIONS] SUBCOMMAND [ARGUMENTS]

Loads the PVR add-on as the media center does (dlopen, get_addon, ADDON_Create) on the stand-in
host's libraries, and shows what it answers: channels, guide, recordings and timers.

Subcommands:
  status                      create the add-on; its status, backend, API versions, connection
  channels                    the channel line-up by group, with stream URLs
  guide CHANNEL               a channel's programme guide (default: today 18:00 to 24:00)
  now                         what is on now and next on every channel
  recordings                  the recordings
  timers                      the timers (scheduled recordings) with their record ids
  record CHANNEL TIME         schedule a recording of the programme on CHANNEL at TIME
  cancel RECORD-ID            cancel a running recording
  delete RECORD-ID            delete a timer
  demo                        all of the above in turn, scheduling and deleting a recording
  grid                        the guide as a grid: channels down, time across
  serve                       the guide page and its JSON API on http://127.0.0.1:8090/

Options:
  --host-dir DIR    the host's library directory, holding library.xbmc.addon/ and
                    library.xbmc.pvr/ (default: @HOST_DIR@)
  --addon PATH      the add-on library; its directory is the add-on's own directory
                    (default: @ADDON@)
  --user-dir DIR    the add-on's user data directory, where settings.xml is kept
                    (default: @USER_DIR@)
  --server URL      store the setting ServerURL first: an http:// or https:// URL (a missing
                    final "/" is added)
  --timezone HOURS  store the setting TimeZone first: hours added to guide times, e.g. -3.5
  --timeout SECONDS give each of the host's fetches at most SECONDS (default 30); while a slow
                    server is awaited, a line on standard error says so (on a terminal only)
  --log FILE        append the host's log to FILE
  --verbose         show the add-on's log lines on standard error as they are written
  --json            print JSON instead of text; every document carries "schema": 1
  --version         pvrhost's version, and the add-on's version and API levels
  -h, --help        this text; "pvrhost SUBCOMMAND --help" tells about a subcommand

The default directories lie next to the directory of the pvrhost program, as the build lays
them out. A --user-dir that does not exist is created, but not its parent.

CHANNEL is a channel number as "pvrhost channels" shows it, or id:N for the channel whose unique
id is N. TIME is local time: @TIME_FORMS@. Times are shown in local time; in JSON they are ISO
8601 with their UTC offset. Tables fit the terminal's width (COLUMNS when it is set).

Exit status: 0 on success; 1 when the add-on cannot be loaded or started, the server does not
answer, an entry answers an error, or the host or the add-on logs an error (each error is shown
on standard error); 2 when the command line is wrong. With --json a failure also prints
{"schema": 1, "error": {"message": ..., "code": ...}}, the code being the exit status.
)";

struct Subcommand {
  int arguments;  // positional arguments after the subcommand's name
  const char* help;
};

const std::map<std::string, Subcommand>& subcommands() {
  static const std::map<std::string, Subcommand> all = {
      {"status", {0, R"(usage: pvrhost [OPTIONS] status

Creates the add-on and shows the status ADDON_Create answered with its meaning, the backend's
name and version, the PVR and GUI API versions, the connection string, the capabilities, the
stored settings and the notifications the add-on queued, and whether the server answered the
add-on's playlist request. Fails when the status is not 0 or the server did not answer.
)"}},
      {"channels", {0, R"(usage: pvrhost [OPTIONS] channels

Shows the channel line-up: each group (GetChannelGroups, GetChannelGroupMembers) with the
number, name and stream URL of its members, then the channels in no group (GetChannels).
)"}},
      {"guide", {1, R"(usage: pvrhost [OPTIONS] guide CHANNEL [--from TIME] [--to TIME]

Shows the programmes of CHANNEL that overlap the window, as GetEPGForChannel hands them over.
The window is today's evening, 18:00 to 24:00, unless --from or --to say otherwise; given one
of them, the window lasts six hours.

CHANNEL is a channel number, or id:N for a unique id. TIME is local time: @TIME_FORMS@.
)"}},
      {"now", {0, R"(usage: pvrhost [OPTIONS] now

Shows the programme on now and the next one on every channel, from each channel's guide for
the next twelve hours.
)"}},
      {"recordings", {0, R"(usage: pvrhost [OPTIONS] recordings

Shows the recordings (GetRecordings) by start time: start, length, recording id, channel
("-" when the add-on names none) and title.
)"}},
      {"timers", {0, R"(usage: pvrhost [OPTIONS] timers

Shows the timers (GetTimers): record id, state, times, channel and title. The record id is
what "pvrhost cancel" and "pvrhost delete" take.
)"}},
      {"record", {2, R"(usage: pvrhost [OPTIONS] record CHANNEL TIME

Schedules a recording of the programme on CHANNEL at TIME: a timer with the programme's title,
the channel's unique id and the programme's start and end goes to AddTimer.

Prints the new timer's record id, which "pvrhost delete" takes. CHANNEL is a channel number,
or id:N for a unique id. TIME is local time, any moment within the programme: @TIME_FORMS@.
)"}},
      {"cancel", {1, R"(usage: pvrhost [OPTIONS] cancel RECORD-ID

Cancels a running recording: the timer with that record id (as "pvrhost timers" shows it,
letter case aside) goes to UpdateTimer with the state cancelled. A timer that is not recording
is removed with "pvrhost delete".
)"}},
      {"delete", {1, R"(usage: pvrhost [OPTIONS] delete RECORD-ID [--force]

Deletes the timer with that record id (as "pvrhost timers" shows it, letter case aside)
through DeleteTimer; --force sets the entry's force flag.
)"}},
      {"demo", {0, R"(usage: pvrhost [OPTIONS] demo

Walks through what a media center does with the add-on, in order: the status and backend; the
channel line-up by group; now and next on every channel; tonight's guide of the first channel;
the recordings and timers; a recording of a programme still to come scheduled through AddTimer;
the timers again, showing it; the new timer deleted through DeleteTimer; the timers once more;
tonight's grid of every channel.
)"}},
      {"grid", {0, R"(usage: pvrhost [OPTIONS] grid [--from TIME] [--hours N] [--group NAME]

Shows the guide as a grid as wide as the terminal: a row per channel with its number and name,
time across with the hours marked, each programme as a box ("|" where it starts, "<" when it
began earlier) with its title cut to fit. "▼" marks the current time, "○" a programme with a
scheduled timer and "●" one being recorded. Colours only on a terminal, never with NO_COLOR.

The grid starts at TIME (default: the half hour now is in) and lasts N hours (default 3, at most
168). --group NAME shows the channels of the groups called NAME. The data comes from
GetChannels, GetChannelGroups, GetChannelGroupMembers, GetEPGForChannel and GetTimers; --json
prints it with the records as the other subcommands print them.
)"}},
      {"serve",
       {0, R"(usage: pvrhost [OPTIONS] serve [--port N] [--address ADDRESS] [--allow-host NAMES]
                       [--exit-after SECONDS]

Serves the guide page and a JSON API over the add-on until SIGINT or SIGTERM (or for SECONDS).
It listens on 127.0.0.1 (loopback only) unless --address says otherwise, port 8090 unless --port
says otherwise (0: a free port); the first line printed names the page's URL. A port that
another program listens on is refused.

Requests must name the server by a name it answers to, so that another site's page whose
name was made to point here is refused. On 127.0.0.1, ::1 or localhost it answers to every
loopback name; on 0.0.0.0 or ::, to the loopback names and those of --allow-host
(comma-separated, e.g. --allow-host guide.lan,192.168.1.20); on another address, to that
address and the names of --allow-host.

The page shows a grid of channels and time that moves by hours and days, a line at the current
time and group filters; a programme's panel shows its details and records it (AddTimer); a
timer can be cancelled while it records (UpdateTimer) or deleted (DeleteTimer); lists show the
timers and recordings. The API, in the forms of pvrhost --json:
  GET    /api/channels               the line-up by group
  GET    /api/guide?from=&to=&group= the grid's data; times in seconds since the epoch
  GET    /api/timers                 the timers
  GET    /api/recordings             the recordings
  POST   /api/timers                 {"channelUid": N, "at": SECONDS}: record the programme
  POST   /api/timers/ID/cancel       cancel a running recording
  DELETE /api/timers/ID              delete a timer
Answers are the documents of pvrhost --json. A request that is malformed or names nothing there
gets a 4xx answer with the JSON error object, its code the HTTP status, and does not reach the
add-on.
)"}}};
  return all;
}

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

std::string withMarkers(std::string text) {
  const std::pair<const char*, std::string> markers[] = {
      {"@HOST_DIR@", besideProgram(PVRHOST_HOST_DIR_FROM_PROGRAM)},
      {"@ADDON@", besideProgram(PVRHOST_ADDON_FROM_PROGRAM)},
      {"@USER_DIR@", besideProgram(PVRHOST_USER_DIR_FROM_PROGRAM)},
      {"@TIME_FORMS@", pvrhost::localTimeForms}};
  for (const auto& [marker, value] : markers) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, std::strlen(marker), value);
      at += value.size();
    }
  }
  return text;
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
};

// Options may stand before or after the subcommand; "--name value" and "--name=value" both work.
// Fills `line` as far as it gets, so that a mistake after --json is still answered in JSON.
void parseCommandLine(int argc, char** argv, CommandLine& line) {
  const std::map<std::string, std::string*> valued = {{"--host-dir", &line.host.hostDir},
                                                      {"--addon", &line.host.addonPath},
                                                      {"--log", &line.host.logPath}};
  const std::map<std::string, std::optional<std::string>*> optional = {
      {"--user-dir", &line.userDir},
      {"--server", &line.server},
      {"--timezone", &line.timeZone},
      {"--timeout", &line.timeout},
      {"--from", &line.from},
      {"--to", &line.to},
      {"--hours", &line.hours},
      {"--group", &line.group},
      {"--port", &line.port},
      {"--address", &line.address},
      {"--allow-host", &line.allowHost},
      {"--exit-after", &line.exitAfter}};
  const std::map<std::string, bool*> flags = {
      {"--json", &line.json},   {"--verbose", &line.host.verbose},
      {"--force", &line.force}, {"--help", &line.help},
      {"-h", &line.help},       {"--version", &line.version}};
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
    if (const auto flag = flags.find(name); flag != flags.end()) {
      if (equals != std::string::npos) {
        throw UsageError(name + " takes no value");
      }
      *flag->second = true;
      continue;
    }
    const bool takesValue = valued.count(name) > 0 || optional.count(name) > 0;
    if (!takesValue) {
      throw UsageError("unknown option " + name);
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw UsageError(name + " needs a value");
    }
    if (const auto target = valued.find(name); target != valued.end()) {
      *target->second = value;
    } else {
      *optional.at(name) = value;
    }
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

void checkCommandLine(const CommandLine& line) {
  if (line.subcommand.empty()) {
    throw UsageError("no subcommand given");
  }
  const auto found = subcommands().find(line.subcommand);
  if (found == subcommands().end()) {
    throw UsageError("unknown subcommand " + line.subcommand);
  }
  const int wanted = found->second.arguments;
  if (static_cast<int>(line.arguments.size()) != wanted) {
    throw UsageError(
        line.subcommand + " takes " +
            (wanted == 0 ? std::string("no arguments")
                         : std::to_string(wanted) + " argument" + (wanted > 1 ? "s" : "")),
        line.subcommand);
  }
  if ((line.subcommand == "guide" || line.subcommand == "record") &&
      !pvrhost::parseChannelName(line.arguments[0])) {
    throw UsageError(
        "'" + line.arguments[0] + "' is no channel: CHANNEL is a channel number or id:N",
        line.subcommand);
  }
  if (line.to && line.subcommand != "guide") {
    throw UsageError("--to belongs to the guide subcommand");
  }
  if (line.from && line.subcommand != "guide" && line.subcommand != "grid") {
    throw UsageError("--from belongs to the guide and grid subcommands");
  }
  if ((line.hours || line.group) && line.subcommand != "grid") {
    throw UsageError("--hours and --group belong to the grid subcommand");
  }
  if ((line.port || line.address || line.exitAfter) && line.subcommand != "serve") {
    throw UsageError("--port, --address and --exit-after belong to the serve subcommand");
  }
  if (line.allowHost && line.subcommand != "serve") {
    throw UsageError("--allow-host belongs to the serve subcommand");
  }
  if (line.force && line.subcommand != "delete") {
    throw UsageError("--force belongs to the delete subcommand");
  }
  if (line.timeZone) {
    char* end = nullptr;
    std::strtod(line.timeZone->c_str(), &end);
    if (line.timeZone->empty() || *end != '\0') {
      throw UsageError("--timezone takes a number of hours, not '" + *line.timeZone + "'");
    }
  }
  if (line.server && !isWebUrl(*line.server)) {
    throw UsageError("--server takes an http:// or https:// URL, not '" + *line.server + "'");
  }
}

time_t parseTimeArgument(const std::string& text, time_t now, const std::string& subcommand) {
  const std::optional<time_t> parsed = pvrhost::parseLocalTime(text, now);
  if (!parsed) {
    throw UsageError("'" + text + "' is no time; TIME is " + pvrhost::localTimeForms, subcommand);
  }
  return *parsed;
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

pvrhost::GuideWindow guideWindow(const CommandLine& line, time_t now) {
  constexpr time_t sixHours = 6 * 3600;
  if (line.subcommand == "grid") {
    return pvrhost::gridWindow(
        line.from ? std::optional<time_t>(parseTimeArgument(*line.from, now, "grid"))
                  : std::nullopt,
        numberOption(line.hours, "--hours", 1, 168, 3, "grid"), now);
  }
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

// pvrhost's version, and the add-on's when it loads (it is not created).
void showVersion(const CommandLine& line) {
  pvrhost::Json json =
      pvrhost::Json::object().set("schema", pvrhost::jsonSchema).set("pvrhost", PVRHOST_VERSION);
  std::string text = std::string("pvrhost ") + PVRHOST_VERSION + "\n";
  try {
    pvrhost::HostedAddon addon(line.host);
    const PVRClient& pvr = addon.pvr();
    const auto textOf = [](const char* (*entry)()) {
      const char* answer = entry != nullptr ? entry() : nullptr;
      return std::string(answer != nullptr ? answer : "?");
    };
    const std::string version = addonVersion(addon.clientDir());
    const std::string pvrApi = textOf(pvr.GetPVRAPIVersion);
    const std::string minimumPvrApi = textOf(pvr.GetMininumPVRAPIVersion);
    const std::string guiApi = textOf(pvr.GetGUIAPIVersion);
    const std::string minimumGuiApi = textOf(pvr.GetMininumGUIAPIVersion);
    text += "add-on " + line.host.addonPath + " " + (version.empty() ? "?" : version) +
            ": PVR API " + pvrApi + " (minimum " + minimumPvrApi + "), GUI API " + guiApi +
            " (minimum " + minimumGuiApi + ")\n";
    json.set("addon", pvrhost::Json::object()
                          .set("path", line.host.addonPath)
                          .set("version", pvrhost::nullableText(version, version.empty()))
                          .set("pvrApiVersion", pvrApi)
                          .set("minimumPvrApiVersion", minimumPvrApi)
                          .set("guiApiVersion", guiApi)
                          .set("minimumGuiApiVersion", minimumGuiApi));
  } catch (const CommandError& error) {
    text += std::string("add-on: not loaded: ") + error.what() + "\n";
    json.set("addon", pvrhost::Json()).set("addonError", error.what());
  }
  std::cout << (line.json ? json.dump() : text);
}

// Shows a failure: each message on standard error and, with --json, one error object on
// standard output. Answers `code`, the exit status.
int fail(const std::vector<std::string>& messages, int code, bool json,
         const std::string& serverReply = "") {
  std::string joined;
  for (const std::string& message : messages) {
    std::cerr << "pvrhost: " << message << "\n";
    joined += (joined.empty() ? "" : "; ") + message;
  }
  if (json) {
    std::cout << pvrhost::errorJson(joined, code, serverReply).dump() << std::flush;
  }
  return code;
}

int run(CommandLine& line) {
  const time_t now = std::time(nullptr);
  // Arguments are checked before anything is loaded, as any other mistake of the command line.
  // Without --timeout, 0: the host keeps its own.
  line.host.timeoutSeconds =
      numberOption(line.timeout, "--timeout", 1, 86400, 0, "", "whole seconds");
  const pvrhost::GuideWindow window = guideWindow(line, now);
  const time_t recordAt =
      line.subcommand == "record" ? parseTimeArgument(line.arguments[1], now, "record") : now;
  const pvrhost::ServeOptions serve{
      line.address.value_or("127.0.0.1"),
      numberOption(line.port, "--port", 0, 65535, 8090, "serve"),
      numberOption(line.exitAfter, "--exit-after", 1, 86400, 0, "serve"),
      pvrhost::hostNameList(line.allowHost.value_or(""))};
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
  pvrhost::Report report(line.json, line.subcommand == "demo");
  const std::string& command = line.subcommand;
  if (command == "status") {
    pvrhost::runStatus(addon, createStatus, report);
    addon.requireCreated();
    const std::string problem = addon.serverProblem();
    if (!problem.empty()) {
      throw CommandError(problem);
    }
  } else {
    addon.requireCreated();
    addon.requireServer();
  }
  if (command == "channels") {
    pvrhost::runChannels(addon, report);
  } else if (command == "guide") {
    pvrhost::runGuide(addon, line.arguments[0], window, report);
  } else if (command == "now") {
    pvrhost::runNow(addon, now, report);
  } else if (command == "recordings") {
    pvrhost::runRecordings(addon, report);
  } else if (command == "timers") {
    pvrhost::runTimers(addon, report);
  } else if (command == "record") {
    pvrhost::runRecord(addon, line.arguments[0], recordAt, report);
  } else if (command == "cancel") {
    pvrhost::runCancel(addon, line.arguments[0], report);
  } else if (command == "delete") {
    pvrhost::runDelete(addon, line.arguments[0], line.force, report);
  } else if (command == "demo") {
    pvrhost::runDemo(addon, createStatus, now, report);
  } else if (command == "grid") {
    pvrhost::runGrid(addon, window.from, static_cast<int>((window.to - window.from) / 3600),
                     line.group.value_or(""), now, report);
  } else if (command == "serve") {
    pvrhost::runServe(addon, serve);
  }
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
      const auto found = subcommands().find(line.subcommand);
      std::cout << withMarkers(found != subcommands().end() ? found->second.help : generalHelp);
      return succeeded;
    }
    if (line.version) {
      showVersion(line);
      return succeeded;
    }
    checkCommandLine(line);
    return run(line);
  } catch (const UsageError& error) {
    const std::string help =
        error.subcommand.empty() ? "pvrhost --help" : "pvrhost " + error.subcommand + " --help";
    return fail({std::string(error.what()) + " (see " + help + ")"}, misused, line.json);
  } catch (const CommandError& error) {
    return fail({error.what()}, failed, line.json, error.serverReply);
  }
}
