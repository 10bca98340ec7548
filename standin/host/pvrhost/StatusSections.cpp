/*
 * Builds the two report sections that describe the add-on itself. Each one first gathers its
 * answers into a plain record and then renders that record twice, as terminal text and as JSON, so
 * both forms show the same answers. The status path works on an add-on its caller holds and lets a
 * CommandError through; the version path loads an add-on for a moment and keeps a CommandError as
 * part of its record. Both read texts through entryText, whose Missing argument decides between
 * failing and "?".
 */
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
#include "TextTable.h"

namespace pvrhost {

namespace {

// The PVR and GUI API levels the add-on states, and the lowest it works with.
struct ApiLevels {
  // apiLevelsOf fills these four by position. All are strings, so a changed order would still
  // compile and swap the levels.
  std::string pvr;
  std::string minimumPvr;
  std::string gui;
  std::string minimumGui;
};

// An entry of the add-on's function table that answers a text.
using TextEntry = const char* (*PVRClient::*)();

// How a text entry that is missing, or answers null, is read.
enum class Missing { Fails, ReadsAsUnknown };

// The text `entry` (named `name`) answers, asked through the add-on's call wrapper: a missing
// entry throws CommandError naming it, or reads as "?"; a null text reads as "" or "?".
std::string entryText(HostedAddon& addon, TextEntry entry, const char* name, Missing missing) {
  return addon
      .call([&](const PVRClient& pvr) {
        // Tested before requireEntry, which throws for a missing entry. Under Missing::Fails this
        // branch is skipped, so that the throw happens.
        if (pvr.*entry == nullptr && missing == Missing::ReadsAsUnknown) {
          return std::string("?");
        }
        const char* text = requireEntry(pvr.*entry, name)();
        // Copied into a std::string while still inside the call, so the result does not hang on a
        // buffer the add-on owns. A null text gives "" under Fails and "?" under ReadsAsUnknown.
        // Both returns spell out std::string because the lambda's result type is deduced from
        // them.
        return std::string(text != nullptr ? text : missing == Missing::Fails ? "" : "?");
      })
      .result;
}

ApiLevels apiLevelsOf(HostedAddon& addon, Missing missing) {
  // The order must match the fields of ApiLevels. The quoted names are what an error shows when an
  // entry is missing, so they repeat the table's own spelling.
  return {
      entryText(addon, &PVRClient::GetPVRAPIVersion, "GetPVRAPIVersion", missing),
      entryText(addon, &PVRClient::GetMininumPVRAPIVersion, "GetMininumPVRAPIVersion", missing),
      entryText(addon, &PVRClient::GetGUIAPIVersion, "GetGUIAPIVersion", missing),
      entryText(addon, &PVRClient::GetMininumGUIAPIVersion, "GetMininumGUIAPIVersion", missing)};
}

// "1.9.0 (minimum 1.9.0)"
std::string levelText(const std::string& level, const std::string& minimum) {
  return level + " (minimum " + minimum + ")";
}

// Changes the caller's object and returns that same object for further chaining. It takes a
// non-const reference, so callers need a named Json, not a temporary.
Json& setApiLevels(Json& json, const ApiLevels& levels) {
  return json.set("pvrApiVersion", levels.pvr)
      .set("minimumPvrApiVersion", levels.minimumPvr)
      .set("guiApiVersion", levels.gui)
      .set("minimumGuiApiVersion", levels.minimumGui);
}

// ---- status -----------------------------------------------------------------------------------

struct StatusRecord {
  // Handed in by the caller, not asked of the add-on. gatherStatus fills this struct by position,
  // so a new field needs its place in both.
  int createStatus;
  std::string backendName;
  std::string backendVersion;
  std::string connection;
  ApiLevels api;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> notifications;
  PlaylistRequest playlist;
  // Empty means that no problem was found with the server; statusText takes that as "the server
  // answered" and picks the wording of two lines by it.
  std::string serverProblem;
  std::string serverProblemDetail;
  std::string addonPath;
  std::string userDir;
};

// The names of what the add-on says it supports, in the order of its capabilities record.
std::vector<std::string> capabilityNames(const PVR_ADDON_CAPABILITIES& capabilities) {
  // The labels are shown to the user and also stand in the JSON array, so renaming one changes
  // both. A record with just bSupportsEPG, bSupportsTV and bSupportsTimers set gives guide, TV,
  // timers.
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
  std::vector<std::string> names;
  for (const auto& [name, supported] : flags) {
    if (supported) {
      names.emplace_back(name);
    }
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> storedSettings(const std::string& userDir) {
  try {
    return standin::readSettings(userDir);
  } catch (const standin::HostError& error) {
    // Rethrown as CommandError, the type statusSection promises its callers for settings that
    // cannot be read.
    throw CommandError(error.what());
  }
}

std::vector<std::string> notificationTexts(const HostedAddon& addon) {
  std::vector<std::string> texts;
  for (const standin::Notification& notification : addon.notifications()) {
    texts.push_back(notification.text);
  }
  return texts;
}

StatusRecord gatherStatus(HostedAddon& addon, int createStatus) {
  // Braced initialisers run from left to right: the add-on's entries are asked first, and the
  // host's notes about notifications and the server are read after them. With Missing::Fails the
  // first missing entry throws, so no half-filled record gets out.
  return {createStatus,
          entryText(addon, &PVRClient::GetBackendName, "GetBackendName", Missing::Fails),
          entryText(addon, &PVRClient::GetBackendVersion, "GetBackendVersion", Missing::Fails),
          entryText(addon, &PVRClient::GetConnectionString, "GetConnectionString", Missing::Fails),
          apiLevelsOf(addon, Missing::Fails),
          capabilityNames(capabilitiesOf(addon)),
          storedSettings(addon.options().userDir),
          notificationTexts(addon),
          addon.playlistRequest(),
          addon.serverProblem(),
          addon.serverProblemDetail(),
          addon.options().addonPath,
          addon.options().userDir};
}

// Texts joined by `separator`, or `none` when there are none.
std::string joinedOr(const std::vector<std::string>& texts, const char* separator,
                     const char* none) {
  // The test is on the joined text, not on the list, so a result without characters reads as
  // `none` too.
  const std::string text = joined(texts, separator);
  return text.empty() ? none : text;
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
                                 : status.serverProblem + " (" + status.serverProblemDetail + ")";
  // The Connection line has three forms. With no server problem it is the add-on's own text.
  // Otherwise that text is quoted and contradicted: "none (the add-on says 'connected', but its
  // playlist request failed)" when a request was made, or "... but no server is set)" when none
  // was.
  const std::pair<const char*, std::string> lines[] = {
      {"Status:",
       std::to_string(status.createStatus) + " (" + addonStatusMeaning(status.createStatus) + ")"},
      {"Backend:", status.backendName + " " + status.backendVersion},
      {"Connection:",
       status.serverProblem.empty()
           ? status.connection
           : "none (the add-on says '" + status.connection + "', but " +
                 (status.playlist.made ? "its playlist request failed" : "no server is set") + ")"},
      {"Server:", server},
      {"PVR API:", levelText(status.api.pvr, status.api.minimumPvr)},
      {"GUI API:", levelText(status.api.gui, status.api.minimumGui)},
      {"Capabilities:", joinedOr(status.capabilities, ", ", "none")},
      {"Settings:", joinedOr(settings, ", ", "none stored")},
      {"Notifications:", joinedOr(status.notifications, "; ", "none")}};
  std::string text;
  for (const auto& [label, value] : lines) {
    // The longest label, "Notifications:", has 14 characters, so a column of 16 leaves a gap after
    // each. Values may carry text from the add-on or the server, so they go through visibleText;
    // the labels are constants and do not.
    text += padded(label, 16) + visibleText(value) + "\n";
  }
  return text;
}

// Whether the add-on asked the server for its playlist and the server answered.
Json serverJson(const StatusRecord& status) {
  // Keeps apart what the text form merges: playlistRequested false together with a problem is the
  // case statusText words as "no server is set". Empty texts are flagged to nullableText as null.
  return Json::object()
      .set("playlistRequested", status.playlist.made)
      .set("playlistAnswered", status.playlist.answered)
      .set("playlistUrl", status.playlist.url)
      .set("problem", nullableText(status.serverProblem, status.serverProblem.empty()))
      .set("detail", nullableText(status.serverProblemDetail, status.serverProblemDetail.empty()));
}

Json statusJson(const StatusRecord& status) {
  // An object keyed by setting name, where the text form has a list of "name=value".
  Json settings = Json::object();
  for (const auto& [name, value] : status.settings) {
    settings.set(name, value);
  }
  Json json = Json::object()
                  .set("status", status.createStatus)
                  .set("meaning", addonStatusMeaning(status.createStatus))
                  .set("backendName", status.backendName)
                  .set("backendVersion", status.backendVersion)
                  .set("connectionString", status.connection)
                  .set("server", serverJson(status));
  // setApiLevels hands back `json` itself, so the remaining keys land in the same object.
  return setApiLevels(json, status.api)
      .set("capabilities", Json::arrayOf(status.capabilities))
      .set("settings", settings)
      .set("notifications", Json::arrayOf(status.notifications))
      .set("addon", status.addonPath)
      .set("userDir", status.userDir);
}

// ---- version ----------------------------------------------------------------------------------

// The add-on's version as its addon.xml states it, or empty.
std::string addonVersion(const std::string& clientDir) {
  std::ifstream file(std::filesystem::path(clientDir) / "addon.xml");
  // A file that did not open yields no characters, so the text is empty and the searches below
  // find nothing. The extra parentheses keep this from being read as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t element = text.find("<addon");
  // Searching from the element skips the version in the XML declaration, which comes earlier. The
  // leading blank keeps out attributes whose names merely end in "version". When `element` is npos
  // this search gives npos as well.
  const size_t attribute = text.find(" version=\"", element);
  if (element == std::string::npos || attribute == std::string::npos) {
    return "";
  }
  // For <addon id="x" version="1.9.0"> the value starts 10 characters after `attribute` and ends
  // before the next quote, giving 1.9.0. Without a closing quote the answer is empty.
  const size_t start = attribute + std::strlen(" version=\"");
  const size_t end = text.find('"', start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// The add-on's version and API levels; "?" for what it does not answer.
struct AddonVersion {
  // Empty when addon.xml states none: versionText shows that as "?" and versionJson as null. The
  // levels hold "?" themselves and show it in both forms.
  std::string version;
  ApiLevels api;
};

// What --version shows: pvrhost's version and the add-on's when it loads (it is not created).
struct VersionRecord {
  std::string pvrhostVersion;
  std::string addonPath;
  // Set once loading and asking have both succeeded; otherwise addonError holds the reason. Both
  // renderers branch on this field.
  std::optional<AddonVersion> addon;
  std::string addonError;  // why the add-on did not load
};

AddonVersion addonVersionOf(HostedAddon& addon) {
  // ReadsAsUnknown lets an add-on that lacks one of the entries still show the others.
  return {addonVersion(addon.clientDir()), apiLevelsOf(addon, Missing::ReadsAsUnknown)};
}

VersionRecord gatherVersion(const HostOptions& host, const std::string& pvrhostVersion) {
  VersionRecord record{pvrhostVersion, host.addonPath, std::nullopt, ""};
  try {
    HostedAddon addon(host);
    // Assigned after every answer is in, so a CommandError halfway leaves `record.addon` empty.
    // The answers are copies and outlive the add-on, which goes at the end of this block.
    record.addon = addonVersionOf(addon);
  } catch (const CommandError& error) {
    // Other exception types pass through to the caller.
    record.addonError = error.what();
  }
  return record;
}

std::string versionText(const VersionRecord& record) {
  std::string text = std::string("pvrhost ") + record.pvrhostVersion + "\n";
  if (!record.addon) {
    // pvrhost's own version is shown even when the add-on did not load.
    return text + "add-on: not loaded: " + record.addonError + "\n";
  }
  const AddonVersion& addon = *record.addon;
  return text + "add-on " + record.addonPath + " " + (addon.version.empty() ? "?" : addon.version) +
         ": PVR API " + levelText(addon.api.pvr, addon.api.minimumPvr) + ", GUI API " +
         levelText(addon.api.gui, addon.api.minimumGui) + "\n";
}

Json versionJson(const VersionRecord& record) {
  Json json = Json::object().set("pvrhost", record.pvrhostVersion);
  if (!record.addon) {
    // The "addon" key stays present without an add-on, so readers can look it up in either case.
    return json.set("addon", Json()).set("addonError", record.addonError);
  }
  const AddonVersion& addon = *record.addon;
  Json addonJson = Json::object()
                       .set("path", record.addonPath)
                       .set("version", nullableText(addon.version, addon.version.empty()));
  return json.set("addon", setApiLevels(addonJson, addon.api));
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
