// No exception leaves an exported function: the entries, driven through the table get_addon fills
// and created with ADDON_Create against the stand-in host, around a store whose operations throw.
// Each entry answers its failure code and logs the error through the host.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "HostDriver.h"
#include "HostRecords.h"
#include "PVRIptvData.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "client.h"

extern "C" {
ADDON_STATUS ADDON_Create(void* hdl, void* props);
void ADDON_Destroy(void);
void get_addon(PVRClient* pClient);
}

using testing_support::HostChannel;

namespace {

// The three kinds differ in what a handler can learn from them: the first two derive from
// std::exception and carry a what() text, while the last is a plain int that only a catch-all
// handler takes.
enum class Thrown { BadAlloc, RuntimeError, NoStandardException };

// A store whose operations that the entries forward to throw `s_thrown`.
class ThrowingStore : public PVRIptvData {
 public:
  // Static because the store is made by a captureless lambda behind a plain function pointer, so
  // the test sets the kind without holding the instance. A change takes effect at the next call,
  // which lets one store serve all three kinds.
  static Thrown s_thrown;

  // [[noreturn]] lets the overrides below, whatever their return type, consist of this call alone
  // without a return statement.
  [[noreturn]] static void Raise() {
    switch (s_thrown) {
      case Thrown::BadAlloc:
        throw std::bad_alloc();
      case Thrown::RuntimeError:
        throw std::runtime_error("the walk broke");
      case Thrown::NoStandardException:
        throw 7;
    }
    // Reached only if `s_thrown` holds none of the enumerators; returning from a [[noreturn]]
    // function would be undefined behaviour.
    throw 0;
  }

  int GetChannelsAmount() override { Raise(); }
  PVR_ERROR GetChannels(ADDON_HANDLE, bool) override { Raise(); }
  bool GetChannel(const PVR_CHANNEL&, PVRIptvChannel&) override { Raise(); }
  int GetChannelGroupsAmount() override { Raise(); }
  PVR_ERROR GetChannelGroups(ADDON_HANDLE, bool) override { Raise(); }
  PVR_ERROR GetChannelGroupMembers(ADDON_HANDLE, const PVR_CHANNEL_GROUP&) override { Raise(); }
  PVR_ERROR GetEPGForChannel(ADDON_HANDLE, const PVR_CHANNEL&, time_t, time_t) override { Raise(); }
  PVR_ERROR GetRecordings(ADDON_HANDLE) override { Raise(); }
  int GetRecordingAmount() override { Raise(); }
  PVR_ERROR GetTimers(ADDON_HANDLE) override { Raise(); }
  int GetTimersAmount() override { Raise(); }
  PVR_ERROR AddTimer(const PVR_TIMER&) override { Raise(); }
  PVR_ERROR UpdateTimer(const PVR_TIMER&) override { Raise(); }
  PVR_ERROR DeleteTimer(const PVR_TIMER&) override { Raise(); }
};
Thrown ThrowingStore::s_thrown = Thrown::BadAlloc;

// The stand-in host's services and the add-on's exported functions of this process.
class EntryGuardTest : public ::testing::Test {
 protected:
  // The host has its directories and the settings are written before any creation can ask for
  // them. Only the function table is filled here; each test calls Create() itself, after choosing
  // the store maker that the creation is to use.
  void SetUp() override {
    host = std::make_unique<standin::HostServices>(hostDir);
    host->configure(userDir.path(), standin::test::AddonDir(), "");
    host->quiet(true);
    standin::writeSettings(userDir.path(), {});
    get_addon(&pvr);
  }
  // Runs while the fixture's members, the host among them, still exist. The maker is a global of
  // the process, so a test's replacement would otherwise reach the tests after it.
  void TearDown() override {
    ADDON_Destroy();
    g_pfnMakeStore = savedMaker;
  }
  ADDON_STATUS Create() { return ADDON_Create(&handle, &properties); }

