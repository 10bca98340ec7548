// The programme guide: loading for a window, the reload rule, the time shift, matching guide
// channels to channels, and the tags the host receives.

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "StoreHarness.h"
#include "client.h"

using testing_support::BoundHost;
using testing_support::HostChannel;
using testing_support::LocalTime;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

// Two channels with a guide id, one matched by its name only, one without any guide.
const char* const kLineUp = R"(<result><channels>
  <channel id="1" epg_id="n1" name="News One" group="0"/>
  <channel id="2" epg_id="s1" name="Sport" group="0"/>
  <channel id="3" name="Film_Night" group="0"/>
  <channel id="4" name="Quiet" group="0"/>
</channels></result>)";

// 22 December 2026, local time (the tests fix the zone).
long At(int hour, int minute, int second = 0) {
  return LocalTime(2026, 12, 22, hour, minute, second);
}

std::string Stamp(int hour, int minute) {
  char text[16];
  snprintf(text, sizeof(text), "2212%04d%02d%02d", 2026, hour, minute);
  return text;
}

std::string Program(int startHour, int startMinute, int stopHour, int stopMinute,
                    const std::string& title, const std::string& inner = "") {
  return "<program start=\"" + Stamp(startHour, startMinute) + "\" stop=\"" +
         Stamp(stopHour, stopMinute) + "\" title=\"" + title + "\" category=\"Cat " + title +
         "\">" + inner + "</program>";
}

// News One: 11-12, 12-13, 13-14; Sport: 11-13, 13-15; "Film Night": one programme.
std::string Guide() {
  return "<programms>"
         "<channel id=\"n1\" name=\"News One\">" +
         Program(11, 0, 12, 0, "Morning",
                 "<description>First &amp; best</description>"
                 "<icon src=\"http://img/morning.png\"/>") +
         Program(12, 0, 13, 0, "Noon") + Program(13, 0, 14, 0, "Afternoon") +
         "</channel>"
         "<channel id=\"s1\" name=\"Sport\">" +
         Program(11, 0, 13, 0, "Match") + Program(13, 0, 15, 0, "Replay") +
         "</channel>"
         "<channel id=\"f1\" name=\"Film Night\">" +
         Program(20, 0, 22, 0, "Feature") + "</channel></programms>";
}

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = ScriptedStore::Create(kLineUp);
    store->reply("xbmc.pvr/epg", Guide());
  }

  // The guide of the channel with `uid` for the window, as the host received it.
  std::vector<standin::EpgTag> Request(unsigned int uid, long start, long end) {
    bound.host().clear();
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetEPGForChannel(&handle, HostChannel(uid), start, end));
    return bound.host().epgTags();
  }

  std::vector<std::string> Titles(const std::vector<standin::EpgTag>& tags) {
    std::vector<std::string> titles;
    for (const auto& tag : tags)
      titles.push_back(tag.title);
    return titles;
  }

  size_t GuideFetches() {
    size_t count = 0;
    for (const auto& url : store->fetched())
      count += url == "http://quellvar.test:8089/xbmc.pvr/epg|Encoding=gzip&seekable=0";
    return count;
  }

  TimeZone zone{"UTC"};
  BoundHost bound;
  std::unique_ptr<ScriptedStore> store;
  ADDON_HANDLE_STRUCT handle{};
};

TEST_F(GuideTest, OneLoadServesEveryChannelForTheSameWindow) {
  auto news = Request(1, At(11, 30), At(13, 30));
  EXPECT_EQ((std::vector<std::string>{"Morning", "Noon", "Afternoon"}), Titles(news));
  auto sport = Request(2, At(11, 30), At(13, 30));
  EXPECT_EQ((std::vector<std::string>{"Match", "Replay"}), Titles(sport));
  EXPECT_EQ(1u, GuideFetches());
  EXPECT_TRUE(bound.host().logs().empty()) << "the second request does not load";
}

