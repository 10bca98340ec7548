// The add-on as the media center loads it: creation and its failures, status codes, the fixed
// answers of the entry table, the defaults without a store, and the live-stream state.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "AddonHarness.h"
#include "HostRecords.h"
#include "TestPaths.h"
#include "standin/common/HostLibraryPaths.h"

using standin::test::SampleServer;
using standin::test::UnreachableServerUrl;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

// Each argument is dropped on its own, so neither check can hide behind the other. A refusal here
// comes before anything is bound or logged: there are no registrations, the log is empty and the
// status stays unknown.
TEST(CreationTest, MissingArgumentsAnswerUnknown) {
  AddonHarness harness;
  AddonHostHandle handle{harness.hostDir().c_str(), nullptr};
  PVR_PROPERTIES properties{"/tmp", "/tmp"};
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().createRaw(nullptr, &properties));
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().createRaw(&handle, nullptr));
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
  EXPECT_EQ(0, harness.host().liveRegistrations());
  EXPECT_TRUE(harness.host().logs().empty());
  // -1 means that no store exists. A created add-on whose line-up could not be loaded answers 0
  // instead, so the two cases can be told apart.
  EXPECT_EQ(-1, harness.pvr().GetChannelsAmount()) << "no store";
}

TEST(CreationTest, MissingHostLibraryIsAPermanentFailure) {
  AddonHarness harness;
  // GoogleTest allows one stderr capture at a time, so each CaptureStderr must be matched by a
  // GetCapturedStderr before the next. The text is fetched before the assertions so that it can be
  // printed with a failure.
  testing::internal::CaptureStderr();
  int status =
      harness.addon().create("/nonexistent/host", harness.userDir(), standin::test::AddonDir());
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, status);
  // The expected path is a plain concatenation that adds no separator, so the library name has to
  // bring its own.
  EXPECT_NE(std::string::npos,
            errors.find("Unable to load /nonexistent/host" + standin::addonLibraryFile()))
      << errors;
  // The permanent failure is only the answer of the create call. The status asked for afterwards
  // is unknown, as it is before any creation.
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
  // The number is spelled out here. The same call without a store is checked by name, as
  // PVR_ERROR_SERVER_ERROR, in the test of the forwarded entries' defaults.
  EXPECT_EQ(-3, harness.pvr().GetTimers(nullptr));
}

// A host of this architecture has only its own platform's names: the add-on binds by those, so a
// host laid out with the other architecture's names (the i486 ones beside a 64-bit add-on) is not
// bound, and creation answers the permanent failure.
TEST(CreationTest, HostLibrariesUnderTheOtherArchitecturesNamesAreNotBound) {
  standin::test::ScratchDirectory otherHost;
  // Both libraries are copied from the working host and only their names change, so a failure to
  // bind can come from nothing but the names.
  for (const auto& [own, other] :
       {std::pair{standin::addonLibraryFile(),
                  standin::addonLibraryFile(standin::kOtherHostPlatform)},
        std::pair{standin::pvrLibraryFile(),
                  standin::pvrLibraryFile(standin::kOtherHostPlatform)}}) {
    const std::filesystem::path target = otherHost.path().string() + other;
    // copy_file does not create missing directories, so the target's parent has to exist first.
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(standin::test::HostDir() + own, target);
  }
  AddonHarness harness;
  testing::internal::CaptureStderr();
  int status =
      harness.addon().create(otherHost.path(), harness.userDir(), standin::test::AddonDir());
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, status);
  // The message must name this platform's own file under the scratch host, which shows the name
  // that was looked for and not the one that lies there.
  EXPECT_NE(std::string::npos, errors.find("Unable to load " + otherHost.path().string() +
                                           standin::addonLibraryFile()))
      << errors;
  EXPECT_EQ(0, harness.host().liveRegistrations());
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
}

