/*
 * Holds the table of subcommands and checks a parsed command line against it. checkCommandLine
 * finds the row, joins a time given as two words, and then checks the arguments and options,
 * ending a wrong line with a UsageError. The row's prepare function turns the line and the current
 * time into an Action, a closure that is later run with the add-on, its creation status and a
 * report. The closures hold copies of what they need, so they do not depend on the line any more.
 * The prepare functions index the arguments directly, so the checks have to come first.
 */
#include "Subcommands.h"

#include <algorithm>

#include "Commands.h"
#include "Grid.h"
#include "LineUp.h"
#include "TextTable.h"
#include "TimeText.h"
#include "WebServer.h"
#include "standin/common/LocalTime.h"

namespace pvrhost {

namespace {

// `from` and `seconds` later, or a UsageError of `subcommand` when time_t cannot hold the end.
time_t windowEnd(time_t from, long long seconds, const std::string& subcommand) {
  // Added as long long, so that where time_t is narrower the sum is tested before it is narrowed.
  const long long end = static_cast<long long>(from) + seconds;
  if (!standin::fitsTime(end)) {
    throw UsageError("the window ends " + pastTheLatestTime(), subcommand);
  }
  return static_cast<time_t>(end);
}

// The window of "pvrhost guide": today's evening, or six hours from --from or up to --to.
GuideWindow guideWindow(const CommandLine& line, time_t now) {
  constexpr time_t sixHours = 6 * 3600;
  const std::optional<std::string> from = line.value("--from");
  const std::optional<std::string> to = line.value("--to");
  if (!from && !to) {
    // With neither option the window does not depend on sixHours.
    return eveningOf(now);
  }
  GuideWindow window{};
  // The 0 is a placeholder for when --to stands alone, and is replaced below once window.to is
  // known.
  window.from = from ? parseTimeArgument(*from, now, "guide") : 0;
  // windowEnd runs when --to is absent. --from must then be present, since the case of neither has
  // returned above, so the placeholder 0 is not used as a start.
  window.to = to ? parseTimeArgument(*to, now, "guide") : windowEnd(window.from, sixHours, "guide");
  if (!from) {
    // --to 23:00 alone gives 17:00 to 23:00.
    window.from = window.to - sixHours;
  }
  // Refuses equal times as well as reversed ones, so runGuide gets a window longer than zero.
  // --from 22:00 --to 20:00 on the same day ends here.
  if (window.to <= window.from) {
    throw UsageError("the guide window ends before it starts", "guide");
  }
  return window;
}

// Each subcommand's help after its usage line.
const char* const statusHelp =
    R"(Starts the add-on and shows how it started, the backend's name and version, the PVR and GUI API versions, the connection, what the add-on can do, the stored settings and the add-on's notifications, and whether the server answered when the add-on asked for its channels. Fails when the add-on did not start, no server is set or the server did not answer.
)";

const char* const channelsHelp =
    R"(Shows the channel line-up: each group with the number, name and stream URL of its channels, then the channels in no group.
)";

// The six hours repeat guideWindow's sixHours; change them together.
const char* const guideHelp =
    R"(Shows the programmes of CHANNEL that overlap the window, with their descriptions. The window is today's evening, 18:00 to 24:00, unless --from or --to say otherwise; given one of them, the window lasts six hours.

CHANNEL is a channel number, id:N for a unique id, or the channel's name ("News One", or a part of one name). TIME is local time: @TIME_FORMS@.
)";

const char* const nowHelp =
    R"(Shows the programme on now and the next one on every channel, from each channel's guide for the next twelve hours. --at TIME shows them at TIME instead ("now --at 20:15", "now --at tomorrow 20:00" in quotes). TIME is local time: @TIME_FORMS@.
)";

const char* const searchHelp =
    R"(Shows the programmes still to come or on now whose title, episode or description holds TEXT in any letter case, on every channel or on those of the groups called NAME (--group NAME), by start time: time, channel and title. It searches the guide pvrhost holds, a week ahead.
)";

const char* const recordingsHelp =
    R"(Shows the recordings by start time: start, length (to the nearest minute), recording id, channel (when the add-on names the channel of any; "-" for one it does not) and title.
)";

const char* const timersHelp =
    R"(Shows the timers in time order: record id, state, times, channel and title. The record id is what "pvrhost stop" and "pvrhost delete" take.

@TIMER_STATES@
)";

const char* const recordHelp =
    R"(Sets the programme on CHANNEL at TIME to record, from its start to its end; one on now is recorded from now on, and one that has ended is refused. When the server refuses, its reason is shown; --verbose shows the add-on's answer and the server's reply.