TEST_F(GuideTest, ReloadsOnlyWhenTheWindowStartsOrEndsLater) {
  Request(1, At(11, 30), At(13, 30));
  ASSERT_EQ(1u, GuideFetches());

  // Inside the stored window: served from it; the walk stops after the first programme that
  // starts after the window, which is still sent.
  auto inside = Request(1, At(11, 30), At(11, 45));
  EXPECT_EQ((std::vector<std::string>{"Morning", "Noon"}), Titles(inside));
  EXPECT_EQ(1u, GuideFetches());

  // One second later at the start: loaded again although the stored window covers it.
  Request(1, At(11, 30, 1), At(13, 30));
  EXPECT_EQ(2u, GuideFetches());
  EXPECT_EQ(At(11, 30, 1), store->m_iEpgStart);

  // Earlier start, no later end: no reload, and what lay before the stored window was never kept.
  auto earlier = Request(1, At(10, 0), At(13, 0));
  EXPECT_EQ(2u, GuideFetches());
  EXPECT_EQ((std::vector<std::string>{"Morning", "Noon", "Afternoon"}), Titles(earlier));

  // A later end loads again.
  Request(1, At(11, 30), At(14, 0));
  EXPECT_EQ(3u, GuideFetches());
}

TEST_F(GuideTest, ProgrammesTouchingTheWindowAreKept) {
  // Window 12:00-13:00: Morning ends at its start, Afternoon starts at its end.
  auto tags = Request(1, At(12, 0), At(13, 0));
  EXPECT_EQ((std::vector<std::string>{"Morning", "Noon", "Afternoon"}), Titles(tags));
  // One second later, Morning ends before the window.
  store->m_bEpgLoaded = false;
  tags = Request(1, At(12, 0, 1), At(13, 0));
  EXPECT_EQ((std::vector<std::string>{"Noon", "Afternoon"}), Titles(tags));
  ASSERT_EQ(3u, store->m_vecEpgChannels.size());
  EXPECT_EQ(2u, store->m_vecEpgChannels[0].entries.size());
}

TEST_F(GuideTest, TagsCarryTheHostLayout) {
  auto tags = Request(1, At(11, 30), At(13, 30));
  ASSERT_EQ(3u, tags.size());
  const standin::EpgTag& morning = tags[0];
  EXPECT_EQ(&handle, morning.handle);
  EXPECT_EQ(1u, morning.uniqueBroadcastId);
  EXPECT_EQ(1u, morning.channelNumber) << "the number of the channel being delivered";
  EXPECT_EQ(At(11, 0), morning.startTime);
  EXPECT_EQ(At(12, 0), morning.endTime);
  EXPECT_EQ("Morning", morning.title);
  EXPECT_EQ("First & best", morning.plotOutline);
  EXPECT_EQ("First & best", morning.plot);
  EXPECT_EQ("http://img/morning.png", morning.iconPath);
  EXPECT_EQ(256, morning.genreType);
  EXPECT_EQ(0, morning.genreSubType);
  EXPECT_EQ("Cat Morning", morning.genreDescription);
  EXPECT_EQ(0, morning.firstAired);
  EXPECT_EQ(0, morning.parentalRating);
  EXPECT_FALSE(morning.notify);
  EXPECT_TRUE(morning.episodeNameNull);
  for (const auto& tag : tags) {
    EXPECT_FALSE(tag.titleNull || tag.plotOutlineNull || tag.plotNull || tag.iconPathNull ||
                 tag.genreDescriptionNull);
  }
  EXPECT_EQ("", tags[1].plot);
  EXPECT_EQ("", tags[1].iconPath);
}

TEST_F(GuideTest, EntryNumbersRunOverTheWholeDocument) {
  store->reply("xbmc.pvr/epg", "<programms><channel id=\"n1\">" + Program(11, 0, 12, 0, "A") +
                                   "<program start=\"" + Stamp(12, 0) + "\" title=\"no stop\"/>" +
                                   Program(12, 0, 13, 0, "B") + Program(13, 0, 14, 0, "C") +
                                   "</channel><channel id=\"s1\">" + Program(11, 0, 13, 0, "D") +
                                   "<Program start=\"" + Stamp(13, 0) + "\" stop=\"" +
                                   Stamp(14, 0) + "\" title=\"other case\"/></channel>" +
                                   Program(11, 0, 12, 0, "loose") + "</programms>");
  auto sport = Request(2, At(11, 30), At(13, 30));
  ASSERT_EQ(1u, sport.size());
  EXPECT_EQ("D", sport[0].title);
  EXPECT_EQ(4u, sport[0].uniqueBroadcastId);
  auto news = Request(1, At(11, 30), At(13, 30));
  ASSERT_EQ(3u, news.size());
  EXPECT_EQ(3u, news[2].uniqueBroadcastId);
}