// This failure comes halfway: the add-on library is bound and registered before the PVR library
// turns out to lack a function. Creation then has to undo the first binding as well, or a
// registration would stay live.
TEST(CreationTest, PvrLibraryLackingANameIsRefusedAndBothBindingsReleased) {
  AddonHarness harness(standin::test::HostWithoutDemuxDir());
  testing::internal::CaptureStderr();
  int status = harness.create(std::nullopt);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, status);
  // The prefix and the function's name are looked for separately, so the wording between them can
  // change without breaking the test.
  EXPECT_NE(std::string::npos, errors.find("Unable to assign function ")) << errors;
  EXPECT_NE(std::string::npos, errors.find("PVR_allocate_demux_packet")) << errors;
  // The add-on library had registered; releasing it unregistered it.
  EXPECT_EQ(0, harness.host().liveRegistrations());
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
}

// A library that loads but refuses to register is a different failure from one that cannot be
// loaded: the status is the same, but nothing goes to stderr or to the host's log.
TEST(CreationTest, RefusedRegistrationFailsWithoutAMessage) {
  for (bool refuseAddon : {true, false}) {
    SCOPED_TRACE(refuseAddon ? "add-on library refuses" : "PVR library refuses");
    AddonHarness harness;
    // One library refuses in each pass. In the second pass the add-on library is not told to
    // refuse, so the zero registrations checked below also cover giving back a registration that
    // had succeeded.
    if (refuseAddon)
      harness.host().refuseAddonRegistration(true);
    else
      harness.host().refusePvrRegistration(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, harness.create(std::nullopt));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, harness.host().liveRegistrations());
    EXPECT_TRUE(harness.host().logs().empty());
  }
}

TEST(CreationTest, SuccessfulCreationAndDestruction) {
  // Locals are destroyed in reverse order, so a server declared before the harness is still there
  // while the harness is torn down. Keep this order in tests that use both.
  SampleServer server;
  AddonHarness harness;
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
  // This fails only if something other than a directory stands at the path; a missing path and an
  // existing directory both pass. After creation the directory has to exist.
  EXPECT_FALSE(std::filesystem::exists(harness.userDir()) &&
               !std::filesystem::is_directory(harness.userDir()));
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  EXPECT_EQ(ADDON_STATUS_OK, harness.addon().status());
  EXPECT_TRUE(harness.host().logged("ADDON_Create - Creating the PVR Nimbrel add-on", 0));
  EXPECT_TRUE(std::filesystem::is_directory(harness.userDir()));
  EXPECT_EQ(2, harness.host().liveRegistrations());

  harness.destroy();
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
  EXPECT_EQ(0, harness.host().liveRegistrations()) << "destruction releases both bindings";
  // Destroying again only sets the status.
  harness.destroy();
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
}

// The host asks in the media center's order: the API versions before ADDON_Create, then the
// capabilities, the backend name, the connection string and the backend version; ADDON_Destroy
// comes before the unload, and no host call follows the add-on's unregistering.
TEST(CreationTest, TheHostAsksInTheMediaCentersOrderAroundCreation) {
  SampleServer server;
  AddonHarness harness;
  const std::vector<std::string> creation = {
      "GetPVRAPIVersion", "GetGUIAPIVersion",    "ADDON_Create",     "GetAddonCapabilities",
      "GetBackendName",   "GetConnectionString", "GetBackendVersion"};
  // The list of host calls runs on across cycles, so the expected list grows with it: 7 entries
  // after the first creation, 8 after its destruction, then 15 and 16.
  std::vector<std::string> expected;
  // The second cycle shows that destruction leaves the add-on ready to be created again, with the
  // same questions in the same order.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    expected.insert(expected.end(), creation.begin(), creation.end());
    EXPECT_EQ(expected, harness.addon().hostCalls());
    const standin::AddonLibrary::CreationAnswers& answers = harness.addon().creationAnswers();
    EXPECT_EQ(XBMC_PVR_API_VERSION, answers.pvrApiVersion);
    EXPECT_EQ(XBMC_GUI_API_VERSION, answers.guiApiVersion);
    EXPECT_EQ(PVR_ERROR_NO_ERROR, answers.capabilitiesResult);
    EXPECT_TRUE(answers.capabilities.bSupportsEPG);
    // These direct calls through the function table are not part of hostCalls(): the comparison
    // after destruction expects just one more entry, ADDON_Destroy.
    EXPECT_EQ(harness.pvr().GetBackendName(), answers.backendName);
    EXPECT_EQ(harness.pvr().GetConnectionString(), answers.connectionString);
    EXPECT_EQ(harness.pvr().GetBackendVersion(), answers.backendVersion);
    harness.destroy();
    expected.push_back("ADDON_Destroy");
    EXPECT_EQ(expected, harness.addon().hostCalls());
    EXPECT_EQ(0, harness.host().liveRegistrations());
    EXPECT_EQ(0, harness.host().takeCallsAfterUnregistering());
  }
}

