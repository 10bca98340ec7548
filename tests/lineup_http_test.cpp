// The channel line-up over real HTTP: the stand-in host fetches with libcurl from the stand-in
// server on loopback, and the add-on hands the sample line-up to the host.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

#include "AddonHarness.h"

using standin::test::SampleServer;
using standin::test::UnreachableServerUrl;
using testing_support::AddonHarness;

namespace {

// One row of the expected line-up. The first test compares row i with the i-th channel the host
// received and takes i + 1 as its channel number, so the order of the rows counts as much as their
// contents.
struct ExpectedChannel {
  unsigned int id;
  const char* name;
  // Only the file name; the test puts the fixed uploads address in front of it before comparing
  // the icon path.
  const char* logo;
};

// The bundled sample line-up, in playlist order.
const ExpectedChannel kSampleChannels[] = {
    {101, "News One", "news-one.png"},
    {102, "Metro 24", "metro-24.png"},
    {103, "InfoDirekt", "infodirekt.png"},
    {104, "Sport Arena", "sport-arena.png"},
    {105, "Arena Extra", "arena-extra.png"},
    {106, "GoalTV", "goaltv.png"},
    {107, "Cinema Classic", "cinema-classic.png"},
    {108, "Premiere Nights", "premiere-nights.png"},
    {109, "Series House", "series-house.png"},
    {110, "Kiddo", "kiddo.png"},
    {111, "Toon Planet", "toon-planet.png"},
    {112, "Regional Today", "regional-today.png"},
};

TEST(LineUpOverHttpTest, SampleLineUpReachesTheHostFieldByField) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  // The whole request list is compared, so any further request made while the add-on is created
  // fails here, as a second playlist fetch would.
  EXPECT_EQ((std::vector<std::string>{"/xbmc.pvr/playlist"}), server.server().requests());
  EXPECT_TRUE(harness.host().logged("Loaded 12 channels.", 2));
  auto notifications = harness.host().notifications();
  ASSERT_EQ(1u, notifications.size());
  EXPECT_EQ(0, notifications[0].type);
  EXPECT_EQ("12 channels loaded.", notifications[0].text);

  const PVRClient& pvr = harness.pvr();
  ADDON_HANDLE_STRUCT handle{};
  EXPECT_EQ(12, pvr.GetChannelsAmount());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr.GetChannels(&handle, false));
  auto channels = harness.host().channels();
  // This has to stop the test on a mismatch: the loop indexes kSampleChannels by the received
  // channels, and a thirteenth would read past the end of the table.
  ASSERT_EQ(12u, channels.size());
  for (size_t i = 0; i < channels.size(); i++) {
    const PVR_CHANNEL& channel = channels[i].record;
    const ExpectedChannel& expected = kSampleChannels[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(&handle, channels[i].handle);
    EXPECT_EQ(expected.id, channel.iUniqueId);
    EXPECT_EQ(i + 1, channel.iChannelNumber);
    EXPECT_STREQ(expected.name, channel.strChannelName);
    EXPECT_EQ(server.baseUrl() + "channels/play?id=" + std::to_string(expected.id),
              channel.strStreamURL);
    EXPECT_EQ(std::string("https://www.quellvar.tv/uploads/") + expected.logo, channel.strIconPath);
    EXPECT_FALSE(channel.bIsRadio);
    EXPECT_FALSE(channel.bIsHidden);
  }

  // Every stream URL the add-on hands out is served.
  httplib::Client client("127.0.0.1", server.server().port());
  for (const auto& transfer : channels) {
    std::string url = transfer.record.strStreamURL;
    // The client already holds the address and port, so only the path and query are passed, such
    // as "/channels/play?id=101". A URL without "/channels/" makes substr throw, which also fails
    // the test.
    auto response = client.Get(url.substr(url.find("/channels/")));
    // A failed connection gives an empty result, so the test must stop before the response is
    // dereferenced.
    ASSERT_TRUE(response) << url;
    EXPECT_EQ(200, response->status) << url;
    EXPECT_FALSE(response->body.empty());
  }
}

// The sample's groups: its second "News" category joins the first.
const std::map<std::string, std::vector<unsigned int>> kSampleGroups = {
    {"News", {101, 102, 103, 112}},
    {"Sport", {104, 105, 106}},
    {"Movies & Series", {107, 108, 109}},
    {"Kids", {110, 111}},
};

// Every group the add-on hands over, with the unique ids of its members in order.
std::map<std::string, std::vector<unsigned int>> GroupMembers(AddonHarness& harness) {
  const PVRClient& pvr = harness.pvr();
  ADDON_HANDLE_STRUCT handle{};
  std::map<std::string, std::vector<unsigned int>> members;
  EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetChannelGroups(&handle, false));
  for (const auto& group : harness.host().channelGroups()) {
    PVR_CHANNEL_GROUP request = group.record;
    EXPECT_EQ(PVR_ERROR_NO_ERROR, pvr.GetChannelGroupMembers(&handle, request));
    // Indexing creates the entry even when no member follows, so a group without channels still
    // shows up in the comparison.
    members[group.record.strGroupName];
  }
  // The host gathers the members of all groups in one list, so they are sorted out by the group
  // name each carries. Appending keeps the order in which they were handed over, which the vector
  // comparison then checks.
  for (const auto& member : harness.host().groupMembers())
    members[member.record.strGroupName].push_back(member.record.iChannelUniqueId);
  return members;
}

