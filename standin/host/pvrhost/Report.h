#pragma once
// What a subcommand shows: sections, each with a heading and text for people and a key and a
// value for JSON, shown as they come or gathered into one JSON document.

#include <optional>
#include <string>

#include "Json.h"

namespace pvrhost {

// One part of a command's output: a heading and text for people, a key and a value for JSON.
struct Section {
  std::string key;
  std::string heading;
  std::string text;
  Json json;
  // The section shows what it could and says what is missing: the command still fails.
  bool incomplete = false;
  // The technical account after the text: the entries and the server's reply, which --verbose
  // shows and the page keeps behind its words.
  std::string detail{};
};

// The version of the JSON documents' layout, which every top-level object carries as "schema".
constexpr int jsonSchema = 1;

// The document a failed command prints with --json: {"schema": 1, "error": {"message": ...,
// "detail": ..., "code": ...}}, the message in the user's words, the detail the technical account
// (left out when there is none), the code the exit status; with "serverReply" too when the
// server's reply to a refused command is known.
Json errorJson(const std::string& message, int code, const std::string& serverReply = "",
               const std::string& detail = "");

// Shows sections as they come (text) or gathers them into one JSON document.
class Report {
 public:
  // With `headings`, text sections carry their headings and JSON sections become members of
  // one object; otherwise the single section is shown alone.
  // With `verbose`, text sections are followed by their detail.
  Report(bool json, bool headings, bool verbose = false)
      : json_(json), headings_(headings), verbose_(verbose) {}
  void add(Section section);
  // Prints the gathered JSON document, "schema" first; nothing for text.
  void finish();
  // Whether a section said that it is incomplete.
  bool incomplete() const { return incomplete_; }

 private:
  const bool json_;
  const bool headings_;
  const bool verbose_;
  bool first_ = true;
  bool incomplete_ = false;
  Json document_ = Json::object();
  std::optional<Json> single_;
};

}  // namespace pvrhost
