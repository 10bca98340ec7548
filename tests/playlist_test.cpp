// The channel line-up: how the playlist document becomes groups and channels, and how they reach
// the host.

#include <gtest/gtest.h>

#include <cstring>

#include "StoreHarness.h"

using testing_support::BoundHost;
using testing_support::HostChannel;
using testing_support::ScriptedStore;

namespace {

// The tests script the reply to the playlist request, let ScriptedStore::Create load it, and then
// look at what the store holds, what its Get methods hand over, what was logged or which URL was
// asked for. BoundHost is made ahead of the store because loading already writes the log lines
// that a test reads afterwards. Groups refer to their channels by index into m_vecChannels, so the
// two vectors belong together. Three tests share one document full of odd elements; the others
// build a small one for a single rule.
const char* const kLogoBase = "https://www.quellvar.tv/uploads/";

// Duplicate and id-less categories, dropped channels, group 0, a blank before an id, a missing
// logo, a group position beyond the list.
const char* const kLineUp = R"(<?xml version="1.0" encoding="UTF-8"?>
<result>
  <state><success>1</success></state>
  <categories>
    <category id="10" name="News"/>
    <category name="No Id"/>
    <category id="11" name="Sport"/>
    <category id="12" name="News"/>
    <category id="13" name="Films"/>
  </categories>
  <channels>
    <channel id="101" epg_id="n1" name="News One" logo="news1.png" group="1"/>
    <channel name="Without Id" logo="x.png" group="1"/>
    <channel id="102" name="No Group Attribute" logo="y.png"/>
    <channel id="103" epg_id="s1" name="Sport &amp; More" logo="sport.png" group="2"/>
    <channel id=" 12" name="Blank Id" group="0"/>
    <channel id="104" name="Beyond" logo="b.png" group="9"/>
    <channel id="105" name="Film Night" logo="f.png" group="3"/>
    <channel id="106" name="Second News" logo="n2.png" group="1"/>
  </channels>
</result>)";

// The error text is present whatever the success value is, so a test can tell that it is logged on
// a refusal and ignored otherwise. `rest` goes in unescaped and has to be well-formed markup of
// its own.
std::string Playlist(const std::string& success, const std::string& rest) {
  return "<result><state><success>" + success + "</success></state><error>server busy</error>" +
         rest + "</result>";
}

