/*
 * Puts on disk what the command line says about the user directory, the log file and the stored
 * settings. Each of the three public functions takes the whole CommandLine, picks the parts it
 * needs and reports a failure as CommandError, so a caller has one kind of error to show. They
 * share no state but the file system: storeSettings reads and writes in the directory that
 * prepareUserDirectory makes, and makes none itself.
 */
#include "UserDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "HostDriver.h"
#include "HostedAddon.h"

namespace pvrhost {

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The settings stored so far, which those given join.
Settings settingsToKeep(const std::string& userDir) {
  try {
    return standin::readSettings(userDir);
  } catch (const standin::HostError&) {
    return {};  // a malformed file is replaced by the settings given
  }
}

void setSetting(Settings& settings, const std::string& name, const std::string& value) {
  // The first entry of the name is changed in place, so stored settings keep their order; a name
  // not found is appended.
  for (auto& setting : settings) {
    if (setting.first == name) {
      setting.second = value;
      return;
    }
  }
  settings.emplace_back(name, value);
}

std::string withFinalSlash(std::string url) {
  // An empty text stays empty rather than becoming "/"; "a/b" becomes "a/b/" and "a/b/" is left as
  // it is.
  if (!url.empty() && url.back() != '/') {
    url += '/';
  }
  return url;
}

}  // namespace

void prepareUserDirectory(const CommandLine& line) {
  const std::filesystem::path userDir = line.host.userDir;
  std::error_code error;
  // The error_code overloads do not throw. A check that fails counts as "not a directory" and goes
  // on to the creation, whose error then gives the reason.
  if (std::filesystem::is_directory(userDir, error)) {
    return;
  }
  if (!line.given("--user-dir")) {
    // The default directory is made with its parents, as ~/.config may not be there yet.
    if (!std::filesystem::create_directories(userDir, error) && error) {
      throw CommandError("Cannot create the user directory " + userDir.string() + ": " +
                         error.message() + ".");
    }
    return;
  }
  // A bare name such as "pvr" has an empty parent path, which stands for the current directory.
  const std::filesystem::path parent =
      userDir.parent_path().empty() ? std::filesystem::path(".") : userDir.parent_path();
  if (!std::filesystem::is_directory(parent, error)) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": its parent " +
                       parent.string() + " does not exist");
  }
  // A false result alone is no failure: it also comes when the directory exists by now, so the
  // error code decides.
  if (!std::filesystem::create_directory(userDir, error) && error) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": " +
                       error.message());
  }
}

void prepareLogFile(const CommandLine& line) {
  const std::string& path = line.host.logPath;
  if (path.empty()) {
    return;
  }
  // The host appends to the log as it goes and cannot say when it fails; pvrhost says so first.
  std::FILE* file = std::fopen(path.c_str(), "a");
  // Append mode creates a missing file and leaves the contents of an existing one as they are.
  if (file == nullptr) {
    throw CommandError("Cannot write the log file " + path + ": " + std::strerror(errno) + ".");
  }
  std::fclose(file);
}

void storeSettings(const CommandLine& line) {
  const std::optional<std::string> server = line.value("--server");
  const std::optional<std::string> timeZone = line.value("--timezone");
  // With neither option given the settings file is not even read, so a malformed one is replaced
  // only when there is something to store.
  if (!server && !timeZone) {
    return;
  }
  Settings settings = settingsToKeep(line.host.userDir);
  if (server) {
    setSetting(settings, "ServerURL", withFinalSlash(*server));
  }
  if (timeZone) {
    setSetting(settings, "TimeZone", *timeZone);
  }
  try {
    standin::writeSettings(line.host.userDir, settings);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
}

}  // namespace pvrhost
