#include "Help.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "TerminalText.h"
#include "TimeText.h"
#include "WebServer.h"

namespace pvrhost {

namespace {

// Help is wrapped to this many columns. It lists an option's name and value in at least
// `optionColumns` columns, and its meaning after two spaces, under which the wrapped lines go on.
constexpr size_t helpColumns = 80;
constexpr size_t optionColumns = 17;

// Each paragraph is one long line, as wrapped() breaks lines but never joins them.
const char* const generalHelpStart =
    R"(Loads the PVR add-on as the media center does (dlopen, get_addon, ADDON_Create) on the stand-in host's libraries, and shows what it answers: channels, guide, recordings and timers.
)";

const char* const generalHelpEnd = R"(
The host's and the add-on's default directories lie next to the directory of the pvrhost program, as the build lays them out. The user directory is $XDG_CONFIG_HOME/pvrhost/pvr.nimbrel, or ~/.config/pvrhost/pvr.nimbrel without XDG_CONFIG_HOME (made when missing). A --user-dir that does not exist is created, but not its parent.

CHANNEL is a channel number as "pvrhost channels" shows it, id:N for the channel whose unique id is N, or a channel's name in any letter case (a part of a name does when it is part of one name only). TIME is local time: @TIME_FORMS@. Times are shown in local time; in JSON they are ISO 8601 with their UTC offset. Tables fit the terminal's width (COLUMNS when it is set).

Exit status: 0 on success; 1 when the add-on cannot be loaded or started, the server does not answer, an entry answers an error, or the host or the add-on logs an error (each error is shown on standard error); 2 when the command line is wrong. A failure is said in words on one line and, when there is more to it, the add-on's own text follows on a line that starts with "detail:". With --json a failure also prints {"schema": 1, "error": {"message": ..., "detail": ..., "code": ...}}, the code being the exit status.
)";

// "States: "new": the server has taken it ...; "scheduled": ..."
std::string timerStatesText() {
  std::string text = "States:";
  for (const int state : timerStates) {
    text += std::string(" \"") + timerStateName(state) + "\": " + timerStateMeaning(state) + ".";
  }
  return text;
}

std::string withMarkers(std::string text) {
  const HostOptions defaults = defaultHostOptions();
  const std::pair<const char*, std::string> markers[] = {
      {"@HOST_DIR@", defaults.hostDir},      {"@ADDON@", defaults.addonPath},
      {"@USER_DIR@", defaults.userDir},      {"@TIME_FORMS@", localTimeForms},
      {"@TIMER_STATES@", timerStatesText()}, {"@API_ROUTES@", apiHelp()}};
  for (const auto& [marker, value] : markers) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, std::strlen(marker), value);
      at += value.size();
    }
  }
  return text;
}

// Where the lines after the first of a wrapped `line` start: under its meaning when it lists a
// name and its meaning ("  --log FILE  append ..."), else at its own indentation `indent`.
size_t hangingIndent(const std::string& line, size_t indent, size_t width) {
  if (indent == 0) {
    return 0;
  }
  // For "  --log FILE" with its meaning at column 21, `gap` is 12 and `meaning` 21. At width 80
  // that is below 40, so the continued lines start at column 21. A gap further right falls back to
  // `indent`, which leaves the text more than a narrow strip.
  const size_t gap = line.find("  ", indent);
  const size_t meaning = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
  return meaning != std::string::npos && meaning < width / 2 ? meaning : indent;
}

// `line` broken at spaces into lines of at most `width` columns. A line that starts with
// spaces keeps its indentation; one that lists a name and its meaning goes on under the meaning.
// A word longer than a line stands alone.
std::string wrappedLine(const std::string& line, size_t width) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || displayWidth(line) <= width) {
    return line + "\n";
  }
  const size_t hanging = hangingIndent(line, indent, width);
  std::string out;
  std::string rest = line;
  while (displayWidth(rest) > width) {
    // One column more than `width` is searched, so that a space just behind a full line counts as
    // a break. With width 12, "  a  bcd efg hi" is cut at the space in column 12, counted from 0,
    // and gives "  a  bcd efg", then "hi" under "bcd".
    size_t cut = cutToWidth(rest, width + 1).rfind(' ');
    if (cut == std::string::npos || cut <= hanging) {
      // No space behind the hanging indent fits, so the first word is too long and is kept whole
      // up to the next space, or to the end when there is none. As `cut` lies beyond `hanging`,
      // each pass takes some text away and the loop ends.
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
    // Without a further newline `end` is npos and substr takes all that is left. A final newline
    // adds no empty line, and text without one gets it from wrappedLine().
    out += wrappedLine(text.substr(start, end - start), width);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// "guide CHANNEL [--from TIME] [--to TIME]"
std::string usageOf(const Subcommand& subcommand) {
  std::string usage = subcommand.name + argumentsText(subcommand);
  for (const char* name : subcommand.options) {
    const standin::OptionRow* option = findOption(name);
    usage +=
        std::string(" [") + name + (option->value ? std::string(" ") + option->value : "") + "]";
  }
  return usage;
}

// The options any subcommand takes: those that no subcommand's row names.
std::vector<const standin::OptionRow*> generalOptions() {
  std::vector<const standin::OptionRow*> general;
  for (const standin::OptionRow& option : optionRows()) {
    const auto owns = [&option](const Subcommand& subcommand) {
      return std::any_of(subcommand.options.begin(), subcommand.options.end(),
                         [&option](const char* name) { return name == std::string(option.name); });
    };
    if (std::none_of(subcommands().begin(), subcommands().end(), owns)) {
      general.push_back(&option);
    }
  }
  return general;
}

std::string generalHelp() {
  std::string text = "usage: pvrhost [OPTIONS] SUBCOMMAND [ARGUMENTS]\n\n" +
                     std::string(generalHelpStart) + "\nSubcommands:\n";
  for (const Subcommand& subcommand : subcommands()) {
    text += "  " + padded(subcommand.name + argumentsText(subcommand), 26) + "  " +
            subcommand.summary + "\n";
  }
  return text + "\nOptions:\n" + standin::optionsHelp(generalOptions(), optionColumns, 2) +
         generalHelpEnd;
}

// The help of `subcommand`: its usage, its prose and the options it takes of its own.
std::string subcommandHelp(const Subcommand& subcommand) {
  std::string text = "usage: pvrhost [OPTIONS] " + usageOf(subcommand) + "\n\n" + subcommand.help;
  if (!subcommand.options.empty()) {
    std::vector<const standin::OptionRow*> own;
    for (const char* name : subcommand.options) {
      own.push_back(findOption(name));
    }
    text += "\nOptions:\n" + standin::optionsHelp(own, optionColumns, 2);
  }
  return text;
}

}  // namespace

std::string helpOf(const Subcommand* subcommand) {
  const std::string text = subcommand == nullptr ? generalHelp() : subcommandHelp(*subcommand);
  return wrapped(withMarkers(text), helpColumns);
}

}  // namespace pvrhost