// Channel numbers count the elements as they stand in the document, dropped ones included, while
// indexes count the kept ones. Of the eight channels the second has no id and the third no group
// attribute, so six remain, and "Sport & More" has number 4 but index 1.
TEST(PlaylistTest, BuildsGroupsAndChannelsFromTheDocument) {
  BoundHost bound;
  auto store = ScriptedStore::Create(kLineUp);
  ASSERT_TRUE(store->playlistLoaded);

  // The first "News" wins; the id-less category takes no position, so "Films" is group 3.
  ASSERT_EQ(3u, store->m_vecGroups.size());
  // Id 10 tells the first "News" from the later one with id 12; the name alone would not show
  // which of them was kept.
  EXPECT_EQ("News", store->m_vecGroups[0].strCategoryName);
  EXPECT_EQ(10, store->m_vecGroups[0].iCategoryId);
  EXPECT_EQ("Sport", store->m_vecGroups[1].strCategoryName);
  EXPECT_EQ("Films", store->m_vecGroups[2].strCategoryName);

  // The id is used in two forms: " 12" is read as the number 12 for the server id, while the play
  // URL gets the text with its blank. A channel without epg_id has an empty guide id.
  struct Expected {
    int serverId;
    int number;
    const char* name;
    const char* logo;
    const char* playId;
    const char* guideId;
  } expected[] = {
      {101, 1, "News One", "news1.png", "101", "n1"},
      {103, 4, "Sport & More", "sport.png", "103", "s1"},
      {12, 5, "Blank Id", "", " 12", ""},
      {104, 6, "Beyond", "b.png", "104", ""},
      {105, 7, "Film Night", "f.png", "105", ""},
      {106, 8, "Second News", "n2.png", "106", ""},
  };
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), store->m_vecChannels.size());
  for (size_t i = 0; i < store->m_vecChannels.size(); i++) {
    const PVRIptvChannel& channel = store->m_vecChannels[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(expected[i].serverId, channel.iServerId);
    EXPECT_EQ(expected[i].number, channel.iNumber);
    EXPECT_EQ(expected[i].name, channel.strName);
    EXPECT_EQ(expected[i].name, channel.strGuideName);
    // "Blank Id" has no logo attribute, so its logo URL is the bare base: the base goes in front
    // of an empty name too.
    EXPECT_EQ(std::string(kLogoBase) + expected[i].logo, channel.strLogoUrl);
    EXPECT_EQ(channel.strLogoUrl, channel.strGuideLogo);
    EXPECT_EQ(std::string("http://quellvar.test:8089/channels/play?id=") + expected[i].playId,
              channel.strPlayUrl);
    EXPECT_EQ(expected[i].guideId, channel.strGuideId);
    EXPECT_FALSE(channel.bRadioChannel);
    EXPECT_EQ(0, channel.iEncryption);
    EXPECT_EQ(0, channel.iGuideShift);
  }

  // Members are positions in the channel list, after the dropped elements.
  EXPECT_EQ((std::vector<int>{0, 5}), store->m_vecGroups[0].channelIndexes);
  // The group attribute is a position, counted from 1, in the list of kept groups: group="2" is
  // m_vecGroups[1], and "Film Night" with group="3" puts channel index 4 into m_vecGroups[2].
  // Groups 0 and 9 match no position, so "Blank Id" and "Beyond" stay in the channel list without
  // belonging to a group.
  EXPECT_EQ((std::vector<int>{1}), store->m_vecGroups[1].channelIndexes);
  EXPECT_EQ((std::vector<int>{4}), store->m_vecGroups[2].channelIndexes);

  EXPECT_TRUE(bound.host().logged("Loaded 6 channels.", 2));
}

TEST(PlaylistTest, ChannelsReachTheHostFieldByField) {
  BoundHost bound;
  auto store = ScriptedStore::Create(kLineUp);
  ADDON_HANDLE_STRUCT handle{};

  EXPECT_EQ(6, store->GetChannelsAmount());
  // The flag asks for radio channels. Having none is an empty transfer, not an error.
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannels(&handle, true));
  EXPECT_TRUE(bound.host().channels().empty()) << "every channel is a TV channel";

  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannels(&handle, false));
  auto channels = bound.host().channels();
  ASSERT_EQ(6u, channels.size());
  const PVR_CHANNEL& first = channels[0].record;
  EXPECT_EQ(&handle, channels[0].handle);
  EXPECT_EQ(101u, first.iUniqueId);
  EXPECT_FALSE(first.bIsRadio);
  EXPECT_EQ(1u, first.iChannelNumber);
  EXPECT_STREQ("News One", first.strChannelName);
  EXPECT_STREQ("", first.strInputFormat);
  EXPECT_STREQ("http://quellvar.test:8089/channels/play?id=101", first.strStreamURL);
  EXPECT_EQ(0u, first.iEncryptionSystem);
  EXPECT_STREQ("https://www.quellvar.tv/uploads/news1.png", first.strIconPath);
  EXPECT_FALSE(first.bIsHidden);
  std::vector<unsigned int> numbers;
  for (const auto& transfer : channels)
    numbers.push_back(transfer.record.iChannelNumber);
  // The gaps at 2 and 3, left by the dropped elements, must reach the host as they are: group
  // members carry the same numbers, so renumbering in one place would make the two disagree.
  EXPECT_EQ((std::vector<unsigned int>{1, 4, 5, 6, 7, 8}), numbers);
}

