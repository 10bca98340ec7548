#pragma once
// Checks of what pvrhost prints, shared by the tests that run it.

#include <gtest/gtest.h>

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

// Expects the run to have failed with `code` and printed one JSON error object whose message
// starts with `message`.
inline void expectJsonError(const ProgramRun& run, int code, const std::string& message) {
  EXPECT_EQ(run.exitCode, code);
  EXPECT_EQ(run.out.rfind("{\n  \"schema\": 1,\n  \"error\": {\n    \"message\": \"" + message, 0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\",\n    \"code\": " + std::to_string(code) + "\n  }\n}\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(occurrences(run.out, "\"message\""), 1u) << run.out;
}

}  // namespace standin::test
