#pragma once
// Reading and writing the server's XML files. A file is parsed with rapidxml; every error names
// the file and, where it can, the line, so that a broken sample is easy to find.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "standin/common/XmlEscape.h"

namespace standin {

using XmlNode = rapidxml::xml_node<char>;

class XmlFile {
 public:
  // Reads and parses `path`. Throws StandInError when the file is missing, unreadable or not
  // well-formed XML.
  explicit XmlFile(std::filesystem::path path);
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  // The top-level element `name`; throws StandInError when the file has none.
  const XmlNode& root(const char* name) const;
  // Throws StandInError "PATH line N: problem" for the line where `node` begins.
  [[noreturn]] void fail(const XmlNode& node, const std::string& problem) const;
  // The text of attribute `name` of `node`, or nothing when it is absent.
  static std::optional<std::string> attribute(const XmlNode& node, const char* name);
  // The text of attribute `name`; throws (see fail) when it is absent or empty.
  std::string requiredAttribute(const XmlNode& node, const char* name) const;
  // The attribute as a whole decimal number in [minimum, maximum]; throws when it is not one.
  long long numberAttribute(const XmlNode& node, const char* name, long long minimum,
                            long long maximum) const;
  const std::filesystem::path& path() const { return filePath; }

 private:
  int lineOf(const char* position) const;

  std::filesystem::path filePath;
  std::vector<char> text;  // the parsed text: rapidxml's nodes point into it
  rapidxml::xml_document<char> document;
};

// Reads a whole decimal number (digits only, no sign, no blanks, at most 18 digits), or nothing.
std::optional<long long> parseWholeNumber(const std::string& text);

}  // namespace standin