TEST(CreationTest, CreationSucceedsWhenTheLineUpCannotBeLoaded) {
  {
    // The inner block ends this harness before the unconfigured one is made, so the two never
    // exist together.
    AddonHarness harness;
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(UnreachableServerUrl()));
    // The store exists but is empty, hence 0 and not the -1 of an add-on without a store. The user
    // is not notified either.
    EXPECT_EQ(0, harness.pvr().GetChannelsAmount());
    EXPECT_TRUE(harness.host().notifications().empty());
  }
  AddonHarness unconfigured;
  // An empty URL is the other way to end up without channels: creation still succeeds, and the
  // reason is written to the log.
  ASSERT_EQ(ADDON_STATUS_OK, unconfigured.create(std::string()));
  EXPECT_TRUE(
      unconfigured.host().logged("Quellvar Server URL is not configured. Channels not loaded.", 2));
  EXPECT_EQ(0, unconfigured.pvr().GetChannelsAmount());
}

TEST(CreationTest, RepeatedCreationLeavesNothingBehind) {
  SampleServer server;
  AddonHarness harness;
  for (int i = 0; i < 100; i++) {
    // Rounds 0, 10, 20 and so on to 90 load the line-up from the server, 10 in all; the other 90
    // have an empty URL. Both paths are therefore repeated without making the test slow with
    // requests.
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(i % 10 == 0 ? server.baseUrl() : std::string()));
    harness.destroy();
  }
  // The counts are read once, after all the rounds, so even a single registration or file left
  // behind by one kind of round shows.
  EXPECT_EQ(0, harness.host().liveRegistrations());
  EXPECT_EQ(0, harness.host().openFiles());
}

// ADDON_Create again without ADDON_Destroy: a creation whose host libraries cannot be bound leaves
// the first creation's store and bindings at work; one that binds replaces them. Nothing is left
// behind after destruction either way.
TEST(CreationTest, ASecondCreationLeavesTheFirstWorkingOrReplacesIt) {
  SampleServer server;
  // Only the path's text is kept: the temporary ScratchDirectory ends with this statement, and
  // nothing in the test creates "host-gone".
  const std::string missing = standin::test::ScratchDirectory().file("host-gone");
  struct Case {
    const char* name;
    std::string hostDir;
    int status;
  } cases[] = {
      {"host libraries missing", missing, ADDON_STATUS_PERMANENT_FAILURE},
      {"PVR library lacking a name", standin::test::HostWithoutDemuxDir(),
       ADDON_STATUS_PERMANENT_FAILURE},
      {"the same host again", standin::test::HostDir(), ADDON_STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddonHarness harness;
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    // The capture keeps the expected binding errors out of the test's output, and its text is
    // dropped on purpose. GoogleTest reports failures on stdout, so a failing check inside the
    // capture is still seen.
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.status,
              harness.addon().create(c.hostDir, harness.userDir(), standin::test::AddonDir()));
    testing::internal::GetCapturedStderr();
    // A failed second creation must not pull the status down, unlike a failed first one, which
    // leaves it unknown.
    EXPECT_EQ(ADDON_STATUS_OK, harness.addon().status());
    // In the failing cases these are the first creation's two registrations. In the replacing case
    // the old pair must have been released, or there would be 4.
    EXPECT_EQ(2, harness.host().liveRegistrations()) << "one binding of each library";

    // Clearing the recorded deliveries first makes sure that the channels and timers found below
    // were delivered after the second creation.
    harness.host().clear();
    EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetChannels(nullptr, false));
    EXPECT_FALSE(harness.host().channels().empty());
    EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetTimers(nullptr));
    EXPECT_FALSE(harness.host().timers().empty());

    // One destruction has to be enough even after two creations, whichever of them the store and
    // bindings came from.
    harness.destroy();
    EXPECT_EQ(0, harness.host().liveRegistrations());
    EXPECT_EQ(0, harness.host().openFiles());
  }
}

