// The add-on's "TimeZone" as the media center hands it over: how the host passes the value on
// depends on the setting's description in the package, and the add-on reads a 32-bit float.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "LoopbackHttpServer.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "standin/common/LocalTime.h"

namespace standin::test {
namespace {

const char* const kPlaylist =
    "<result><state><success>1</success></state><categories>"
    "<category id=\"1\" name=\"News\"/></categories><channels>"
    "<channel id=\"7\" name=\"Seven\" logo=\"seven.png\" group=\"1\"/></channels></result>";
// One programme at 12:00 to 13:30 local time on 15 June 2026.
const char* const kGuide =
    "<programms><channel id=\"seven\" name=\"Seven\">"
    "<program start=\"150620261200\" stop=\"150620261330\" title=\"Noon News\">"
    "<description>d</description></program></channel></programms>";

std::time_t localNoon() {
  return standin::localTime(2026, 6, 15, 12);
}

// A package that describes TimeZone as a number, as the add-on's package once did.
const char* const kNumberTypedDescription =
    "<settings><category label=\"Quellvar server\">"
    "<setting id=\"ServerURL\" type=\"text\" default=\"\"/>"
    "<setting id=\"TimeZone\" type=\"number\" default=\"0\"/>"
    "</category></settings>";

struct GuideRun {
  std::vector<long long> starts;
  bool loggedOutOfRange;
};

// Creates the add-on with `timeZone` stored and the package description in `packageDir`, and
// answers the start times of the guide tags it hands over.
GuideRun guideWith(const std::filesystem::path& packageDir, const std::string& timeZone) {
  LoopbackHttpServer server;
  server.set("/xbmc.pvr/playlist", {200, {}, kPlaylist});
  server.set("/xbmc.pvr/epg", {200, {}, kGuide});
  const ScratchDirectory scratch("settings-with-addon");
  const std::string userDir = (scratch.path() / "userdata").string();
  HostServices host(HostDir());
  host.quiet(true);
  host.refuseAddonRegistration(false);
  host.refusePvrRegistration(false);
  host.setTimeouts(5000, 30000);
  host.configure(userDir, packageDir.string(), "");
  writeSettings(userDir, {{"ServerURL", server.url("/")}, {"TimeZone", timeZone}});

  AddonLibrary addon(AddonLibraryPath());
  GuideRun run{};
  EXPECT_EQ(addon.create(HostDir(), userDir, packageDir.string()), 0);
  PVR_CHANNEL channel{};
  channel.iUniqueId = 7;
  const std::time_t noon = localNoon();
  EXPECT_EQ(addon.pvr().GetEPGForChannel(nullptr, channel, noon - 2 * 86400, noon + 2 * 86400),
            PVR_ERROR_NO_ERROR);
  for (const EpgTag& tag : host.epgTags()) {
    run.starts.push_back(tag.startTime);
  }
  run.loggedOutOfRange = host.logged("Setting 'TimeZone'", 3);
  addon.destroy();
  return run;
}

TEST(SettingsWithAddon, TimeZoneShiftsTheGuideOnlyWhenDescribedAsAFloatSlider) {
  const ScratchDirectory scratch("number-typed-package");
  std::filesystem::create_directories(scratch.path() / "resources");
  std::ofstream(scratch.path() / "resources" / "settings.xml") << kNumberTypedDescription;
  const std::filesystem::path shipped = AddonDir();
  const long long noon = localNoon();
  struct Case {
    const char* what;
    std::filesystem::path package;
    const char* timeZone;
    long long start;
    bool loggedOutOfRange;
  } cases[] = {
      {"shipped package, 5.5 hours", shipped, "5.5", noon + 19800, false},
      {"shipped package, -3.75 hours", shipped, "-3.75", noon - 13500, false},
      // The int 5 read as a float is a tiny fraction of a second: no shift at all.
      {"number-typed, 5.5 hours", scratch.path(), "5.5", noon, false},
      // The int -3 read as a float is not a number: no shift, and the add-on says so.
      {"number-typed, -3.75 hours", scratch.path(), "-3.75", noon, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuideRun run = guideWith(c.package, c.timeZone);
    EXPECT_EQ(run.starts, std::vector<long long>{c.start});
    EXPECT_EQ(run.loggedOutOfRange, c.loggedOutOfRange);
  }
}

TEST(SettingsWithAddon, ALongStoredServerUrlReachesTheAddonWhole) {
  // Nothing listens on the server's port: the add-on's first fetch names the URL it was given.
  std::string base;
  {
    LoopbackHttpServer closed;
    base = closed.url("/");
  }
  const ScratchDirectory scratch("long-server-url");
  const std::string userDir = (scratch.path() / "userdata").string();
  HostServices host(HostDir());
  host.quiet(true);
  host.configure(userDir, AddonDir(), "");
  // Around the 1024 bytes of a host text field, a URL longer than any server takes, and one
  // that fills most of what the add-on makes room for.
  for (size_t length : {1024, 1025, 20000, 60000}) {
    SCOPED_TRACE(length);
    const std::string url = base + std::string(length - base.size() - 1, 'p') + "/";
    writeSettings(userDir, {{"ServerURL", url}});
    host.clear();
    AddonLibrary addon(AddonLibraryPath());
    EXPECT_EQ(addon.create(HostDir(), userDir, AddonDir()), 0);
    EXPECT_EQ(host.fetches(), std::vector<std::string>{url + "xbmc.pvr/playlist"});
    addon.destroy();
  }
}

}  // namespace
}  // namespace standin::test