Prints the new timer's record id, which "pvrhost delete" takes. CHANNEL is a channel number, id:N for a unique id, or the channel's name. TIME is local time, any moment within the programme: @TIME_FORMS@. A date and a time may also stand as two words: record 1 2026-12-23 19:05.
)";

// "pvrhost cancel" is the alias in the "stop" row of the table below.
const char* const stopHelp =
    R"(Stops a running recording: the timer with that record id (as "pvrhost timers" shows it; in another letter case when no timer has it as given). A timer that is not recording is removed with "pvrhost delete". "pvrhost cancel" is the same.
)";

const char* const deleteHelp =
    R"(Deletes the timer with that record id (as "pvrhost timers" shows it; in another letter case when no timer has it as given); --force deletes it even while it records. A timer the server no longer has is already gone, which is said as such.
)";

const char* const demoHelp =
    R"(Walks through what a media center does with the add-on, in order: the status and backend; the channel line-up by group; now and next on every channel; tonight's guide of the first channel; the recordings and timers; a programme still to come set to record; the timers again, showing it; the new timer deleted; the timers once more; tonight's grid of every channel.
)";

// The limit of 168 hours and the widest default of 24 repeat the numbers in prepareGrid.
const char* const gridHelp =
    R"(Shows the guide as a grid as wide as the terminal: a row per channel with its number and name, time across with the hours marked, each programme as a box ("|" where it starts, "<" when it began earlier) with its title cut to fit. "▼" marks the current time, "○" a programme with a scheduled timer and "●" one being recorded. Colours only on a terminal, never with NO_COLOR.

The grid starts at TIME (default: the half hour now is in) and lasts N hours (at most 168; without --hours, as many as the terminal fits, from 3 to 24). --group NAME shows the channels of the groups called NAME. When the timers cannot be loaded, the grid is drawn without their marks, says so, and pvrhost exits 1. --json prints it with the records as the other subcommands print them. TIME is local time: @TIME_FORMS@.
)";

const char* const helpHelp =
    R"(Shows the general help, or the help of SUBCOMMAND: "pvrhost help grid" is "pvrhost grid --help".
)";

// The default address and port repeat those in prepareServe.
const char* const serveHelp =
    R"(Serves the guide page and a JSON API over the add-on until SIGINT or SIGTERM (or for SECONDS). It listens on 127.0.0.1 (loopback only) unless --address says otherwise, port 8090 unless --port says otherwise (0: a free port); the first line printed names the page's URL. A port that another program listens on is refused.

Requests must name the server by a name it answers to, so that another site's page whose name was made to point here is refused: the loopback names when it listens on 127.0.0.1, ::1, localhost, 0.0.0.0 or ::; the address it listens on otherwise; and always the names of --allow-host (comma-separated, e.g. --allow-host guide.lan,192.168.1.20).

The page shows a grid of channels and time that moves by hours and days, to tonight or to a day picked, with a line at the current time, group filters and a search of titles and descriptions; its place stands in its URL. A programme's panel shows its details and records it; a timer can be stopped while it records or deleted (after asking); lists show the timers and recordings. The API, in the forms of pvrhost --json:
@API_ROUTES@Answers are the documents of pvrhost --json. When the add-on found no server at its creation, serve creates it again on a request at most every 10 s. The guide is asked of the add-on once an hour; the timers and recordings at most once a minute and after every change. A guide request does not wait for those renewals: it is answered from what is held while they run. A request that is malformed or names nothing there gets a 4xx answer with the JSON error object, its code the HTTP status, and does not reach the add-on.
)";

// What each subcommand checks of the command line before anything is loaded, and answers to do
// with the add-on.
Action prepareStatus(const CommandLine&, time_t) {
  return [](HostedAddon& addon, int createStatus, Report& report) {
    // Run before the two checks, so the status is already in the report when either of them
    // throws. That way a failed start can still be described.
    runStatus(addon, createStatus, report);
    addon.requireCreated();
    const std::string problem = addon.serverProblem();
    // Creation can succeed while the server stays silent, so the server's problem is a failure of
    // its own.
    if (!problem.empty()) {
      throw CommandError(problem, "", addon.serverProblemDetail());
    }
  };
}

Action prepareChannels(const CommandLine&, time_t) {
  return [](HostedAddon& addon, int, Report& report) { runChannels(addon, report); };
}

