#pragma once
// An XML file read whole and parsed with rapidxml, for the stand-ins' data and settings files.
// Every error names the file and, where it can, the line, so that a broken file is easy to find.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "StandInError.h"

namespace standin {

using XmlNode = rapidxml::xml_node<char>;

// A file that cannot be opened or read, or that is not well-formed XML. what() is one line
// naming the file (and the line of a parse error); `cause` is the system's or the parser's text
// alone, for a reader that words the failure its own way.
struct XmlFileError : StandInError {
  enum class Kind { cannotOpen, cannotRead, malformed };
  XmlFileError(Kind kind, const std::string& message, std::string cause)
      : StandInError(message), kind(kind), cause(std::move(cause)) {}
  Kind kind;
  std::string cause;
};

class XmlFile {
 public:
  // Reads and parses `path`. Throws XmlFileError when the file is missing, unreadable or not
  // well-formed XML.
  explicit XmlFile(std::filesystem::path path);
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  const rapidxml::xml_document<char>& document() const { return document_; }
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
  rapidxml::xml_document<char> document_;
};

}  // namespace standin
