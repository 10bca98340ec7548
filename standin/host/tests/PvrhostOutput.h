#pragma once
// Checks of what pvrhost prints, shared by the tests that run it.

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "ProgramRun.h"

namespace standin::test {

inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The word after `marker` in `text` ("record id abc" gives abc), or empty.
inline std::string wordAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) {
    return "";
  }
  const size_t start = at + marker.size();
  return text.substr(start, text.find_first_of(" \n\"", start) - start);
}

// The document a run printed, parsed; "schema" is its first member, as scripts find it.
inline nlohmann::ordered_json jsonDocument(const std::string& out) {
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(out);
  EXPECT_EQ(document.begin().key(), "schema") << out;
  EXPECT_EQ(document.at("schema"), 1) << out;
  return document;
}

// Expects the run to have failed with `code` and printed one JSON error object whose message
// starts with `message`.
inline void expectJsonError(const ProgramRun& run, int code, const std::string& message) {
  EXPECT_EQ(run.exitCode, code);
  nlohmann::ordered_json document;
  ASSERT_NO_THROW(document = jsonDocument(run.out)) << run.out;
  EXPECT_EQ(document.size(), 2u) << run.out;
  const nlohmann::ordered_json& error = document.at("error");
  EXPECT_EQ(error.at("message").get<std::string>().rfind(message, 0), 0u) << run.out;
  EXPECT_EQ(error.at("code"), code) << run.out;
}

// A time of pvrhost's JSON (ISO 8601 with its UTC offset, "2024-03-31T03:30:15+02:00") as
// seconds since 1970: the offset says which pass of a repeated local hour it is.
inline time_t isoSeconds(const std::string& text) {
  std::tm parts{};
  std::istringstream stream(text);
  char sign = 0;
  int offsetHours = 0;
  char colon = 0;
  int offsetMinutes = 0;
  stream >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S") >> sign >> offsetHours >> colon >>
      offsetMinutes;
  EXPECT_TRUE(stream && (sign == '+' || sign == '-') && colon == ':') << text;
  const time_t offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
  return timegm(&parts) - offset;
}

}  // namespace standin::test
