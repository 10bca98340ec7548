// The add-on library loaded, used and unloaded many times in one process, as a media center does
// when a user disables and enables the add-on: each unload takes the library out of the process
// and runs the destructors of its static objects then, so that the process still ends cleanly.
// A destructor left registered for the process's exit would run in code no longer mapped: the
// process that did the loading is a child, whose end the test looks at.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "AddonHarness.h"
#include "HostRecords.h"
#include "TestPaths.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

constexpr int kLoads = 25;

[[noreturn]] void Fail(int load, const std::string& what) {
  std::fprintf(stderr, "load %d: %s\n", load, what.c_str());
  std::exit(1);
}

bool Loaded(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr)
    return false;
  dlclose(library);
  return true;
}

// Runs in the child: ends the process, with status 0 only when every load worked and the library
// left the process each time.
[[noreturn]] void LoadUseAndUnload() {
  const std::string path = standin::test::AddonLibraryPath();
  SampleServer server;
  for (int load = 1; load <= kLoads; load++) {
    {
      AddonHarness harness;
      if (harness.create(server.baseUrl()) != ADDON_STATUS_OK)
        Fail(load, "ADDON_Create failed");
      ADDON_HANDLE_STRUCT handle{};
      const time_t now = time(nullptr);
      if (harness.pvr().GetChannelsAmount() <= 0 ||
          harness.pvr().GetEPGForChannel(&handle, HostChannel(101), now, now + 7200) !=
              PVR_ERROR_NO_ERROR ||
          harness.pvr().GetTimers(&handle) != PVR_ERROR_NO_ERROR)
        Fail(load, "the add-on did not deliver the sample's channels, guide and timers");
      if (harness.host().epgTags().empty() || harness.host().timers().empty())
        Fail(load, "the host received no guide or no timers");
      harness.destroy();
    }
    if (Loaded(path))
      Fail(load, "the library stayed in the process after it was unloaded");
  }
  std::fprintf(stderr, "loaded, used and unloaded %d times\n", kLoads);
  std::exit(0);
}

TEST(UnloadTest, LoadedUsedAndUnloadedManyTimesTheProcessEndsCleanly) {
  EXPECT_EXIT(LoadUseAndUnload(), testing::ExitedWithCode(0),
              "loaded, used and unloaded " + std::to_string(kLoads) + " times");
}

}  // namespace
