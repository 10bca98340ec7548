// The add-on created and destroyed a thousand times, as the media center does over a long run
// (every change of a setting creates it anew), with every document loaded in between: nothing
// may stay behind, no file descriptor, no host file or registration, and, in the
// AddressSanitizer tree, no memory that LeakSanitizer finds unreachable.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "AddonHarness.h"
#include "HostRecords.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

// The process's open file descriptors, each as "fd -> what it names".
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    descriptors.push_back(entry.path().filename().string() + " -> " +
                          (error ? std::string("?") : target.string()));
  }
  return descriptors;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "\n  " + line;
  return text;
}

// One creation, a load of the playlist (at creation), the guide and the record list (for the
// recordings and for the timers), and the destruction.
void Cycle(AddonHarness& harness, const std::string& serverUrl, int round) {
  SCOPED_TRACE("round " + std::to_string(round));
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(serverUrl));
  const PVRClient& pvr = harness.pvr();
  ADDON_HANDLE_STRUCT handle{};
  EXPECT_EQ(12, pvr.GetChannelsAmount());
  EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetChannels(&handle, false));
  const time_t now = time(nullptr);
  EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetEPGForChannel(&handle, HostChannel(101), now, now + 7200));
  EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetRecordings(&handle));
  EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetTimers(&handle));
  EXPECT_FALSE(harness.host().epgTags().empty()) << "the guide was loaded";
  EXPECT_FALSE(harness.host().timers().empty()) << "the record list was loaded";
  harness.destroy();
  harness.host().clear();
}

TEST(CreationTest, ThousandCyclesWithEveryDocumentLoadedLeaveNothingBehind) {
  AddonHarness harness;
  {
    // What the host sets up once for the process (its HTTP library) is there before counting.
    SampleServer server;
    Cycle(harness, server.baseUrl(), 0);
  }
  const std::vector<std::string> before = OpenDescriptors();
  {
    SampleServer server;
    for (int round = 1; round <= 1000 && !testing::Test::HasFailure(); round++)
      Cycle(harness, server.baseUrl(), round);
  }
  // The server has stopped and closed its side of every connection.
  const std::vector<std::string> after = OpenDescriptors();
  EXPECT_EQ(before.size(), after.size())
      << "before:" << Listed(before) << "\nafter:" << Listed(after);
  EXPECT_EQ(0, harness.host().openFiles());
  EXPECT_EQ(0, harness.host().liveRegistrations());
#if defined(__SANITIZE_ADDRESS__)
  // While the add-on is still loaded, so that a leak's stack names its functions.
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "LeakSanitizer found unreachable memory";
#endif
}

}  // namespace
