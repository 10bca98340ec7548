#pragma once
// A data directory for the stand-in server whose record list holds ids that differ only in
// letter case: ABC (waiting, a day ahead) stands before abc (recording now), and Zed1 is the only
// id of its letters. Hosts must find a record by its exact id first.

#include <ctime>
#include <filesystem>
#include <fstream>

#include "TestPaths.h"

namespace standin::test {

// Writes the directory at `dir` (the sample's line-up and schedule, and that record list), with
// times around the time of the call.
inline void writeLetterCaseSample(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const char* file : {"lineup.xml", "schedule.xml"}) {
    std::filesystem::copy(std::filesystem::path(ServerSampleDir()) / file, dir / file);
  }
  const long long now = std::time(nullptr);
  std::ofstream(dir / "records.xml")
      << "<records>\n"
      << "  <record id=\"ABC\" title=\"Upper\" channel_id=\"101\" start_time=\"" << now + 86400
      << "\" duration=\"1800\" status=\"Wait\"/>\n"
      << "  <record id=\"abc\" title=\"Lower\" channel_id=\"102\" start_time=\"" << now - 600
      << "\" duration=\"3600\" status=\"Start\"/>\n"
      << "  <record id=\"Zed1\" title=\"Alone\" channel_id=\"103\" start_time=\"" << now + 2 * 86400
      << "\" duration=\"1800\" status=\"Wait\"/>\n"
      << "</records>\n";
}

}  // namespace standin::test