TEST_F(GuideTest, EveryProgrammeKeepsItsOwnCategory) {
  // As written in the document, and as the host must receive it: repeats, texts that begin like
  // others, the same text written with different entities, empty and absent categories, and more
  // distinct categories than a channel shares, repeated after them.
  struct Case {
    const char* written;  // null: no category attribute
    const char* received;
  };
  std::vector<Case> cases = {
      {"News", "News"},
      {"News Extra", "News Extra"},
      {"New", "New"},
      {"News", "News"},
      {"", ""},
      {nullptr, ""},
      {"A &amp; B", "A & B"},
      {"A &#38; B", "A & B"},
      {"News Extra", "News Extra"},
      {"Newsreel", "Newsreel"},
      {"New", "New"},
  };
  std::vector<std::string> many;
  for (int i = 0; i < 20; i++)
    many.push_back("Kind " + std::to_string(i));
  for (const std::string& kind : many)
    cases.push_back({kind.c_str(), kind.c_str()});
  for (const char* repeated : {"Kind 19", "Kind 3", "News", "Kind 19"})
    cases.push_back({repeated, repeated});

  std::string guide = "<programms><channel id=\"n1\">";
  for (size_t i = 0; i < cases.size(); i++) {
    guide += "<program start=\"" + Stamp(10, static_cast<int>(i % 60)) + "\" stop=\"" +
             Stamp(11, 0) + "\" title=\"T" + std::to_string(i) + "\"";
    if (cases[i].written)
      guide += std::string(" category=\"") + cases[i].written + "\"";
    guide += "/>";
  }
  // A second channel whose categories lie at other places of its own texts.
  guide += "</channel><channel id=\"s1\"><program start=\"" + Stamp(10, 0) + "\" stop=\"" +
           Stamp(11, 0) + "\" title=\"Long title first\" category=\"New\"/></channel></programms>";
  store->reply("xbmc.pvr/epg", guide);

  auto tags = Request(1, At(10, 0), At(10, 59));
  ASSERT_EQ(cases.size(), tags.size());
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ("T" + std::to_string(i), tags[i].title);
    EXPECT_EQ(cases[i].received, tags[i].genreDescription) << "programme " << i;
  }
  auto sport = Request(2, At(10, 0), At(10, 59));
  ASSERT_EQ(1u, sport.size());
  EXPECT_EQ("New", sport[0].genreDescription);
}

TEST_F(GuideTest, CdataOnlyDescriptionsAreEmpty) {
  store->reply("xbmc.pvr/epg",
               "<programms><channel id=\"n1\">" +
                   Program(11, 0, 12, 0, "A", "<description><![CDATA[hidden]]></description>") +
                   "</channel></programms>");
  auto tags = Request(1, At(11, 0), At(12, 0));
  ASSERT_EQ(1u, tags.size());
  EXPECT_EQ("", tags[0].plot);
}

TEST_F(GuideTest, TimeShiftMovesTheWindowTestAndTheTagsButNotTheStore) {
  g_iEPGTimeShift = 3600;
  store = ScriptedStore::Create(kLineUp);
  store->reply("xbmc.pvr/epg", Guide());
  // Morning (11-12) ends half an hour before 12:30 in the document, and half an hour after it
  // once shifted.
  auto tags = Request(1, At(12, 30), At(14, 0));
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ("Morning", tags[0].title);
  EXPECT_EQ(At(12, 0), tags[0].startTime);
  EXPECT_EQ(At(13, 0), tags[0].endTime);
  EXPECT_EQ(At(11, 0), store->m_vecEpgChannels[0].entries[0].iStartTime);
}

TEST_F(GuideTest, AGuideWithoutChannelsReplacesTheEarlierOne) {
  ASSERT_EQ(3u, Request(1, At(11, 30), At(13, 30)).size());
  store->reply("xbmc.pvr/epg", "<programms/>");
  EXPECT_TRUE(Request(1, At(11, 30), At(14, 30)).empty());
  EXPECT_TRUE(store->m_vecEpgChannels.empty());
  EXPECT_TRUE(bound.host().logged("EPG Loaded.", 2));
}