Action prepareGuide(const CommandLine& line, time_t now) {
  // Worked out here and not in the closure, so a bad --from or --to is refused before the add-on
  // is involved.
  const GuideWindow window = guideWindow(line, now);
  // checkArguments has made sure that the one argument is there and has the form of a channel.
  const std::string channel = line.arguments[0];
  return [window, channel](HostedAddon& addon, int, Report& report) {
    runGuide(addon, channel, window, report);
  };
}

Action prepareNow(const CommandLine& line, time_t now) {
  // given() is asked first because the optional value may be dereferenced only when the option is
  // there.
  const time_t at = line.given("--at") ? parseTimeArgument(*line.value("--at"), now, "now") : now;
  return [at](HostedAddon& addon, int, Report& report) { runNow(addon, at, report); };
}

Action prepareSearch(const CommandLine& line, time_t now) {
  const std::string text = line.arguments[0];
  // npos is the answer both for an empty text and for one of blanks alone. " news" passes and is
  // handed on with its blank.
  if (text.find_first_not_of(' ') == std::string::npos) {
    // Every programme holds an empty text: that is no search.
    throw UsageError("search takes a TEXT to look for, not an empty one", "search");
  }
  // An absent --group and an empty one both reach runSearch as "".
  const std::string group = line.value("--group").value_or("");
  return [text, group, now](HostedAddon& addon, int, Report& report) {
    runSearch(addon, text, group, now, report);
  };
}

Action prepareRecordings(const CommandLine&, time_t) {
  return [](HostedAddon& addon, int, Report& report) { runRecordings(addon, report); };
}

Action prepareTimers(const CommandLine&, time_t) {
  return [](HostedAddon& addon, int, Report& report) { runTimers(addon, report); };
}

Action prepareRecord(const CommandLine& line, time_t now) {
  // Parsed against the same `now` that the closure keeps, so "tomorrow" and the later choice
  // between running and ended programmes refer to one moment, however long loading takes.
  const time_t at = parseTimeArgument(line.arguments[1], now, "record");
  const std::string channel = line.arguments[0];
  return [channel, at, now](HostedAddon& addon, int, Report& report) {
    runRecord(addon, channel, at, now, report);
  };
}

Action prepareStop(const CommandLine& line, time_t) {
  const std::string recordId = line.arguments[0];
  // The subcommand is called stop, but the work is done by runCancel.
  return
      [recordId](HostedAddon& addon, int, Report& report) { runCancel(addon, recordId, report); };
}

Action prepareDelete(const CommandLine& line, time_t) {
  const std::string recordId = line.arguments[0];
  // Read now, since the closure does not keep the command line.
  const bool force = line.given("--force");
  return [recordId, force](HostedAddon& addon, int, Report& report) {
    runDelete(addon, recordId, force, report);
  };
}

Action prepareDemo(const CommandLine&, time_t now) {
  return [now](HostedAddon& addon, int createStatus, Report& report) {
    runDemo(addon, createStatus, now, report);
  };
}

Action prepareGrid(const CommandLine& line, time_t now) {
  // Left as an optional, so runGrid can tell an absent --from from a given one and choose the
  // start itself.
  const std::optional<time_t> from = optionalTime(line.value("--from"), now, "grid");
  // An absent --hours stays nullopt and does not become defaultGridHours, which leaves the width
  // to runGrid. A given one must lie from 1 to 168.
  const std::optional<int> hours =
      line.value("--hours") ? std::optional<int>(numberOption(line.value("--hours"), "--hours", 1,
                                                              168, defaultGridHours, "grid"))
                            : std::nullopt;
  // Called for its UsageError alone; the end it returns is dropped. Without --hours it tests 24
  // hours, the most the grid takes by itself: 24 * 3600 = 86400 seconds from the start.
  windowEnd(from.value_or(now), hours.value_or(24) * 3600LL, "grid");
  const std::string group = line.value("--group").value_or("");
  return [from, hours, group, now](HostedAddon& addon, int, Report& report) {
    runGrid(addon, from, hours, group, now, report);
  };
}

Action prepareServe(const CommandLine& line, time_t) {
  // Filled by position. Port 0 is within the range and may be asked for. For --exit-after, 0 lies
  // outside the accepted 1 to 86400, so it can mean just that the option was absent.
  const ServeOptions serve{
      line.value("--address").value_or("127.0.0.1"),
      numberOption(line.value("--port"), "--port", 0, 65535, 8090, "serve"),
      numberOption(line.value("--exit-after"), "--exit-after", 1, 86400, 0, "serve"),
      hostNameList(line.value("--allow-host").value_or(""))};
  // The report is left unnamed because serving adds nothing to it.
  return [serve](HostedAddon& addon, int, Report&) { runServe(addon, serve); };
}

}  // namespace

