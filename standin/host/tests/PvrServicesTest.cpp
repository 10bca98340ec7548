// The PVR library's transfers and triggers as the driver collects them, the host variant without
// demux allocation, and the driver's own failures.

#include <cstring>

#include "HostFixture.h"
#include "TestPaths.h"

namespace standin::test {
namespace {

using PvrServicesTest = HostFixture;

// Fills a record's text field, which must have room for at least 1023 characters. strncpy pads the
// rest with zeros, so a shorter text leaves nothing of a longer one behind. A text of 1023
// characters or more gets no terminator from here and relies on the zero that the
// value-initialised record holds after them.
void copyText(char* field, const char* text) {
  std::strncpy(field, text, 1023);
}

// Hands over a channel, then overwrites the same struct before looking at what the host collected.
// A host that kept only the pointer would show "refilled" and 1 instead of "Arte" and 4711. The
// handle is compared by address, which ties the entry to the request it was transferred for.
TEST_F(PvrServicesTest, RecordsAreCopiedDuringTheTransfer) {
  ADDON_HANDLE_STRUCT request{};
  PVR_CHANNEL channel{};
  channel.iUniqueId = 4711;
  channel.iChannelNumber = 3;
  copyText(channel.strChannelName, "Arte");
  copyText(channel.strStreamURL, "http://127.0.0.1:8089/channels/play?id=4711");
  pvr->transfer_channel_entry(&hostHandle, pvrRegistration, &request, &channel);
  // The add-on refills its record at once; the host keeps what it was handed.
  copyText(channel.strChannelName, "refilled");
  channel.iUniqueId = 1;

  PVR_TIMER timer{};
  timer.iClientChannelUid = 4711;
  timer.startTime = 1700000000;
  timer.endTime = 1700003600;
  timer.state = PVR_TIMER_STATE_SCHEDULED;
  copyText(timer.strDirectory, "ab12");
  pvr->transfer_timer_entry(&hostHandle, pvrRegistration, &request, &timer);

  const auto channels = host->channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].handle, &request);
  EXPECT_EQ(channels[0].record.iUniqueId, 4711u);
  EXPECT_EQ(channels[0].record.iChannelNumber, 3u);
  EXPECT_STREQ(channels[0].record.strChannelName, "Arte");
  EXPECT_STREQ(channels[0].record.strStreamURL, "http://127.0.0.1:8089/channels/play?id=4711");
  const auto timers = host->timers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].record.startTime, 1700000000);
  EXPECT_EQ(timers[0].record.endTime, 1700003600);
  EXPECT_STREQ(timers[0].record.strDirectory, "ab12");
}

// Guide tags carry their texts as pointers, so copying the struct alone would not be enough: the
// host must copy the characters too. The host also reports for each text whether its pointer was
// null, which the copied string alone could not show.
TEST_F(PvrServicesTest, GuideTagTextsAreCopiedAndNullTextsRemembered) {
  ADDON_HANDLE_STRUCT request{};
  char title[] = "Tagesschau";
  char outline[] = "";
  char genre[] = "News";
  // Value initialisation leaves the text pointers not set below null; the checks on plot, icon
  // path and episode name depend on it.
  EPG_TAG tag{};
  tag.iUniqueBroadcastId = 99;
  tag.strTitle = title;
  tag.startTime = 1700000000;
  tag.endTime = 1700000900;
  tag.strPlotOutline = outline;
  tag.iGenreType = EPG_GENRE_USE_STRING;
  tag.strGenreDescription = genre;
  pvr->transfer_epg_entry(&hostHandle, pvrRegistration, &request, &tag);
  // Changes the characters behind the pointer already handed over. The new text has 10 characters
  // like "Tagesschau", so with its terminator it exactly fills the 11-byte array; a longer one
  // would overrun it.
  std::strcpy(title, "changed!!!");

  const auto tags = host->epgTags();
  ASSERT_EQ(tags.size(), 1u);
  const EpgTag& kept = tags[0];
  EXPECT_EQ(kept.handle, &request);
  EXPECT_EQ(kept.uniqueBroadcastId, 99u);
  EXPECT_EQ(kept.title, "Tagesschau");
  EXPECT_EQ(kept.startTime, 1700000000);
  EXPECT_EQ(kept.endTime, 1700000900);
  EXPECT_EQ(kept.genreType, EPG_GENRE_USE_STRING);
  EXPECT_EQ(kept.genreDescription, "News");
  EXPECT_FALSE(kept.titleNull);
  EXPECT_FALSE(kept.plotOutlineNull);
  EXPECT_EQ(kept.plotOutline, "");
  EXPECT_TRUE(kept.plotNull);
  EXPECT_TRUE(kept.iconPathNull);
  EXPECT_TRUE(kept.episodeNameNull);
}