TEST(CreationTest, SettingsChangesNeedARestart) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  const char* other = "http://127.0.0.1:1/";
  EXPECT_EQ(ADDON_STATUS_NEED_RESTART, harness.addon().SetSetting("ServerURL", other));
  // The answer depends on neither the name nor the value: an unknown setting with a null value
  // also asks for a restart.
  EXPECT_EQ(ADDON_STATUS_NEED_RESTART, harness.addon().SetSetting("anything", nullptr));
  EXPECT_TRUE(harness.addon().HasSettings());
  EXPECT_EQ(0u, harness.addon().GetSettings(nullptr));
  // These calls answer nothing that could be checked. What matters is that the store still works
  // after them, which the timer request below shows.
  harness.addon().Stop();
  harness.addon().FreeSettings();
  harness.addon().Announce("flag", "sender", "message", nullptr);
  // Creation has already made requests, so they are cleared to leave exactly the one that
  // GetTimers causes.
  server.server().clearRequests();
  EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetTimers(nullptr));
  // The request still reaches the first server, so the URL passed to SetSetting was not taken up
  // by the running add-on.
  EXPECT_EQ((std::vector<std::string>{"/xbmc.pvr/records"}), server.server().requests());
}

TEST(EntryTableTest, FixedAnswersWithAndWithoutAStore) {
  SampleServer server;
  AddonHarness harness;
  // The harness is kept between the passes, so the same table is asked first without a store and
  // then with one.
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "not created");
    if (created) {
      ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    }
    const PVRClient& pvr = harness.pvr();
    EXPECT_STREQ("1.9.0", pvr.GetPVRAPIVersion());
    EXPECT_STREQ("1.9.0", pvr.GetMininumPVRAPIVersion());
    EXPECT_STREQ("5.0.1", pvr.GetGUIAPIVersion());
    EXPECT_STREQ("5.0.1", pvr.GetMininumGUIAPIVersion());
    EXPECT_STREQ("Quellvar PVR Add-on", pvr.GetBackendName());
    EXPECT_STREQ("0.0.2", pvr.GetBackendVersion());
    EXPECT_STREQ("connected", pvr.GetConnectionString());
    // EXPECT_EQ on C strings compares addresses, not text: repeated calls must return the same
    // pointer, so the host may hold on to it.
    EXPECT_EQ(pvr.GetConnectionString(), pvr.GetConnectionString());
    EXPECT_EQ(pvr.GetBackendVersion(), pvr.GetBackendVersion());
    // The values start out nonzero so that the zeros below prove that both were written.
    long long total = 5, used = 7;
    EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetDriveSpace(&total, &used));
    EXPECT_EQ(0, total);
    EXPECT_EQ(0, used);

    PVR_CHANNEL channel = HostChannel(1);
    PVR_RECORDING recording;
    memset(&recording, 0, sizeof(recording));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.GetStreamProperties(nullptr));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.DialogChannelScan());
    // The braced list compiles only because the five entries have the same function type; an entry
    // with another signature needs a line of its own.
    for (auto entry : {pvr.DeleteChannel, pvr.RenameChannel, pvr.MoveChannel,
                       pvr.DialogChannelSettings, pvr.DialogAddChannel})
      EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, entry(channel));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.DeleteRecording(recording));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.RenameRecording(recording));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.SetRecordingPlayCount(recording, 1));
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.SetRecordingLastPlayedPosition(recording, 1));
    // This entry returns a position and not an error code, so its refusal is -1.
    EXPECT_EQ(-1, pvr.GetRecordingLastPlayedPosition(recording));
    int size = 0;
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, pvr.GetRecordingEdl(recording, nullptr, &size));
    unsigned char buffer[16];
    EXPECT_EQ(0, pvr.ReadLiveStream(buffer, sizeof(buffer)));
    // Live and recorded streams differ here: seeking and length answer -1 for a live stream but 0
    // for a recorded one, while the position is -1 for both.
    EXPECT_EQ(-1, pvr.SeekLiveStream(0, 0));
    EXPECT_EQ(-1, pvr.PositionLiveStream());
    EXPECT_EQ(-1, pvr.LengthLiveStream());
    EXPECT_STREQ("", pvr.GetLiveStreamURL(channel));
    EXPECT_FALSE(pvr.OpenRecordedStream(recording));
    // Closing after a refused open has nothing to close and only has to return.
    pvr.CloseRecordedStream();
    EXPECT_EQ(0, pvr.ReadRecordedStream(buffer, sizeof(buffer)));
    EXPECT_EQ(0, pvr.SeekRecordedStream(10, 0));
    EXPECT_EQ(-1, pvr.PositionRecordedStream());
    EXPECT_EQ(0, pvr.LengthRecordedStream());
    pvr.DemuxReset();
    pvr.DemuxAbort();
    pvr.DemuxFlush();
    EXPECT_EQ(nullptr, pvr.DemuxRead());
    EXPECT_EQ(0u, pvr.GetChannelSwitchDelay());
    EXPECT_FALSE(pvr.CanPauseStream());
    pvr.PauseStream(true);
    EXPECT_FALSE(pvr.CanSeekStream());
    double pts = 0;
    EXPECT_FALSE(pvr.SeekTime(10, false, &pts));
    pvr.SetSpeed(1);
    EXPECT_EQ(0, pvr.GetPlayingTime());
    EXPECT_EQ(0, pvr.GetBufferTimeStart());
    EXPECT_EQ(0, pvr.GetBufferTimeEnd());
  }
}