TEST(LineUpOverHttpTest, SampleGroupsAndMembersReachTheHost) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));

  // The count is checked apart from the map, whose keys would merge two groups named "News" and
  // hide the duplicate.
  EXPECT_EQ(4, harness.pvr().GetChannelGroupsAmount());
  EXPECT_EQ(kSampleGroups, GroupMembers(harness));
}

TEST(LineUpOverHttpTest, ARepeatedCategoryNameLeavesTheLaterGroupsTheirChannels) {
  SampleServer server;
  // The sample with its second "News" category moved up to second place.
  const std::string lineUpPath = (server.dataDir() / "lineup.xml").string();
  std::ifstream input(lineUpPath);
  std::string lineUp((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  const std::string repeated = "<category id=\"5\" name=\"News\"/>";
  const std::string first = "<category id=\"1\" name=\"News\"/>";
  ASSERT_NE(std::string::npos, lineUp.find(repeated));
  // The entry is erased before it is inserted again, so the text never holds it twice, and the
  // insert position is looked up in the already shortened text.
  lineUp.erase(lineUp.find(repeated), repeated.size());
  lineUp.insert(lineUp.find(first) + first.size(), repeated);
  // The temporary stream closes at the end of this statement, so the edited line-up is fully
  // written before the server restarts.
  std::ofstream(lineUpPath) << lineUp;
  server.restart();

  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  // The expected groups stay the same. The category after the moved one is now third in the
  // document but second among the groups, so matching channels to groups by position would give it
  // the wrong members.
  EXPECT_EQ(kSampleGroups, GroupMembers(harness));
}

TEST(LineUpOverHttpTest, ServerFailuresGiveAnEmptyLineUpAndAWorkingAddon) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and get the server as
    // an argument.
    void (*fault)(standin::StandInServer&);
    const char* message;
  } cases[] = {
      {"empty body", [](standin::StandInServer& s) { s.setEmptyBody(true); },
       "Unable to load playlist file '"},
      {"HTTP error page", [](standin::StandInServer& s) { s.setErrorStatus(500); },
       "Unable to load playlist file '"},
      {"body cut short", [](standin::StandInServer& s) { s.setTruncatedBody(true); },
       "Unable parse channels XML: "},
      // The host's file cache ends the body where the connection closed: a shorter document.
      {"connection closed mid-body", [](standin::StandInServer& s) { s.setCloseMidBody(true); },
       "Unable parse channels XML: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleServer server;
    // The fault must be set before create, which is when the playlist is fetched. Each case has
    // its own server, so no fault carries over to the next.
    c.fault(server.server());
    AddonHarness harness;
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    EXPECT_TRUE(harness.host().logged(c.message, 3));
    EXPECT_EQ(0, harness.pvr().GetChannelsAmount());
    EXPECT_EQ(0, harness.pvr().GetChannelGroupsAmount());
    // An empty line-up is not announced: a "0 channels loaded." notification would fail here.
    EXPECT_TRUE(harness.host().notifications().empty());
  }
}

TEST(LineUpOverHttpTest, ServerReportingFailureGivesItsErrorAndAnEmptyLineUp) {
  SampleServer server;
  server.server().setPlaylistFailure("login to the streaming service failed");
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  EXPECT_TRUE(
      harness.host().logged("Error get playlist: login to the streaming service failed", 3));
  EXPECT_EQ(0, harness.pvr().GetChannelsAmount());
  EXPECT_EQ(0, harness.pvr().GetChannelGroupsAmount());
  EXPECT_TRUE(harness.host().notifications().empty());
}

TEST(LineUpOverHttpTest, UnreachableServerGivesAnEmptyLineUp) {
  AddonHarness harness;
  std::string url = UnreachableServerUrl();
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(url));
  EXPECT_TRUE(harness.host().logged("Unable to load playlist file '" + url + "'", 3));
  EXPECT_EQ(0, harness.pvr().GetChannelsAmount());
}

TEST(LineUpOverHttpTest, SlowServerBeyondTheHostsTimeoutCountsAsUnreachable) {
  SampleServer server;
  // The delay must stay above the limits set on the host below; shortening it or raising them far
  // enough would let the playlist arrive and the test fail.
  server.server().setResponseDelay(std::chrono::milliseconds(3000));
  AddonHarness harness;
  harness.host().setTimeouts(500, 1000);
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  EXPECT_TRUE(harness.host().logged("Unable to load playlist file '", 3));
  EXPECT_EQ(0, harness.pvr().GetChannelsAmount());
}

}  // namespace
