#pragma once
// pvrhost's command line as it is read: the options and their values, the subcommand and its
// arguments, and the checks of values that every subcommand shares.

#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "standin/common/OptionRows.h"

namespace pvrhost {

// A mistake of the command line; `subcommand` names the subcommand whose help tells more, when
// the mistake is in its arguments.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& message, std::string subcommand = "")
      : std::runtime_error(message), subcommand(std::move(subcommand)) {}
  std::string subcommand;
};

// The host's directories and the add-on as the build lays them out next to the directory of the
// running program, so that the built tree may be moved as a whole.
HostOptions defaultHostOptions();

struct CommandLine {
  HostOptions host = defaultHostOptions();
  std::string subcommand;
  std::vector<std::string> arguments;
  std::vector<std::string> optionsGiven;  // the names of the options given, in order

  // The value of the option `name` (the name of a row of optionRows()) as it was last given, ""
  // for a flag; nothing when it was not given.
  std::optional<std::string> value(const char* name) const;
  bool given(const char* name) const { return value(name).has_value(); }

  std::map<std::string, std::string> values;  // of the options given, by their rows' names
};

// Every option, with its help. The general ones may be given with any subcommand; the others
// belong to the subcommands whose rows name them.
const std::vector<standin::OptionRow>& optionRows();

// The option called `name` (general or of a subcommand, by its name or alias), or null.
const standin::OptionRow* findOption(const std::string& name);

// Options may stand before or after the subcommand; "--name value" and "--name=value" both work.
// Fills `line` as far as it gets, so that a mistake after --json is still answered in JSON.
// Throws UsageError for an unknown option or a missing or needless value.
void parseCommandLine(int argc, char** argv, CommandLine& line);

// The names of `names` nearest to `given`, a name that is none of them, for a "did you mean"
// hint: those fewest edits away (a letter added, left out, changed or two swapped), at most two
// and fewer than half of `given`; else the names that start with `given`, when they are at most
// three; else none.
std::vector<std::string> nearestNames(const std::string& given,
                                      const std::vector<std::string>& names);
// "; did you mean channels?" for the nearest names, or "" when there are none.
std::string didYouMean(const std::string& given, const std::vector<std::string>& names);

// Checks the values of the general options --timezone and --server; throws UsageError.
void checkGeneralOptions(const CommandLine& line);

// The time `text` names for `subcommand`; throws UsageError listing the forms of TIME.
time_t parseTimeArgument(const std::string& text, time_t now, const std::string& subcommand);
std::optional<time_t> optionalTime(const std::optional<std::string>& text, time_t now,
                                   const std::string& subcommand);

// The number an option of `subcommand` (empty: a general option) gives, from `lowest` to
// `highest`; `fallback` when it is not given. `kind` names what the option takes in its error.
int numberOption(const std::optional<std::string>& value, const char* name, int lowest, int highest,
                 int fallback, const std::string& subcommand, const char* kind = "a number");

}  // namespace pvrhost
