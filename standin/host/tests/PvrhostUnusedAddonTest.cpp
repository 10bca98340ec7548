// pvrhost with an add-on whose capabilities answer an error: the host leaves it unused, as the
// media center does, and the user hears so in one line, with the technical detail after it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostedAddon.h"
#include "ProgramRun.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"

namespace standin::test {
namespace {

const std::string unused =
    "The add-on could not say what it supports, so the host leaves it unused.";

TEST(PvrhostUnusedAddon, NoRequestReachesAnAddonWhoseCapabilitiesFailed) {
  const ScratchDirectory scratch{"pvrhost-unused"};
  pvrhost::HostedAddon addon(pvrhost::HostOptions{
      HostDir(), CapabilitiesFixturePath(), (scratch.path() / "userdata").string(), "", false});
  ASSERT_EQ(ADDON_STATUS_OK, addon.create());
  // The library the host loaded, for its count of the entries called after the capabilities.
  void* library = dlopen(CapabilitiesFixturePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const int* laterCalls = static_cast<const int*>(dlsym(library, "fixture_later_calls"));
  ASSERT_NE(laterCalls, nullptr);

  EXPECT_TRUE(addon.leftUnused());
  EXPECT_FALSE(addon.ready());
  EXPECT_EQ(unused, addon.serverProblem());
  const PVR_CHANNEL channel{};
  const PVR_TIMER timer{};
  struct Case {
    const char* request;
    std::function<void()> make;
  } cases[] = {
      {"requireCreated", [&] { addon.requireCreated(); }},
      {"requireServer", [&] { addon.requireServer(); }},
      {"channels", [&] { addon.channels(false); }},
      {"channelGroups", [&] { addon.channelGroups(false); }},
      {"heldGuide", [&] { addon.heldGuide(channel); }},
      {"timers", [&] { addon.timers(); }},
      {"recordings", [&] { addon.recordings(); }},
      {"addTimer", [&] { addon.addTimer(timer); }},
      {"call", [&] { addon.call([](const PVRClient& pvr) { return pvr.GetBackendName(); }); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    try {
      c.make();
      ADD_FAILURE() << "answered without an error";
    } catch (const pvrhost::CommandError& error) {
      EXPECT_EQ(unused, error.what());
      EXPECT_NE(error.detail.find("GetAddonCapabilities answered -9"), std::string::npos)
          << error.detail;
    }
  }
  EXPECT_EQ(0, *laterCalls);
  dlclose(library);
}

TEST(PvrhostUnusedAddon, TheUserHearsItInOneLine) {
  const ScratchDirectory scratch{"pvrhost-unused-program"};
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"channels"}, {"timers"}, {"guide", "1"}, {"now"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> arguments = {"--user-dir", (scratch.path() / "userdata").string(),
                                          "--host-dir", HostDir(),
                                          "--addon",    CapabilitiesFixturePath()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ProgramRun run = runProgram(PvrhostExecutable(), arguments, scratch.path());
    EXPECT_EQ(1, run.exitCode);
    // The user's words, then the technical account as every failure of pvrhost has it.
    EXPECT_EQ("pvrhost: " + unused +
                  "\npvrhost: detail: GetAddonCapabilities answered -9 (failed) right after "
                  "ADDON_Create\n",
              run.err);
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
}  // namespace standin::test
