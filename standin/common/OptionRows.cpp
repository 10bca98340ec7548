/*
 * Reads command-line options against a table of rows and lays the same rows out as help text. An
 * argument is split into name and value, its row is looked up, and whether that row names a value
 * decides which forms are accepted. Mistakes are thrown as OptionError, which words its own
 * message.
 */
#include "OptionRows.h"

#include <algorithm>

namespace standin {

std::string OptionError::message(const char* quote) const {
  switch (kind) {
    case Kind::needsValue:
      return name + " needs a value";
    case Kind::takesNoValue:
      return name + " takes no value";
    case Kind::unknown:
      break;
  }
  return "unknown option " + std::string(quote) + name + quote;
}

bool isOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

const OptionRow* findOptionRow(const std::vector<OptionRow>& rows, const std::string& name) {
  for (const OptionRow& row : rows) {
    // The first matching row wins. The alias is tested for null before the comparison, which needs
    // a real string. The returned pointer is good only while `rows` lives unchanged.
    if (name == row.name || (row.alias != nullptr && name == row.alias)) {
      return &row;
    }
  }
  return nullptr;
}

GivenOption readOption(const std::vector<OptionRow>& rows,
                       const std::vector<std::string>& arguments, size_t& at) {
  const std::string& argument = arguments[at];
  // Only a long option carries its value after "=".
  const size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
  const std::string name = argument.substr(0, equals);
  const OptionRow* row = findOptionRow(rows, name);
  if (row == nullptr) {
    throw OptionError{OptionError::Kind::unknown, name};
  }
  if (row->value == nullptr) {
    if (equals != std::string::npos) {
      throw OptionError{OptionError::Kind::takesNoValue, name};
    }
    return {row, name, ""};
  }
  // "--name=" gives an empty value and does not reach for the next argument; "--name=a=b" splits
  // at the first "=" and gives "a=b".
  if (equals != std::string::npos) {
    return {row, name, argument.substr(equals + 1)};
  }
  if (at + 1 >= arguments.size()) {
    throw OptionError{OptionError::Kind::needsValue, name};
  }
  // The next argument is taken even when it starts with "-". `at` is left on the value, so the
  // caller still has to step past it.
  return {row, name, arguments[++at]};
}

std::string optionsHelp(const std::vector<const OptionRow*>& rows, size_t width, size_t gap) {
  std::vector<std::string> spellings;
  for (const OptionRow* row : rows) {
    std::string spelling = row->name;
    if (row->alias != nullptr) {
      spelling += std::string(", ") + row->alias;
    }
    if (row->value != nullptr) {
      spelling += std::string(" ") + row->value;
    }
    // The widest spelling must be known before any line is written; it also keeps the unsigned
    // padding subtraction below from wrapping.
    width = std::max(width, spelling.size());
    spellings.push_back(std::move(spelling));
  }
  const std::string margin(2 + width + gap, ' ');
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    const OptionRow* row = rows[i];
    text += "  " + spellings[i] + std::string(width - spellings[i].size() + gap, ' ');
    for (const char* c = row->help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') {
        text += margin;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace standin