const std::vector<Subcommand>& subcommands() {
  // Built on the first call and kept until the program ends, so pointers and references to rows
  // stay valid. Fields are matched by position, and those a row leaves off take Subcommand's
  // defaults; that is why "stop" spells out two flags to reach its alias. The "help" row has a
  // null prepare function, which must not be called.
  static const std::vector<Subcommand> all = {
      {"status",
       {},
       {},
       "create the add-on; its status, backend, API versions, connection",
       statusHelp,
       prepareStatus,
       false},
      {"channels",
       {},
       {},
       "the channel line-up by group, with stream URLs",
       channelsHelp,
       prepareChannels},
      {"guide",
       {"CHANNEL"},
       {"--from", "--to"},
       "a channel's programme guide (default: today 18:00 to 24:00)",
       guideHelp,
       prepareGuide},
      {"now",
       {},
       {"--at"},
       "what is on now (or at TIME) and next on every channel",
       nowHelp,
       prepareNow},
      {"search",
       {"TEXT"},
       {"--group"},
       "programmes whose title or description holds TEXT",
       searchHelp,
       prepareSearch},
      {"recordings", {}, {}, "the recordings", recordingsHelp, prepareRecordings},
      {"timers",
       {},
       {},
       "the timers (scheduled recordings) with their record ids",
       timersHelp,
       prepareTimers},
      {"record",
       {"CHANNEL", "TIME"},
       {},
       "schedule a recording of the programme on CHANNEL at TIME",
       recordHelp,
       prepareRecord},
      {"stop",
       {"RECORD-ID"},
       {},
       "stop a running recording (also: cancel)",
       stopHelp,
       prepareStop,
       true,
       false,
       "cancel"},
      {"delete", {"RECORD-ID"}, {"--force"}, "delete a timer", deleteHelp, prepareDelete},
      {"demo",
       {},
       {},
       "all of the above in turn, scheduling and deleting a recording",
       demoHelp,
       prepareDemo,
       true,
       true},
      {"grid",
       {},
       {"--from", "--hours", "--group"},
       "the guide as a grid: channels down, time across",
       gridHelp,
       prepareGrid},
      {"serve",
       {},
       {"--port", "--address", "--allow-host", "--exit-after"},
       "the guide page and its JSON API on http://127.0.0.1:8090/",
       serveHelp,
       prepareServe,
       true,
       false,
       nullptr,
       true},
      // pvrhost.cpp answers it before anything is loaded.
      {"help", {"[SUBCOMMAND]"}, {}, "this help, or a subcommand's", helpHelp, nullptr, false}};
  return all;
}