TEST(EntryTableTest, CapabilitiesAndSignalStatusLeaveOtherFieldsAlone) {
  AddonHarness harness;
  PVR_ADDON_CAPABILITIES capabilities;
  // With every byte set to 1, a flag that is not written reads as true. Only the false at index 2
  // is therefore proven to be written in this pass.
  memset(&capabilities, 1, sizeof(capabilities));
  EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetAddonCapabilities(&capabilities));
  // Comparing memory this way relies on the flags being one-byte bools that lie next to each other
  // at the start of the structure.
  const bool expected[13] = {true, true, false, true, true, true, true,
                             true, true, true,  true, true, true};
  EXPECT_EQ(0, memcmp(expected, &capabilities, sizeof(expected)));
  // The zero fill turns the proof around: a true flag, such as the one for EPG support, must now
  // have been set by the call.
  memset(&capabilities, 0, sizeof(capabilities));
  harness.pvr().GetAddonCapabilities(&capabilities);
  EXPECT_FALSE(capabilities.bSupportsChannelScan);
  EXPECT_TRUE(capabilities.bSupportsEPG);

  PVR_SIGNAL_STATUS status;
  // The fill leaves no terminator anywhere, so the string comparisons below pass only if the call
  // ends both strings itself.
  memset(&status, 'x', sizeof(status));
  EXPECT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().SignalStatus(status));
  EXPECT_STREQ("Quellvar Adapter 1", status.strAdapterName);
  EXPECT_STREQ("OK", status.strAdapterStatus);
  PVR_SIGNAL_STATUS untouched;
  memset(&untouched, 'x', sizeof(untouched));
  // Everything from strServiceName to the end of the structure must still hold the fill. This
  // needs the adapter's name and status to lie before that field.
  EXPECT_EQ(0, memcmp(status.strServiceName, untouched.strServiceName,
                      sizeof(status) - offsetof(PVR_SIGNAL_STATUS, strServiceName)));
}