TEST(PlaylistTest, GroupsAndMembersReachTheHost) {
  BoundHost bound;
  auto store = ScriptedStore::Create(kLineUp);
  ADDON_HANDLE_STRUCT handle{};

  EXPECT_EQ(3, store->GetChannelGroupsAmount());
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannelGroups(&handle, true));
  EXPECT_TRUE(bound.host().channelGroups().empty());
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannelGroups(&handle, false));
  auto groups = bound.host().channelGroups();
  ASSERT_EQ(3u, groups.size());
  EXPECT_STREQ("Sport", groups[1].record.strGroupName);
  EXPECT_FALSE(groups[1].record.bIsRadio);

  PVR_CHANNEL_GROUP request;
  memset(&request, 0, sizeof(request));
  strcpy(request.strGroupName, "News");
  request.bIsRadio = true;  // a group is found by name alone
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannelGroupMembers(&handle, request));
  auto members = bound.host().groupMembers();
  ASSERT_EQ(2u, members.size());
  EXPECT_STREQ("News", members[0].record.strGroupName);
  // A member carries the channel's server id and its number in the whole line-up, not its place
  // within the group: the second member of "News" is 106 with number 8.
  EXPECT_EQ(101u, members[0].record.iChannelUniqueId);
  EXPECT_EQ(1u, members[0].record.iChannelNumber);
  EXPECT_EQ(106u, members[1].record.iChannelUniqueId);
  EXPECT_EQ(8u, members[1].record.iChannelNumber);

  // Unknown names, names differing in case: nothing.
  bound.host().clear();
  for (const char* name : {"news", "Nobody", ""}) {
    strcpy(request.strGroupName, name);
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetChannelGroupMembers(&handle, request));
  }
  EXPECT_TRUE(bound.host().groupMembers().empty());
  // FindGroup gives a pointer into m_vecGroups, or null when no name matches exactly, which is why
  // the next check can compare addresses. Such a pointer is good until the vector is refilled.
  EXPECT_EQ(nullptr, store->FindGroup("news"));
  EXPECT_EQ(&store->m_vecGroups[1], store->FindGroup("Sport"));
}

