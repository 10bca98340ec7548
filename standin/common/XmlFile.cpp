/*
 * Loads an XML file into a buffer, parses it there and offers checked access to its elements and
 * attributes. The nodes point into that buffer, so it must stay unchanged for as long as the
 * document is used. The same pointers give the line numbers in error messages, by counting the
 * line breaks before them. The attribute readers build on one another, and their failures go
 * through fail.
 */
#include "XmlFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "WholeNumber.h"

namespace standin {

XmlFile::XmlFile(std::filesystem::path path) : filePath(std::move(path)) {
  using Kind = XmlFileError::Kind;
  std::ifstream input(filePath, std::ios::binary);
  if (!input) {
    // errno is read at once, before building the message can change it.
    const std::string cause = std::strerror(errno);
    throw XmlFileError(Kind::cannotOpen, "cannot read " + filePath.string() + ": " + cause, cause);
  }
  text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
  if (input.bad()) {
    throw XmlFileError(Kind::cannotRead, "cannot read " + filePath.string() + ": read error",
                       "read error");
  }
  // rapidxml parses in place, up to the terminating NUL.
  text.push_back('\0');
  try {
    // With flags 0 rapidxml writes terminators into the buffer, which is why node names can be
    // used as C strings later on.
    document_.parse<0>(text.data());
  } catch (const rapidxml::parse_error& error) {
    throw XmlFileError(Kind::malformed,
                       "malformed XML in " + filePath.string() + " line " +
                           std::to_string(lineOf(error.where<char>())) + ": " + error.what(),
                       error.what());
  }
}

const XmlNode& XmlFile::root(const char* name) const {
  const XmlNode* node = document_.first_node(name);
  if (node == nullptr) {
    throw StandInError(filePath.string() + ": no <" + name + "> element");
  }
  return *node;
}

void XmlFile::fail(const XmlNode& node, const std::string& problem) const {
  // The name's position in the buffer stands for the node, so the line is the one that holds the
  // element's name.
  throw StandInError(filePath.string() + " line " + std::to_string(lineOf(node.name())) + ": " +
                     problem);
}

std::optional<std::string> XmlFile::attribute(const XmlNode& node, const char* name) {
  const rapidxml::xml_attribute<char>* found = node.first_attribute(name);
  if (found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->value(), found->value_size());
}

std::string XmlFile::requiredAttribute(const XmlNode& node, const char* name) const {
  std::optional<std::string> value = attribute(node, name);
  if (!value || value->empty()) {
    fail(node, std::string("<") + node.name() + "> needs a " + name + " attribute");
  }
  return *value;
}

long long XmlFile::numberAttribute(const XmlNode& node, const char* name, long long minimum,
                                   long long maximum) const {
  std::string value = requiredAttribute(node, name);
  // No sign is accepted, so "-5" and "+5" are refused whatever the limits are. A number too large
  // for long long ends in the same message as one out of range.
  std::optional<long long> number = parseWholeNumber(value);
  if (!number || *number < minimum || *number > maximum) {
    fail(node, std::string(name) + " \"" + value + "\" is not a number from " +
                   std::to_string(minimum) + " to " + std::to_string(maximum));
  }
  return *number;
}

int XmlFile::lineOf(const char* position) const {
  // rapidxml reports positions inside the text it parsed; anything else counts as the start.
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (position < begin || position > end) {
    position = begin;
  }
  // Counts the line breaks before the position, so a position on the first line gives 1.
  return 1 + static_cast<int>(std::count(begin, position, '\n'));
}

}  // namespace standin