TEST_F(GuideTest, EmptyServerUrlIsReportedOnEveryRequest) {
  store->m_strServerUrl.clear();
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(Request(1, At(11, 0), At(12, 0)).empty());
    EXPECT_TRUE(bound.host().logged("EPG file path is not configured. EPG not loaded.", 2));
  }
  EXPECT_TRUE(store->m_bEpgLoaded);
  EXPECT_EQ(0, store->m_iEpgStart);
}

TEST_F(GuideTest, UnknownChannelLoadsNothing) {
  EXPECT_TRUE(Request(99, At(11, 0), At(12, 0)).empty());
  EXPECT_EQ(0u, GuideFetches());
  EXPECT_FALSE(store->m_bEpgLoaded);
}

TEST_F(GuideTest, GuideChannelsAreMatchedByIdThenByName) {
  store->reply("xbmc.pvr/epg", Guide());
  Request(1, At(11, 0), At(12, 0));
  ASSERT_EQ(3u, store->m_vecEpgChannels.size());
  auto& channels = store->m_vecChannels;
  auto& guide = store->m_vecEpgChannels;

  EXPECT_EQ(&guide[0], store->FindEpgForChannel(channels[0])) << "by id";
  // "Film_Night" names the guide channel "Film Night" with its spaces as underscores.
  EXPECT_EQ(&guide[2], store->FindEpgForChannel(channels[2]));
  EXPECT_EQ(nullptr, store->FindEpgForChannel(channels[3]));

  PVRIptvChannel byName = channels[3];
  byName.strGuideName = "other";
  byName.strName = "Sport";
  EXPECT_EQ(&guide[1], store->FindEpgForChannel(byName)) << "by the channel's own name";
  byName.strName = "other";
  byName.strGuideName = "Sport";
  EXPECT_EQ(&guide[1], store->FindEpgForChannel(byName)) << "by the guide name as written";

  // The first guide channel in document order wins, whichever test it passes.
  PVRIptvChannel both = channels[3];
  both.strGuideId = "f1";
  both.strName = "News One";
  EXPECT_EQ(&guide[0], store->FindEpgForChannel(both));

  EXPECT_EQ(&guide[1], store->FindEpg("s1"));
  EXPECT_EQ(nullptr, store->FindEpg("S1"));
}

TEST_F(GuideTest, EachNewGuideIsSearchedAfresh) {
  EXPECT_EQ((std::vector<std::string>{"Morning", "Noon", "Afternoon"}),
            Titles(Request(1, At(11, 30), At(13, 30))));
  // The next guide lists News One second, and Sport not at all.
  store->reply("xbmc.pvr/epg", "<programms><channel id=\"f1\">" + Program(11, 0, 12, 0, "Feature") +
                                   "</channel><channel id=\"n1\">" +
                                   Program(11, 0, 13, 0, "Late news") + "</channel></programms>");
  store->m_bEpgLoaded = false;
  EXPECT_EQ((std::vector<std::string>{"Late news"}), Titles(Request(1, At(11, 30), At(13, 30))));
  EXPECT_TRUE(Request(2, At(11, 30), At(13, 30)).empty());
  EXPECT_EQ(&store->m_vecEpgChannels[1], store->FindEpgForChannel(store->m_vecChannels[0]));
}

TEST_F(GuideTest, AnEmptyIdOrNameIdentifiesNothing) {
  // A guide channel without id or name comes first; channels without a guide id must not get it.
  store->reply("xbmc.pvr/epg", "<programms><channel>" + Program(11, 0, 12, 0, "Anonymous") +
                                   "</channel><channel name=\"Quiet\">" +
                                   Program(11, 0, 12, 0, "Quiet hour") + "</channel></programms>");
  auto quiet = Request(4, At(11, 0), At(12, 0));
  ASSERT_EQ(1u, quiet.size());
  EXPECT_EQ("Quiet hour", quiet[0].title);
  EXPECT_TRUE(Request(3, At(11, 0), At(12, 0)).empty());
}