namespace {

// The subcommands `option` belongs to; none for a general option.
std::vector<std::string> ownersOf(const std::string& option) {
  std::vector<std::string> owners;
  for (const Subcommand& subcommand : subcommands()) {
    for (const char* own : subcommand.options) {
      // Compares the characters, since `option` is a std::string. "--from" gives guide and grid,
      // in table order; "--force" gives delete. An option no row lists gives an empty list, the
      // same as a general one.
      if (option == own) {
        owners.emplace_back(subcommand.name);
      }
    }
  }
  return owners;
}

// "the guide and grid subcommands"
std::string subcommandsText(const std::vector<std::string>& names) {
  // Needs at least one name; checkOptionOwners tests for that before it calls. One name gives "the
  // delete subcommand".
  return "the " + listed(names) + (names.size() > 1 ? " subcommands" : " subcommand");
}

// Whether `text` is a TIME, one that time_t cannot hold included.
bool isTime(const std::string& text) {
  try {
    // The base time 0 will do, because only the form of the text matters here and the parsed
    // moment is dropped.
    return parseLocalTime(text, 0).has_value();
  } catch (const TimeOutOfRange&) {
    // A time that is well formed but too late still counts. The words are then joined and the
    // later parse can complain about the time itself, not about one argument too many.
    return true;
  }
}

// A date and a time given as two words make one TIME ("tomorrow 20:00" too).
void joinDateAndTime(const Subcommand& subcommand, std::vector<std::string>& arguments) {
  const size_t wanted = subcommand.arguments.size();
  // Joins when the row's last argument is TIME, there is exactly one word too many, and the last
  // two words together read as a time. `wanted > 0` must come first, as back() on an empty list is
  // undefined, and the size test must precede the indexing. Anything else is left alone for
  // checkArguments to count.
  if (wanted > 0 && std::string(subcommand.arguments.back()) == "TIME" &&
      arguments.size() == wanted + 1 && isTime(arguments[wanted - 1] + " " + arguments[wanted])) {
    // For "record 1 2026-12-23 19:05" `wanted` is 2 and there are three words: the second becomes
    // "2026-12-23 19:05" and the third is dropped, leaving two.
    arguments[wanted - 1] += " " + arguments[wanted];
    arguments.pop_back();
  }
}

// `given` is the name the command line called the subcommand by, its own or its alias.
void checkArguments(const Subcommand& subcommand, const std::string& given,
                    const std::vector<std::string>& arguments) {
  const size_t wanted = subcommand.arguments.size();
  // The count must match exactly; a name in brackets, as in the "help" row, counts like any other.
  if (arguments.size() != wanted) {
    // argumentsText starts with a blank, so none follows the colon here: "record takes 2
    // arguments: CHANNEL TIME". With the alias it reads "cancel takes 1 argument: RECORD-ID",
    // while the UsageError carries the row's own name.
    throw UsageError(given + " takes " +
                         (wanted == 0 ? std::string("no arguments")
                                      : std::to_string(wanted) + " argument" +
                                            (wanted > 1 ? "s:" : ":") + argumentsText(subcommand)),
                     subcommand.name);
  }
  for (size_t i = 0; i < wanted; ++i) {
    // Checks the form alone; whether such a channel exists takes the add-on to tell. TIME
    // arguments are parsed in the prepare functions, which know the current time.
    if (std::string(subcommand.arguments[i]) == "CHANNEL" && !parseChannelName(arguments[i])) {
      throw UsageError("'" + arguments[i] +
                           "' is no channel: CHANNEL is a channel number, id:N or a channel's name",
                       subcommand.name);
    }
  }
}

// Every option given is a general one or belongs to the subcommand.
void checkOptionOwners(const Subcommand& subcommand, const std::vector<std::string>& given) {
  for (const std::string& option : given) {
    const std::vector<std::string> owners = ownersOf(option);
    // An option without owners passes here, whether it is general or unknown to the table. "now
    // --from" fails with "--from belongs to the guide and grid subcommands".
    if (!owners.empty() &&
        std::find(owners.begin(), owners.end(), subcommand.name) == owners.end()) {
      throw UsageError(option + " belongs to " + subcommandsText(owners));
    }
  }
}

}  // namespace

const Subcommand* findSubcommand(const std::string& name) {
  const auto found =
      std::find_if(subcommands().begin(), subcommands().end(), [&](const Subcommand& row) {
        // The alias is null in most rows, and comparing a std::string with a null pointer is
        // undefined, hence the test before it.
        return name == row.name || (row.alias != nullptr && name == row.alias);
      });
  // Points into the static table, so the caller may keep it but does not own it; null when no row
  // matches.
  return found != subcommands().end() ? &*found : nullptr;
}

std::string unknownSubcommand(const std::string& name) {
  std::vector<std::string> names;
  for (const Subcommand& row : subcommands()) {
    // Suggestions come from the rows' own names; aliases are not offered.
    names.emplace_back(row.name);
  }
  return "unknown subcommand " + name + didYouMean(name, names);
}

std::string argumentsText(const Subcommand& subcommand) {
  std::string text;
  for (const char* argument : subcommand.arguments) {
    // Each name brings its own leading blank, so the result can be put straight after a word: "
    // CHANNEL TIME" for record, and empty for a subcommand without arguments.
    text += std::string(" ") + argument;
  }
  return text;
}

// Takes the line by non-const reference because joining a two-word time rewrites its arguments;
// the prepare functions must be given this changed line. The row returned lives in the static
// table.
const Subcommand& checkCommandLine(CommandLine& line) {
  if (line.subcommand.empty()) {
    throw UsageError("no subcommand given");
  }
  const Subcommand* subcommand = findSubcommand(line.subcommand);
  if (subcommand == nullptr) {
    throw UsageError(unknownSubcommand(line.subcommand));
  }
  // Must come before checkArguments, which would otherwise refuse the extra word of a two-word
  // time.
  joinDateAndTime(*subcommand, line.arguments);
  // Passes the name as typed, so a message about "cancel" does not speak of "stop".
  checkArguments(*subcommand, line.subcommand, line.arguments);
  checkOptionOwners(*subcommand, line.optionsGiven);
  checkGeneralOptions(line);
  return *subcommand;
}

}  // namespace pvrhost
