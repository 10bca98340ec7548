#pragma once
// Command-line options as rows: each option's name, the value it takes and its help stand in one
// row, from which the command line is read and the help lists the options. Both stand-in
// programs read "--name value" and "--name=value".

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct OptionRow {
  const char* name;   // "--port"
  const char* value;  // what it takes, as the help names it ("PORT"); null for a flag
  const char* help;   // its meaning in the help; a line break goes on under the meaning
  // Takes the value (empty for a flag) where a program reads each option as it comes; null
  // where it looks the given options up afterwards.
  std::function<void(const std::string& value)> store = nullptr;
  const char* alias = nullptr;  // another name of the same option ("-h"), or none
};

// A mistake in an option of the command line.
struct OptionError {
  enum class Kind { unknown, needsValue, takesNoValue };
  Kind kind;
  std::string name;  // as given, without a value

  // "--port needs a value", "--json takes no value", "unknown option --nope" with the unknown
  // name between two `quote`s.
  std::string message(const char* quote = "") const;
};

// One option as the command line gives it.
struct GivenOption {
  const OptionRow* row = nullptr;
  std::string name;   // as given: the row's name or its alias
  std::string value;  // empty for a flag
};

// Whether `argument` is written as an option: "-x" or "--name", but not "-" alone.
bool isOption(const std::string& argument);

// The row named `name` (by its name or alias), or null.
const OptionRow* findOptionRow(const std::vector<OptionRow>& rows, const std::string& name);

// Reads the option `arguments[at]`, which isOption; "--name=value" carries its value, or else the
// next argument does and `at` moves on to it. Throws OptionError.
GivenOption readOption(const std::vector<OptionRow>& rows,
                       const std::vector<std::string>& arguments, size_t& at);

// The rows as a help lists them, one line each: two spaces, the name and value padded to `width`
// columns or to the longest of them, `gap` spaces and the meaning.
std::string optionsHelp(const std::vector<const OptionRow*>& rows, size_t width, size_t gap);

}  // namespace standin