// The flag is not read with a plain atoi: that would give 0 for "", " 0" and "yes" as well, yet
// these three load. Of the values here just "0" and "00" refuse the line-up, and then neither
// groups nor channels are kept.
TEST(PlaylistTest, SuccessFlagDecidesWhetherTheLineUpIsRead) {
  struct Case {
    const char* success;
    bool loaded;
  } cases[] = {{"1", true}, {"", true}, {" 0", true}, {"yes", true}, {"0", false}, {"00", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("success=") + c.success);
    BoundHost bound;
    auto store = ScriptedStore::Create(
        Playlist(c.success, R"(<categories><category id="1" name="A"/></categories>
                           <channels><channel id="5" name="Five" group="1"/></channels>)"));
    EXPECT_EQ(c.loaded, store->playlistLoaded);
    EXPECT_EQ(c.loaded ? 1u : 0u, store->m_vecChannels.size());
    EXPECT_EQ(c.loaded ? 1u : 0u, store->m_vecGroups.size());
    EXPECT_EQ(!c.loaded, bound.host().logged("Error get playlist: server busy", 3));
  }
}

// The first channel lacks an id and the second a group attribute, so both are dropped. The load
// still succeeds and keeps the group, and the log gets two lines: the complaint about the server
// and the count of 0.
TEST(PlaylistTest, DocumentWithoutUsableChannelsStillCountsAsLoaded) {
  BoundHost bound;
  auto store =
      ScriptedStore::Create(Playlist("1", R"(<categories><category id="1" name="A"/></categories>
                     <channels><channel name="no id" group="1"/><channel id="3"/></channels>)"));
  EXPECT_TRUE(store->playlistLoaded);
  EXPECT_TRUE(store->m_vecChannels.empty());
  EXPECT_EQ(1u, store->m_vecGroups.size());
  EXPECT_TRUE(
      bound.host().logged("Unable to load channels from server 'http://quellvar.test:8089/'", 3));
  EXPECT_TRUE(bound.host().logged("Loaded 0 channels.", 2));
}

TEST(PlaylistTest, MissingPartsOfTheResultReadAsEmpty) {
  BoundHost bound;
  auto store = ScriptedStore::Create("<result/>");
  EXPECT_TRUE(store->playlistLoaded);
  EXPECT_TRUE(store->m_vecGroups.empty());
  EXPECT_TRUE(store->m_vecChannels.empty());

  // A failure without an "error" element logs an empty text.
  auto failed = ScriptedStore::Create("<result><state><success>0</success></state></result>");
  EXPECT_FALSE(failed->playlistLoaded);
  auto logs = bound.host().logs();
  // The whole line is compared, so the test fails if anything follows the colon and the blank.
  bool found = false;
  for (const auto& line : logs)
    found = found || line.text == "Error get playlist: ";
  EXPECT_TRUE(found);
}

TEST(PlaylistTest, LongTextsAreCutTo1023BytesForTheHost) {
  BoundHost bound;
  std::string longName(1500, 'n');
  auto store = ScriptedStore::Create(Playlist(
      "1", "<channels><channel id=\"1\" group=\"0\" name=\"" + longName + "\"/></channels>"));
  ADDON_HANDLE_STRUCT handle{};
  store->GetChannels(&handle, false);
  auto channels = bound.host().channels();
  ASSERT_EQ(1u, channels.size());
  // 1023 bytes and the closing zero fill a 1 KB field. The array is compared as a C string, so the
  // check also needs the zero to stand right after byte 1023.
  EXPECT_EQ(longName.substr(0, 1023), channels[0].record.strChannelName);
  EXPECT_EQ(longName, store->m_vecChannels[0].strName) << "the store keeps the whole name";
}

TEST(PlaylistTest, GetChannelCopiesTheLiveStreamFieldsOfTheFirstMatch) {
  BoundHost bound;
  auto store = ScriptedStore::Create(
      Playlist("1", R"(<channels><channel id="7" epg_id="e" name="First" logo="a.png" group="0"/>
                                 <channel id="7" name="Second" group="0"/></channels>)"));
  // The initialiser follows the order of the members of PVRIptvChannel, so a reordered or inserted
  // field has to be matched here. 44 is the guide shift and the "keep" texts are the guide fields,
  // which the call must leave alone.
  PVRIptvChannel out{true,       1,         2,         3,           44,         "old",
                     "old-logo", "old-url", "keep-id", "keep-name", "keep-logo"};
  // A miss returns false and leaves the caller's name as it was.
  EXPECT_FALSE(store->GetChannel(HostChannel(8), out));
  EXPECT_EQ("old", out.strName);

  // Both channels have id 7, and the first in document order is taken, so name and logo are those
  // of "First".
  ASSERT_TRUE(store->GetChannel(HostChannel(7), out));
  EXPECT_FALSE(out.bRadioChannel);
  EXPECT_EQ(7, out.iServerId);
  EXPECT_EQ(1, out.iNumber);
  EXPECT_EQ(0, out.iEncryption);
  EXPECT_EQ("First", out.strName);
  EXPECT_EQ("https://www.quellvar.tv/uploads/a.png", out.strLogoUrl);
  EXPECT_EQ("http://quellvar.test:8089/channels/play?id=7", out.strPlayUrl);
  // The guide fields are not the live stream's business.
  EXPECT_EQ(44, out.iGuideShift);
  EXPECT_EQ("keep-id", out.strGuideId);
  EXPECT_EQ("keep-name", out.strGuideName);
  EXPECT_EQ("keep-logo", out.strGuideLogo);
}

// The address lacks its closing slash and the path is appended directly, so the two run together.
// The empty playlist reply does not matter, since the test reads just the last URL asked for; the
// check before it keeps back() off an empty list.
TEST(PlaylistTest, ServerUrlIsUsedAsEnteredWithoutRepair) {
  BoundHost bound;
  auto store = ScriptedStore::Create("", "http://quellvar.test:8089");
  ASSERT_FALSE(store->fetched().empty());
  EXPECT_EQ("http://quellvar.test:8089xbmc.pvr/playlist", store->fetched().back());
}

}  // namespace