TEST(EntryTableTest, WithoutAStoreEveryForwardedEntryAnswersItsDefault) {
  SampleServer server;
  AddonHarness harness;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "before creation" : "after destruction");
    // The second round creates and destroys a store first, so that a pointer kept after
    // destruction would show up as an answer other than the default.
    if (round == 1) {
      ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
      harness.destroy();
    }
    const PVRClient& pvr = harness.pvr();
    PVR_CHANNEL channel = HostChannel(101);
    PVR_CHANNEL_GROUP group;
    memset(&group, 0, sizeof(group));
    PVR_TIMER timer;
    memset(&timer, 0, sizeof(timer));
    // The default follows the kind of answer: -1 for an amount, the server error for lists and
    // timer commands, and false for opening or switching a channel.
    EXPECT_EQ(-1, pvr.GetChannelsAmount());
    EXPECT_EQ(-1, pvr.GetChannelGroupsAmount());
    EXPECT_EQ(-1, pvr.GetRecordingsAmount());
    EXPECT_EQ(-1, pvr.GetTimersAmount());
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetChannels(nullptr, false));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetChannelGroups(nullptr, false));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetChannelGroupMembers(nullptr, group));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetEPGForChannel(nullptr, channel, 0, 100));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetRecordings(nullptr));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetTimers(nullptr));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.AddTimer(timer));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.DeleteTimer(timer, true));
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.UpdateTimer(timer));
    EXPECT_FALSE(pvr.OpenLiveStream(channel));
    EXPECT_FALSE(pvr.SwitchChannel(channel));
  }
}

// One test walks the live-stream state from the library's first load on, as the current channel
// is process state that only a successful open changes.
TEST(LiveStreamTest, TheLastOpenedChannelIsRemembered) {
  SampleServer server;
  AddonHarness harness;
  // The reference is taken before creation and used throughout, so the table must stay in place
  // when the store is made.
  const PVRClient& pvr = harness.pvr();
  // This also relies on refused opens elsewhere in the process, such as those made without a
  // store, leaving the channel at 0.
  EXPECT_EQ(0, pvr.GetCurrentClientChannel()) << "no channel opened yet";
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));

  EXPECT_TRUE(pvr.OpenLiveStream(HostChannel(104)));
  EXPECT_EQ(104, pvr.GetCurrentClientChannel());
  pvr.CloseLiveStream();
  EXPECT_EQ(104, pvr.GetCurrentClientChannel()) << "closing keeps the last channel";
  EXPECT_FALSE(pvr.OpenLiveStream(HostChannel(999)));
  EXPECT_EQ(104, pvr.GetCurrentClientChannel()) << "an unknown channel changes nothing";
  // Switching works with no stream open, as the previous one was closed above, and it updates the
  // current channel just as opening does.
  EXPECT_TRUE(pvr.SwitchChannel(HostChannel(110)));
  EXPECT_EQ(110, pvr.GetCurrentClientChannel());
  // 0 is also the value that stands for no channel opened yet, so a refused switch to it must not
  // reset the remembered 110.
  EXPECT_FALSE(pvr.SwitchChannel(HostChannel(0)));
  EXPECT_EQ(110, pvr.GetCurrentClientChannel());
}

}  // namespace