// One load of `document` by a fresh store, read whole or streamed in pieces of `readSize`.
std::string LoadOutcome(const std::string& document, BoundHost& bound,
                        ScriptedStore::DocumentParse parse, size_t readSize = 1024) {
  auto store = ScriptedStore::Create(kLineUp);
  store->guideParse = parse;
  store->readSize = readSize;
  store->reply("xbmc.pvr/epg", document);
  return testing_support::GuideLoadOutcome(*store, bound.host(), At(0, 0), At(23, 59));
}

TEST(GuideChannelByChannelTest, ReadsEveryDocumentAsTheWholeDocumentReadsIt) {
  TimeZone zone("UTC");
  BoundHost bound;
  const std::string channel2 =
      "<channel id=\"s1\" name=\"Sport\">" +
      Program(11, 0, 13, 0, "Match", "<description>Live &amp; &#x41;</description>") + "</channel>";
  const std::string base = Guide();
  std::vector<std::string> documents = {
      base,
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- guide -->\n<!DOCTYPE p [<!ENTITY x \">\">]>" +
          base + "\n",
      // Markup inside channels that looks like a channel's end.
      "<programms><channel id=\"n1\" name=\"</channel>\"><!-- </channel> --><![CDATA[</channel>]]>"
      "<?pi </channel>?>" +
          Program(11, 0, 12, 0, "A") + "</channel>" + channel2 + "</programms>",
      // Closing tags are not matched to their elements.
      "<programms><channel id=\"n1\">" + Program(11, 0, 12, 0, "A") + "</x >" + channel2 + "</y>",
      // Other children, text and comments between the channels.
      "<programms a=\"1\"><note/>" + channel2 + "text &amp; more<!-- c -->" + channel2 +
          "</programms>",
      "<programms><channel/><channel></channel>" + channel2 + "</programms><!-- after -->",
      "<programms/>",
      "<programms></programms>",
      "<first/><programms>" + channel2 + "</programms>",
      "<programms>" + channel2 + "</programms><programms>" + channel2 + "</programms>",
      // Broken in a later channel, in entities, in the middle, at the end.
      "<programms>" + channel2 + "<channel id=\"x\">&#xZZ;</channel></programms>",
      "<programms>" + channel2 + "<channel id=\"x\" title=\"&#99999999;\"/></programms>",
      "<programms>" + channel2 + "<channel id=\"x\"><program start=\"1\" stop='2\"/>" +
          "</channel></programms>",
      "<programms>" + channel2 + channel2.substr(0, channel2.size() / 2),
      "<programms>" + channel2 + "</programms",
      "<programms>" + channel2,
      "<programms>" + channel2 + "</programms> trailing",
      // Zero bytes end the text the parser sees.
      "<programms>" + channel2 + std::string(1, '\0') + channel2 + "</programms>",
      "<programms>" + channel2 + "</programms>" + std::string(1, '\0') + "<broken",
      "   ",
      // Character references in the root's own attributes are read as everywhere else.
      "<programms x=\"&#65\">" + channel2 + "</programms>",
      "<programms x='&#'>" + channel2 + "</programms>",
      "<programms x=\"&#xZZ;\">" + channel2 + "</programms>",
      "<programms x=\"&#x110000;\">" + channel2 + "</programms>",
      "<programms x=\"&#x41;&amp;\" y='&#66;'>" + channel2 + "</programms>",
      "<programms x=\"&#65\"/>",
      // Before the root, between the channels and after the root.
      "<?xml version=\"1.0\"?>\n\xEF\xBB\xBF" + base,
      "\xEF\xBB" + base,
      "<![CDATA[x]]>" + base,
      "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"]>\">]><!-- > -->" + base,
      "text" + base,
      "<programms>" + channel2 + "&#65 text" + channel2 + "</programms>",
      "<programms>" + channel2 + "<!DOCTYPE x>&#x110000;</programms>",
      "<programms>" + channel2 + "</programms>&#65;",
      "<programms>" + channel2 + "</programms><after x=\"&#\"/>",
      "<programms>" + channel2 + "</programms><after>&#xZZ;</after>",
      "<before>&#65</before>" + base,
      "<programms>" + channel2 + "</ programms>",
      "<programms>" + channel2 + "</programms\n>",
      "<programms>" + channel2 + "</>",
  };
  // Random damage to a sound document: bytes of the markup inserted, removed or replaced.
  std::mt19937 random(20261222u);
  const std::string kMarkup = std::string("<>/!?-[]&;#x\"'= \nabc") + std::string(1, '\0');
  for (int i = 0; i < 400; i++) {
    std::string document = base;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; edits--) {
      const size_t at = random() % document.size();
      const char c = kMarkup[random() % kMarkup.size()];
      switch (random() % 3) {
        case 0:
          document.insert(at, 1, c);
          break;
        case 1:
          document.erase(at, 1);
          break;
        default:
          document[at] = c;
      }
    }
    documents.push_back(document);
  }

  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string whole = LoadOutcome(document, bound, ScriptedStore::DocumentParse::Whole);
    for (size_t readSize : {size_t{1}, size_t{1023}, size_t{65536}}) {
      SCOPED_TRACE(readSize);
      ASSERT_EQ(whole,
                LoadOutcome(document, bound, ScriptedStore::DocumentParse::Streamed, readSize));
    }
  }
}

