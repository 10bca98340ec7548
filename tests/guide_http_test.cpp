// The programme guide over real HTTP from the stand-in server's current guide.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "AddonHarness.h"
#include "HostRecords.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

// Counts exact matches of the path, so a request with anything appended to it would not be
// included. The list is held in a local so that both iterators belong to the same container.
size_t GuideRequests(const standin::StandInServer& server) {
  auto requests = server.requests();
  return std::count(requests.begin(), requests.end(), "/xbmc.pvr/epg");
}

TEST(GuideOverHttpTest, EveryChannelGetsItsGuideFromOneFetch) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  const PVRClient& pvr = harness.pvr();
  ADDON_HANDLE_STRUCT listing{};
  ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr.GetChannels(&listing, false));
  auto channels = harness.host().channels();
  ASSERT_EQ(12u, channels.size());

  // The clock is read once, so the window and the check for a programme on now refer to the same
  // moment.
  time_t now = time(nullptr);
  time_t start = now - 3 * 3600, end = now + 6 * 3600;
  // Sized once and never resized: the address of each element identifies its channel's tags below,
  // and a reallocation would change those addresses.
  std::vector<ADDON_HANDLE_STRUCT> handles(channels.size());
  for (size_t i = 0; i < channels.size(); i++)
    ASSERT_EQ(PVR_ERROR_NO_ERROR,
              pvr.GetEPGForChannel(&handles[i], channels[i].record, start, end));
  // Twelve channels were asked for and one request arrived, so the later calls were answered from
  // the guide already loaded.
  EXPECT_EQ(1u, GuideRequests(server.server()));
  EXPECT_TRUE(harness.host().logged("EPG Loaded.", 2));

  auto tags = harness.host().epgTags();
  for (size_t i = 0; i < channels.size(); i++) {
    SCOPED_TRACE(channels[i].record.strChannelName);
    std::vector<standin::EpgTag> mine;
    // The host collects the tags of all the calls in one list; the handle passed with each call
    // tells them apart.
    for (const auto& tag : tags) {
      if (tag.handle == &handles[i])
        mine.push_back(tag);
    }
    ASSERT_FALSE(mine.empty());
    // Something is on now, the programmes follow one another, and each tag names its channel.
    bool onNow = false;
    for (size_t k = 0; k < mine.size(); k++) {
      EXPECT_EQ(channels[i].record.iChannelNumber, mine[k].channelNumber);
      EXPECT_LT(mine[k].startTime, mine[k].endTime);
      EXPECT_FALSE(mine[k].title.empty());
      EXPECT_EQ(256, mine[k].genreType);
      if (k > 0) {
        // Equal times mean neither a gap nor an overlap; the first tag has no predecessor to
        // compare with.
        EXPECT_EQ(mine[k - 1].endTime, mine[k].startTime);
      }
      // The end is exclusive: at the moment one programme ends and the next starts, only the next
      // counts as on.
      onNow = onNow || (mine[k].startTime <= now && now < mine[k].endTime);
    }
    EXPECT_TRUE(onNow);
    // Programmes that straddle an edge of the window are expected with their full times, so the
    // tags may reach beyond it on both sides.
    EXPECT_LE(mine.front().startTime, start + 0);
    EXPECT_GE(mine.back().endTime, end);
  }
}

TEST(GuideOverHttpTest, TheTimeZoneSettingShiftsEveryTag) {
  SampleServer server;
  time_t now = time(nullptr);
  time_t start = now - 3600, end = now + 3600;

  // The tags are copied out of the inner scope, so the first add-on is gone before the second is
  // created.
  std::vector<standin::EpgTag> unshifted;
  {
    AddonHarness plain;
    ASSERT_EQ(ADDON_STATUS_OK, plain.create(server.baseUrl()));
    ASSERT_EQ(PVR_ERROR_NO_ERROR,
              plain.pvr().GetEPGForChannel(nullptr, HostChannel(104), start, end));
    unshifted = plain.host().epgTags();
  }
  ASSERT_FALSE(unshifted.empty());

  // 2.3 hours are stored as a float a little below 2.3: 8279 seconds, not 8280.
  AddonHarness shifted;
  ASSERT_EQ(ADDON_STATUS_OK, shifted.create(server.baseUrl(), "2.3"));
  // The window moves by the same 8279 seconds as the programmes, so it covers the same part of the
  // guide.
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            shifted.pvr().GetEPGForChannel(nullptr, HostChannel(104), start + 8279, end + 8279));
  auto tags = shifted.host().epgTags();
  ASSERT_FALSE(tags.empty());
  // Matched by title, since the times are what is being compared.
  auto same = std::find_if(tags.begin(), tags.end(), [&](const standin::EpgTag& tag) {
    return tag.title == unshifted.front().title;
  });
  ASSERT_NE(tags.end(), same);
  EXPECT_EQ(unshifted.front().startTime + 8279, same->startTime);
  EXPECT_EQ(unshifted.front().endTime + 8279, same->endTime);
}

}  // namespace
