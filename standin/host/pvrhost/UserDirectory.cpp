/*
 * Gets the add-on's user directory ready and merges settings from the command line into those
 * stored there. Storing reads the whole list, changes or appends entries by name and writes all of
 * it back. Creating the directory comes first, as the settings are written into it.
 */
#include "UserDirectory.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// Replaces the value where the name already stands, keeping the order, and appends only a new
// name.
void setSetting(Settings& settings, const std::string& name, const std::string& value) {
  for (auto& setting : settings) {
    if (setting.first == name) {
      setting.second = value;
      return;
    }
  }
  settings.emplace_back(name, value);
}

std::string withFinalSlash(std::string url) {
  // An empty URL stays empty, as back() needs at least one character.
  if (!url.empty() && url.back() != '/') {
    url += '/';
  }
  return url;
}

}  // namespace

// rather than built.
void prepareUserDirectory(const CommandLine& line) {
  const std::filesystem::path userDir = line.host.userDir;
  std::error_code error;
  // Without --user-dir nothing is created here, even if the directory is missing.
  if (!line.userDir || std::filesystem::is_directory(userDir, error)) {
    return;
  }
  // A bare name such as "tv" has an empty parent path, which stands for the current directory.
  const std::filesystem::path parent =
      userDir.parent_path().empty() ? std::filesystem::path(".") : userDir.parent_path();
  if (!std::filesystem::is_directory(parent, error)) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": its parent " +
                       parent.string() + " does not exist");
  }
  // create_directory also answers false, with no error set, when the directory has appeared since
  // the check above; only a real error throws.
  if (!std::filesystem::create_directory(userDir, error) && error) {
    throw CommandError("cannot create the user directory " + userDir.string() + ": " +
                       error.message());
  }
}

void storeSettings(const CommandLine& line) {
  // With neither option given, the settings file is neither read nor rewritten.
  if (!line.server && !line.timeZone) {
    return;
  }
  Settings settings = settingsToKeep(line.host.userDir);
  if (line.server) {
    setSetting(settings, "ServerURL", withFinalSlash(*line.server));
  }
  if (line.timeZone) {
    setSetting(settings, "TimeZone", *line.timeZone);
  }
  try {
    standin::writeSettings(line.host.userDir, settings);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
}

}  // namespace pvrhost