// The zone's offset from UTC at `when`, in seconds.
long OffsetAt(time_t when) {
  struct tm local;
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

// Wall-clock texts (DDMMYYYYhhmm) around every change of the zone's offset in 2026: a minute,
// half an hour and an hour on either side, read in the offset before and after the change, so
// that they fall before, into and after the hour that is skipped or repeated.
std::vector<std::string> TextsAroundOffsetChanges() {
  std::vector<std::string> texts;
  const time_t yearStart = 1767225600;  // 1 January 2026 00:00 UTC
  for (time_t hour = yearStart; hour < yearStart + 366 * 86400; hour += 3600) {
    if (OffsetAt(hour) == OffsetAt(hour + 3600))
      continue;
    time_t change = hour;
    while (OffsetAt(change) == OffsetAt(hour))
      change += 60;
    for (long offset : {OffsetAt(change - 60), OffsetAt(change)}) {
      for (int minutes : {-61, -60, -31, -30, -29, -1, 0, 1, 29, 30, 31, 59, 60, 61}) {
        const time_t wall = change + 60 * minutes + offset;
        struct tm fields;
        gmtime_r(&wall, &fields);
        char text[32];
        snprintf(text, sizeof(text), "%02d%02d%04d%02d%02d", fields.tm_mday, fields.tm_mon + 1,
                 fields.tm_year + 1900, fields.tm_hour, fields.tm_min);
        texts.push_back(text);
      }
    }
  }
  return texts;
}

// When the zone's clock shows the wall-clock time of a DDMMYYYYhhmm text (its fields read as the
// store reads them), found from localtime alone: the first and the last instant for each offset
// the zone has within a day of it. A time the clock never shows (it jumped over it) gives the
// first instant whose clock is past it, the instant of the jump, as both; a time the platform's
// time value cannot hold gives -1.
std::pair<time_t, time_t> ShownAt(const std::string& text) {
  struct tm fields = {};
  sscanf(text.c_str(), "%02d%02d%04d%02d%02d", &fields.tm_mday, &fields.tm_mon, &fields.tm_year,
         &fields.tm_hour, &fields.tm_min);
  fields.tm_mon -= 1;
  fields.tm_year -= 1900;
  errno = 0;
  // The fields as seconds of a clock that never changes its offset.
  const long long wall = timegm(&fields);
  if (wall == -1 && errno == EOVERFLOW)
    return {-1, -1};
  std::set<long> offsets;
  for (long long step = -86400; step <= 86400; step += 900)
    offsets.insert(OffsetAt(static_cast<time_t>(wall + step)));
  std::set<time_t> shown;
  for (long offset : offsets) {
    const time_t when = static_cast<time_t>(wall - offset);
    if (OffsetAt(when) == offset)
      shown.insert(when);
  }
  if (!shown.empty())
    return {*shown.begin(), *shown.rbegin()};
  time_t when = static_cast<time_t>(wall - *offsets.rbegin());
  while (when + OffsetAt(when) < wall)
    when += 60;
  return {when, when};
}

TEST(GuideDatesTest, TextsAtOffsetChangesMeanOneInstantEach) {
  BoundHost bound;
  // Null: no TZ at all, as the media center runs.
  for (const char* zoneName : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                               "America/Santiago", "Asia/Tehran", "UTC", (const char*)nullptr}) {
    SCOPED_TRACE(zoneName ? zoneName : "TZ unset");
    TimeZone zone(zoneName);
    std::vector<std::string> texts = TextsAroundOffsetChanges();
    // Every text twice, as a programme's stop and the next one's start, and texts of other
    // shapes, which take the same way as the records' dates.
    texts.insert(texts.end(), {"221220261100", "2212202611000", "22122026110", " 22122026110",
                               "+2212202611", "221220261160", "000020260000", "991320269999"});
    std::string document = "<programms><channel id=\"n1\">";
    for (size_t i = 0; i + 1 < texts.size(); i++)
      document += "<program start=\"" + texts[i] + "\" stop=\"" + texts[i + 1] + "\"/>";
    document += "</channel></programms>";

    auto store = ScriptedStore::Create(kLineUp);
    store->reply("xbmc.pvr/epg", document);
    ASSERT_TRUE(
        store->LoadEPG(std::numeric_limits<time_t>::min(), std::numeric_limits<time_t>::max()));
    ASSERT_EQ(1u, store->m_vecEpgChannels.size());
    const auto& entries = store->m_vecEpgChannels[0].entries;
    ASSERT_EQ(texts.size() - 1, entries.size());
    for (size_t i = 0; i + 1 < texts.size(); i++) {
      SCOPED_TRACE(texts[i] + " to " + texts[i + 1]);
      // A text means its first occurrence, or the instant the clock jumped over it.
      const time_t start = ShownAt(texts[i]).first;
      EXPECT_EQ(start, entries[i].iStartTime);
      EXPECT_EQ(start, store->ParseDateTime(texts[i], true)) << "as the records read it";
      // An end before the start takes the end text's second occurrence when that is no longer
      // before the start, and the start otherwise.
      const auto [first, last] = ShownAt(texts[i + 1]);
      const time_t end = first >= start ? first : last >= start ? last : start;
      EXPECT_EQ(end, entries[i].iEndTime);
    }
    if (zoneName && std::string(zoneName) == "Europe/Berlin") {
      EXPECT_GT(texts.size(), 50u) << "both changes of the year are met";
    }
  }
}