  // The order of these members matters, as they are initialised from top to bottom: `handle` and
  // `properties` keep c_str() pointers into `hostDir` and `userPath`, which must be constructed
  // before them and stay unchanged afterwards.
  standin::test::ScratchDirectory userDir;
  std::string hostDir = standin::test::HostDir();
  std::string userPath = userDir.path();
  AddonHostHandle handle{hostDir.c_str(), nullptr};
  PVR_PROPERTIES properties{userPath.c_str(), userPath.c_str()};
  std::unique_ptr<standin::HostServices> host;
  PVRClient pvr{};
  // Read when the fixture is constructed, so it holds the maker in place before the test body
  // replaces it.
  PVRIptvData* (*savedMaker)(void) = g_pfnMakeStore;
};

TEST_F(EntryGuardTest, ExceptionsFromTheStoreBecomeTheEntrysFailureCode) {
  g_pfnMakeStore = []() -> PVRIptvData* { return new ThrowingStore; };
  // A creation that let one of the throwing operations end it would stop the test here, before any
  // entry is called.
  ASSERT_EQ(ADDON_STATUS_OK, Create());

  ADDON_HANDLE_STRUCT request{};
  PVR_CHANNEL channel = HostChannel(1);
  PVR_CHANNEL_GROUP group{};
  PVR_TIMER timer = testing_support::HostTimer("r1");
  // Every entry is reduced to a call that answers an int, so that one loop can compare them:
  // amounts fail with -1, PVR_ERROR results are cast, and the two bool entries fail with false,
  // which compares as 0.
  struct Entry {
    const char* name;
    std::function<int()> call;
    int failure;
  } entries[] = {
      {"GetChannelsAmount", [&] { return pvr.GetChannelsAmount(); }, -1},
      {"GetChannels", [&] { return int(pvr.GetChannels(&request, false)); }, PVR_ERROR_FAILED},
      {"GetChannelGroupsAmount", [&] { return pvr.GetChannelGroupsAmount(); }, -1},
      {"GetChannelGroups", [&] { return int(pvr.GetChannelGroups(&request, false)); },
       PVR_ERROR_FAILED},
      {"GetChannelGroupMembers", [&] { return int(pvr.GetChannelGroupMembers(&request, group)); },
       PVR_ERROR_FAILED},
      {"GetEPGForChannel", [&] { return int(pvr.GetEPGForChannel(&request, channel, 0, 3600)); },
       PVR_ERROR_FAILED},
      {"GetRecordingsAmount", [&] { return pvr.GetRecordingsAmount(); }, -1},
      {"GetRecordings", [&] { return int(pvr.GetRecordings(&request)); }, PVR_ERROR_FAILED},
      {"GetTimersAmount", [&] { return pvr.GetTimersAmount(); }, -1},
      {"GetTimers", [&] { return int(pvr.GetTimers(&request)); }, PVR_ERROR_FAILED},
      {"AddTimer", [&] { return int(pvr.AddTimer(timer)); }, PVR_ERROR_FAILED},
      {"DeleteTimer", [&] { return int(pvr.DeleteTimer(timer, false)); }, PVR_ERROR_FAILED},
      {"UpdateTimer", [&] { return int(pvr.UpdateTimer(timer)); }, PVR_ERROR_FAILED},
      {"OpenLiveStream", [&] { return int(pvr.OpenLiveStream(channel)); }, false},
      {"SwitchChannel", [&] { return int(pvr.SwitchChannel(channel)); }, false},
  };
  // `logged` is the text expected after "failed: ": the what() text for the standard exceptions,
  // and a fixed wording for the int, which has none.
  struct Exception {
    Thrown thrown;
    const char* logged;
  } exceptions[] = {{Thrown::BadAlloc, "std::bad_alloc"},
                    {Thrown::RuntimeError, "the walk broke"},
                    {Thrown::NoStandardException, "an exception of unknown type"}};
  for (const Exception& exception : exceptions) {
    ThrowingStore::s_thrown = exception.thrown;
    for (const Entry& entry : entries) {
      SCOPED_TRACE(std::string(entry.name) + ", " + exception.logged);
      // Forgets what earlier calls logged, so the line found below comes from this call.
      host->clear();
      EXPECT_EQ(entry.failure, entry.call());
      // The line names the entry, not the store's operation: "GetRecordingsAmount - failed: the
      // walk broke", although the store's own method is GetRecordingAmount.
      EXPECT_TRUE(host->logged(std::string(entry.name) + " - failed: " + exception.logged,
                               ADDON::LOG_ERROR));
    }
  }
}

TEST_F(EntryGuardTest, ACreationEndedByAnExceptionFailsAndKeepsNoBinding) {
  // The maker itself throws, so the exception arises inside ADDON_Create and no store ever exists.
  g_pfnMakeStore = []() -> PVRIptvData* { throw std::bad_alloc(); };
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, Create());
  EXPECT_TRUE(host->logged("ADDON_Create - failed: std::bad_alloc", ADDON::LOG_ERROR));
  EXPECT_EQ(0, host->liveRegistrations());
  // The table from get_addon can still be called after the failed creation, and the amount is then
  // the same -1 as for a store that throws.
  EXPECT_EQ(-1, pvr.GetChannelsAmount()) << "no store";
  EXPECT_EQ(nullptr, XBMC);
  EXPECT_EQ(nullptr, PVR);

  // Restored here rather than left to TearDown, because this test creates once more.
  g_pfnMakeStore = savedMaker;
  EXPECT_EQ(ADDON_STATUS_OK, Create()) << "a later creation succeeds";
  // Exactly 2 also shows that the failed attempt left nothing behind, as a leftover registration
  // would raise the count.
  EXPECT_EQ(2, host->liveRegistrations());
}

}  // namespace