// A driver that only counts the guide tags (as the benchmark does) keeps none of them; the count
// covers kept and dropped tags alike until the next clear.
TEST_F(PvrServicesTest, GuideTagsAreCountedAlsoWhenNotKept) {
  ADDON_HANDLE_STRUCT request{};
  EPG_TAG tag{};
  pvr->transfer_epg_entry(&hostHandle, pvrRegistration, &request, &tag);
  // From here tags are counted but dropped: one kept before plus two dropped gives a list of 1 and
  // a count of 3.
  host->keepGuideTags(false);
  pvr->transfer_epg_entry(&hostHandle, pvrRegistration, &request, &tag);
  pvr->transfer_epg_entry(&hostHandle, pvrRegistration, &request, &tag);
  EXPECT_EQ(host->epgTags().size(), 1u);
  EXPECT_EQ(host->guideTagCount(), 3);
  host->clear();
  EXPECT_EQ(host->guideTagCount(), 0);
  // Keeping is switched on again explicitly. The list then holds 1 tag, not 2, which shows that
  // clear() also emptied the tags kept earlier.
  host->keepGuideTags(true);
  pvr->transfer_epg_entry(&hostHandle, pvrRegistration, &request, &tag);
  EXPECT_EQ(host->epgTags().size(), 1u);
  EXPECT_EQ(host->guideTagCount(), 1);
}

// The order differs from a plain listing of timers before recordings, so the comparison checks the
// sequence of calls and not just which triggers came. Only the kind is compared; the 7 passed with
// the guide trigger is not checked.
TEST_F(PvrServicesTest, TriggersAreKeptInCallOrder) {
  pvr->trigger_recording_update(&hostHandle, pvrRegistration);
  pvr->trigger_timer_update(&hostHandle, pvrRegistration);
  pvr->trigger_epg_update(&hostHandle, pvrRegistration, 7);
  EXPECT_EQ(host->triggers(),
            (std::vector<Trigger>{Trigger::Recordings, Trigger::Timers, Trigger::Epg}));
  host->clear();
  EXPECT_TRUE(host->triggers().empty());
}

// Allocation answers null even for an ordinary size, and handing that null back to the free call
// must be harmless.
TEST_F(PvrServicesTest, NoDemuxPacketIsAllocated) {
  EXPECT_EQ(pvr->allocate_demux_packet(&hostHandle, pvrRegistration, 188), nullptr);
  pvr->free_demux_packet(&hostHandle, pvrRegistration, nullptr);
}

// Looks symbols up directly in the variant's library files, without a fixture or a registration,
// because a missing export shows as a null lookup. The other PVR names and the add-on library are
// checked too, so that a variant lacking more than the one function fails.
TEST(HostWithoutDemux, PvrLibraryLacksOnlyTheDemuxAllocation) {
  LoadedLibrary pvrLibrary(HostWithoutDemuxDir() + pvrLibraryFile());
  EXPECT_EQ(pvrLibrary.find("PVR_allocate_demux_packet"), nullptr);
  for (const char* name : {"PVR_register_me", "PVR_transfer_channel_group_member",
                           "PVR_free_demux_packet", "standin_pvr_set_sink"}) {
    EXPECT_NE(pvrLibrary.find(name), nullptr) << name;
  }
  LoadedLibrary addonLibrary(HostWithoutDemuxDir() + addonLibraryFile());
  EXPECT_NE(addonLibrary.find("XBMC_remove_directory"), nullptr);
}

TEST(HostDriverFailures, MissingHostLibrariesAreNamed) {
  try {
    HostServices host("/nonexistent/host");
    // FAIL() returns from the test and throws no HostError, so the handler below cannot mistake it
    // for the expected failure.
    FAIL() << "a host without libraries was loaded";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/host/library.xbmc.addon/"),
              std::string::npos)
        << error.what();
  }
}

TEST(HostDriverFailures, AddonLibrariesThatCannotBeUsedAreNamed) {
  // A real library that loads but has no add-on entry points, so this case gets past loading and
  // fails at the symbol lookup, while the nonexistent path fails at loading.
  const std::string notAnAddon = HostDir() + pvrLibraryFile();
  struct Case {
    std::string path;
    const char* cause;
  } cases[] = {{"/nonexistent/pvr.nimbrel.so", "cannot load /nonexistent/pvr.nimbrel.so"},
               {notAnAddon, "lacks ADDON_Create"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      AddonLibrary library(c.path);
      FAIL() << "loaded";
    } catch (const HostError& error) {
      // Both the path and the cause must appear, so the message tells which library failed and at
      // which step.
      const std::string message = error.what();
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace standin::test