TEST(ParseDateTimeTest, ReadsBothFormsAsLocalTime) {
  BoundHost bound;
  auto store = ScriptedStore::Create("");
  struct Case {
    const char* zone;
    const char* text;
    bool digitsOnly;
    long expected;
  } cases[] = {
      {"UTC", "010120240000", true, 1704067200},
      {"UTC", "221220262015", true, 1797970500},
      {"UTC", "22.12.2026 20:15", false, 1797970500},
      {"UTC", "22.12.202620:15", false, 1797970500},
      // Day 0 is the last day of the month before.
      {"UTC", "000320240000", true, 1709164800},
      // Summer time in Berlin: 12:00 CEST is 10:00 UTC.
      {"Europe/Berlin", "150720241200", true, 1721037600},
      {"Europe/Berlin", "150120241200", true, 1705316400},
      // Near both ends of a 32-bit time value, on every build: 03:14Z on 19 January 2038 and
      // 21:00Z on 13 December 1901.
      {"Europe/Berlin", "190120380414", true, 2147483640},
      {"America/New_York", "180120382214", true, 2147483640},
      {"Europe/Berlin", "131219012200", true, -2147482800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    TimeZone zone(c.zone);
    EXPECT_EQ(c.expected, store->ParseDateTime(c.text, c.digitsOnly));
  }
}

TEST(ParseDateTimeTest, FieldsNeedTheirFullWidth) {
  BoundHost bound;
  TimeZone zone("UTC");
  auto store = ScriptedStore::Create("");
  // 1 July 2024 12:00 written without leading zeros is read as day 17, month 20, ...
  EXPECT_NE(LocalTime(2024, 7, 1, 12, 0), store->ParseDateTime("1720241200", true));
  // Text without digits leaves every field at its zero value: a time long before the epoch, or
  // -1 where the time value cannot hold it.
  EXPECT_LT(store->ParseDateTime("not a date", true), 0);
  EXPECT_EQ(store->ParseDateTime("", true), store->ParseDateTime("not a date", true));
}

}  // namespace
