#include "StatusSections.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "LineUp.h"
#include "RecordJson.h"
#include "TerminalText.h"

namespace pvrhost {

namespace {

struct StatusRecord {
  int createStatus;
  std::string backendName;
  std::string backendVersion;
  std::string connection;
  std::string pvrApi;
  std::string minimumPvrApi;
  std::string guiApi;
  std::string minimumGuiApi;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> notifications;
  PlaylistRequest playlist;
  std::string serverProblem;
  std::string addonPath;
  std::string userDir;
};

std::string entryText(const char* (*entry)(), const char* name) {
  const char* text = requireEntry(entry, name)();
  return text != nullptr ? text : "";
}

StatusRecord gatherStatus(HostedAddon& addon, int createStatus) {
  const PVRClient& pvr = addon.pvr();
  StatusRecord status{createStatus,
                      entryText(pvr.GetBackendName, "GetBackendName"),
                      entryText(pvr.GetBackendVersion, "GetBackendVersion"),
                      entryText(pvr.GetConnectionString, "GetConnectionString"),
                      entryText(pvr.GetPVRAPIVersion, "GetPVRAPIVersion"),
                      entryText(pvr.GetMininumPVRAPIVersion, "GetMininumPVRAPIVersion"),
                      entryText(pvr.GetGUIAPIVersion, "GetGUIAPIVersion"),
                      entryText(pvr.GetMininumGUIAPIVersion, "GetMininumGUIAPIVersion"),
                      {},
                      {},
                      {},
                      addon.playlistRequest(),
                      addon.serverProblem(),
                      addon.options().addonPath,
                      addon.options().userDir};
  const PVR_ADDON_CAPABILITIES capabilities = capabilitiesOf(addon);
  const std::pair<const char*, bool> flags[] = {
      {"guide", capabilities.bSupportsEPG},
      {"TV", capabilities.bSupportsTV},
      {"radio", capabilities.bSupportsRadio},
      {"recordings", capabilities.bSupportsRecordings},
      {"timers", capabilities.bSupportsTimers},
      {"channel groups", capabilities.bSupportsChannelGroups},
      {"channel scan", capabilities.bSupportsChannelScan},
      {"input stream", capabilities.bHandlesInputStream},
      {"demuxing", capabilities.bHandlesDemuxing},
      {"recording folders", capabilities.bSupportsRecordingFolders},
      {"recording play count", capabilities.bSupportsRecordingPlayCount},
      {"last played position", capabilities.bSupportsLastPlayedPosition},
      {"recording cut lists", capabilities.bSupportsRecordingEdl}};
  for (const auto& [name, supported] : flags) {
    if (supported) {
      status.capabilities.emplace_back(name);
    }
  }
  try {
    status.settings = standin::readSettings(addon.options().userDir);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
  for (const standin::Notification& notification : addon.notifications()) {
    status.notifications.push_back(notification.text);
  }
  return status;
}

// Texts joined by `separator`, or `none` when there are none.
std::string joinedOr(const std::vector<std::string>& texts, const char* separator,
                     const char* none) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += (joined.empty() ? "" : separator) + text;
  }
  return joined.empty() ? none : joined;
}

std::string statusText(const StatusRecord& status) {
  std::vector<std::string> settings;
  for (const auto& [name, value] : status.settings) {
    settings.push_back(name + "=" + value);
  }
  // The add-on's own answers say "connected" whatever became of its requests; the host tells
  // whether the server answered.
  const std::string server = status.serverProblem.empty()
                                 ? "answered the playlist request " + status.playlist.url
                                 : status.serverProblem;
  const std::pair<const char*, std::string> lines[] = {
      {"Status:",
       std::to_string(status.createStatus) + " (" + addonStatusMeaning(status.createStatus) + ")"},
      {"Backend:", status.backendName + " " + status.backendVersion},
      {"Connection:", status.connection},
      {"Server:", server},
      {"PVR API:", status.pvrApi + " (minimum " + status.minimumPvrApi + ")"},
      {"GUI API:", status.guiApi + " (minimum " + status.minimumGuiApi + ")"},
      {"Capabilities:", joinedOr(status.capabilities, ", ", "none")},
      {"Settings:", joinedOr(settings, ", ", "none stored")},
      {"Notifications:", joinedOr(status.notifications, "; ", "none")}};
  std::string text;
  for (const auto& [label, value] : lines) {
    text += padded(label, 16) + visibleText(value) + "\n";
  }
  return text;
}

Json statusJson(const StatusRecord& status) {
  Json capabilities = Json::array();
  for (const std::string& name : status.capabilities) {
    capabilities.push(name);
  }
  Json settings = Json::object();
  for (const auto& [name, value] : status.settings) {
    settings.set(name, value);
  }
  Json notifications = Json::array();
  for (const std::string& notification : status.notifications) {
    notifications.push(notification);
  }
  return Json::object()
      .set("status", status.createStatus)
      .set("meaning", addonStatusMeaning(status.createStatus))
      .set("backendName", status.backendName)
      .set("backendVersion", status.backendVersion)
      .set("connectionString", status.connection)
      .set("server",
           Json::object()
               .set("playlistRequested", status.playlist.made)
               .set("playlistAnswered", status.playlist.answered)
               .set("playlistUrl", status.playlist.url)
               .set("problem", nullableText(status.serverProblem, status.serverProblem.empty())))
      .set("pvrApiVersion", status.pvrApi)
      .set("minimumPvrApiVersion", status.minimumPvrApi)
      .set("guiApiVersion", status.guiApi)
      .set("minimumGuiApiVersion", status.minimumGuiApi)
      .set("capabilities", capabilities)
      .set("settings", settings)
      .set("notifications", notifications)
      .set("addon", status.addonPath)
      .set("userDir", status.userDir);
}

// The add-on's version as its addon.xml states it, or empty.
std::string addonVersion(const std::string& clientDir) {
  std::ifstream file(std::filesystem::path(clientDir) / "addon.xml");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t element = text.find("<addon");
  const size_t attribute = text.find(" version=\"", element);
  if (element == std::string::npos || attribute == std::string::npos) {
    return "";
  }
  const size_t start = attribute + std::strlen(" version=\"");
  const size_t end = text.find('"', start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// The add-on's version and API levels; "?" for what it does not answer.
struct AddonVersion {
  std::string version;
  std::string pvrApi;
  std::string minimumPvrApi;
  std::string guiApi;
  std::string minimumGuiApi;
};

// What --version shows: pvrhost's version and the add-on's when it loads (it is not created).
struct VersionRecord {
  std::string pvrhostVersion;
  std::string addonPath;
  std::optional<AddonVersion> addon;
  std::string addonError;  // why the add-on did not load
};

std::string answerOrUnknown(const char* (*entry)()) {
  const char* answer = entry != nullptr ? entry() : nullptr;
  return answer != nullptr ? answer : "?";
}

AddonVersion addonVersionOf(const HostedAddon& addon) {
  const PVRClient& pvr = addon.pvr();
  return {addonVersion(addon.clientDir()), answerOrUnknown(pvr.GetPVRAPIVersion),
          answerOrUnknown(pvr.GetMininumPVRAPIVersion), answerOrUnknown(pvr.GetGUIAPIVersion),
          answerOrUnknown(pvr.GetMininumGUIAPIVersion)};
}

VersionRecord gatherVersion(const HostOptions& host, const std::string& pvrhostVersion) {
  VersionRecord record{pvrhostVersion, host.addonPath, std::nullopt, ""};
  try {
    const HostedAddon addon(host);
    record.addon = addonVersionOf(addon);
  } catch (const CommandError& error) {
    record.addonError = error.what();
  }
  return record;
}

std::string versionText(const VersionRecord& record) {
  std::string text = std::string("pvrhost ") + record.pvrhostVersion + "\n";
  if (!record.addon) {
    return text + "add-on: not loaded: " + record.addonError + "\n";
  }
  const AddonVersion& addon = *record.addon;
  return text + "add-on " + record.addonPath + " " + (addon.version.empty() ? "?" : addon.version) +
         ": PVR API " + addon.pvrApi + " (minimum " + addon.minimumPvrApi + "), GUI API " +
         addon.guiApi + " (minimum " + addon.minimumGuiApi + ")\n";
}

Json versionJson(const VersionRecord& record) {
  Json json = Json::object().set("pvrhost", record.pvrhostVersion);
  if (!record.addon) {
    return json.set("addon", Json()).set("addonError", record.addonError);
  }
  const AddonVersion& addon = *record.addon;
  return json.set("addon", Json::object()
                               .set("path", record.addonPath)
                               .set("version", nullableText(addon.version, addon.version.empty()))
                               .set("pvrApiVersion", addon.pvrApi)
                               .set("minimumPvrApiVersion", addon.minimumPvrApi)
                               .set("guiApiVersion", addon.guiApi)
                               .set("minimumGuiApiVersion", addon.minimumGuiApi));
}

}  // namespace

Section statusSection(HostedAddon& addon, int createStatus) {
  const StatusRecord status = gatherStatus(addon, createStatus);
  return {"status", "Status", statusText(status), statusJson(status)};
}

Section versionSection(const HostOptions& host, const std::string& pvrhostVersion) {
  const VersionRecord record = gatherVersion(host, pvrhostVersion);
  return {"version", "Version", versionText(record), versionJson(record)};
}

}  // namespace pvrhost
