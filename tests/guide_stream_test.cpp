// The guide read as its reply arrives: what the load holds at once, whatever the document's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "StoreHarness.h"

using testing_support::BoundHost;
using testing_support::LocalTime;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

// The largest single allocation made while `g_bMeasuring` is set.
std::atomic<bool> g_bMeasuring{false};
std::atomic<size_t> g_iLargest{0};

void* Allocate(size_t iBytes) {
  if (g_bMeasuring.load(std::memory_order_relaxed)) {
    size_t iLargest = g_iLargest.load(std::memory_order_relaxed);
    while (iBytes > iLargest && !g_iLargest.compare_exchange_weak(iLargest, iBytes)) {
    }
  }
  if (void* p = malloc(iBytes > 0 ? iBytes : 1))
    return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t iBytes) {
  return Allocate(iBytes);
}
void* operator new[](size_t iBytes) {
  return Allocate(iBytes);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}

namespace {

// A store whose guide reply is made as it is handed over, 64 KB at a time, so that the test holds
// none of it: `channels` guide channels of 100 programmes each, all on 22 December 2026.
class GeneratedGuideStore : public PVRIptvData {
 public:
  explicit GeneratedGuideStore(int channels) : channels_(channels) {
    m_strServerUrl = testing_support::kScriptedServerUrl;
  }

  int StreamFileContents(CStdString&, ContentSink& sink) override {
    std::string piece = "<?xml version=\"1.0\"?>\n<programms>\n";
    size_t total = 0;
    char programme[256];
    for (int channel = 0; channel < channels_; channel++) {
      piece += "<channel id=\"c" + std::to_string(channel) + "\" name=\"Channel " +
               std::to_string(channel) + "\">\n";
      for (int i = 0; i < 100; i++) {
        snprintf(programme, sizeof(programme),
                 "<program start=\"22122026%02d%02d\" stop=\"22122026%02d%02d\" title=\"Show %d\" "
                 "category=\"News\"><description>Programme %d of channel %d, with a few words "
                 "about it</description></program>\n",
                 i / 5, i % 5 * 12, i / 5, i % 5 * 12 + 10, i, i, channel);
        piece += programme;
      }
      piece += "</channel>\n";
      if (piece.size() >= 65536) {
        total += Hand(piece, sink);
      }
    }
    piece += "</programms>\n";
    total += Hand(piece, sink);
    bytes = total;
    return static_cast<int>(total);
  }

  using PVRIptvData::m_vecEpgChannels;
  size_t bytes = 0;

 private:
  size_t Hand(std::string& piece, ContentSink& sink) {
    const size_t size = piece.size();
    sink.Append(piece.data(), size);
    piece.clear();
    return size;
  }

  const int channels_;
};

const char* const kLineUp = R"(<result><channels>
  <channel id="1" epg_id="n1" name="News One" group="0"/>
</channels></result>)";

// A guide with every construct the parser knows, before, between and inside its channels.
const std::string kEveryConstruct =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY x \">\">]>\n<!-- guide -->\n"
    "<programms kind=\"&#65;&amp;\">\n"
    "<channel id=\"n1\" name=\"News &#x4F;ne\"><!-- </channel> --><![CDATA[</channel>]]>"
    "<?pi </channel>?>"
    "<program start=\"221220261100\" stop=\"221220261200\" title='Morning &lt;1&gt;'>"
    "<description>First &amp; best</description><icon src=\"http://img/m.png\"/></program>"
    "<program start=\"221220261200\" stop=\"221220261300\" title=\"Noon\"/></channel>\n"
    "text &amp; more<note a=\"1\"/><!DOCTYPE q>"
    "<channel id=\"s1\"><program start=\"221220261100\" stop=\"221220261300\" "
    "category=\"Sport\">x<description>Live</description></program></channel>\n"
    "</programms>\n<!-- after -->\n";

// A store that read `earlier` first, streaming in pieces of `readSize` (or whole).
std::unique_ptr<ScriptedStore> StoreWithGuide(const std::string& earlier,
                                              ScriptedStore::DocumentParse parse, size_t readSize) {
  auto store = ScriptedStore::Create(kLineUp);
  store->guideParse = parse;
  store->readSize = readSize;
  store->reply("xbmc.pvr/epg", earlier);
  EXPECT_TRUE(store->LoadEPG(LocalTime(2026, 12, 22, 0, 0), LocalTime(2026, 12, 23, 0, 0)));
  return store;
}

TEST(GuideStreamTest, AReplyCutAnywhereIsReadAsTheWholeParseReadsIt) {
  TimeZone zone("UTC");
  BoundHost bound;
  const std::string earlier =
      "<programms><channel id=\"e\"><program start=\"221220260900\" stop=\"221220261000\" "
      "title=\"Earlier\"/></channel></programms>";
  const time_t start = LocalTime(2026, 12, 22, 0, 0), end = LocalTime(2026, 12, 23, 0, 0);
  using Parse = ScriptedStore::DocumentParse;
  for (size_t cut = 0; cut <= kEveryConstruct.size(); cut++) {
    const std::string document = kEveryConstruct.substr(0, cut);
    SCOPED_TRACE(document);
    auto whole = StoreWithGuide(earlier, Parse::Whole, 1024);
    whole->reply("xbmc.pvr/epg", document);
    const std::string expected =
        testing_support::GuideLoadOutcome(*whole, bound.host(), start, end);
    for (size_t readSize : {size_t{1}, size_t{3}, size_t{1023}}) {
      SCOPED_TRACE(readSize);
      auto streamed = StoreWithGuide(earlier, Parse::Streamed, readSize);
      streamed->reply("xbmc.pvr/epg", document);
      ASSERT_EQ(expected, testing_support::GuideLoadOutcome(*streamed, bound.host(), start, end));
      ASSERT_EQ(whole->m_bEpgLoaded, streamed->m_bEpgLoaded);
    }
  }
  // The whole document reads, and its last byte is what the cuts before it lacked.
  auto store = StoreWithGuide(kEveryConstruct, ScriptedStore::DocumentParse::Streamed, 1);
  ASSERT_EQ(2u, store->m_vecEpgChannels.size());
  EXPECT_EQ("News One", store->m_vecEpgChannels[0].strEpgName);
  EXPECT_EQ(2u, store->m_vecEpgChannels[0].entries.size());
}

TEST(GuideStreamTest, AFetchFailingAtTheVeryEndKeepsTheEarlierGuide) {
  TimeZone zone("UTC");
  BoundHost bound;
  auto store = StoreWithGuide(kEveryConstruct, ScriptedStore::DocumentParse::Streamed, 64);
  ASSERT_EQ(2u, store->m_vecEpgChannels.size());
  // A sound guide of another channel, every byte of which arrives before the fetch fails.
  store->reply("xbmc.pvr/epg",
               "<programms><channel id=\"other\"><program start=\"221220261100\" "
               "stop=\"221220261200\"/></channel></programms>");
  store->failAtEnd = true;
  store->m_bEpgLoaded = false;
  bound.host().clear();
  EXPECT_FALSE(store->LoadEPG(LocalTime(2026, 12, 22, 0, 0), LocalTime(2026, 12, 23, 0, 0)));
  EXPECT_TRUE(bound.host().logged("Unable to load EPG file", 3));
  EXPECT_FALSE(bound.host().logged("EPG Loaded.", -1));
  EXPECT_FALSE(store->m_bEpgLoaded) << "a failed fetch leaves the flag as it was";
  ASSERT_EQ(2u, store->m_vecEpgChannels.size());
  EXPECT_EQ("n1", store->m_vecEpgChannels[0].strEpgId);
  EXPECT_EQ(store->m_vecEpgChannels.data(), store->FindEpg("s1") - 1);
  EXPECT_EQ(nullptr, store->FindEpg("other"));
}

// The record list, read as it arrives, gives the records, answer and logs of the whole parse.
TEST(RecordsStreamTest, TheStreamedRecordListIsTheWholeParsesRecordList) {
  TimeZone zone("UTC");
  BoundHost bound;
  const std::string record =
      "<record id=\"r&#49;\" title=\"News &amp; more\" url=\"http://s/1.ts\" "
      "start=\"221220261100\" duration=\"3600\" channel_id=\"101\" status=\"Wait\"/>";
  const std::string list = "<?xml version=\"1.0\"?>\n<records>\n" + record + "\n<note/>text" +
                           record + "<record id=\"2\" status=\"Finished\"></record></records>\n";
  std::vector<std::string> documents = {list, "<records/>", "<other/>",
                                        "<records x=\"&#\">" + record,
                                        "<records>" + record + "<record id=\"&#xZZ;\"/></records>"};
  for (size_t cut = 0; cut < list.size(); cut += 7)
    documents.push_back(list.substr(0, cut));
  using Parse = ScriptedStore::DocumentParse;
  auto outcome = [&](const std::string& document, Parse parse, size_t readSize) {
    auto store = ScriptedStore::Create(kLineUp);
    store->recordsParse = parse;
    store->readSize = readSize;
    store->reply("xbmc.pvr/records", document);
    bound.host().clear();
    std::string text = store->LoadRecordings() ? "loaded\n" : "failed\n";
    for (const auto& line : bound.host().logs())
      text += std::to_string(static_cast<int>(line.level)) + " " + line.text + "\n";
    for (const PVRIptvRecording& kept : store->m_vecRecords)
      text += kept.strRecordingId + "|" + kept.strTitle + "|" + kept.strStreamUrl + "|" +
              std::to_string(kept.iRecordingTime) + "|" + std::to_string(kept.iDuration) + "|" +
              std::to_string(kept.iRecordState) + "\n";
    return text;
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string whole = outcome(document, Parse::Whole, 1024);
    for (size_t readSize : {size_t{1}, size_t{1023}})
      ASSERT_EQ(whole, outcome(document, Parse::Streamed, readSize)) << readSize;
  }
}

TEST(GuideStreamTest, TheLoadHoldsOneChannelAtATimeWhateverTheDocumentsSize) {
  TimeZone zone("UTC");
  BoundHost bound;
  // About 1 MB, 10 MB and 50 MB; a channel is about 17 KB.
  for (int channels : {60, 600, 3000}) {
    SCOPED_TRACE(channels);
    GeneratedGuideStore store(channels);
    // A window before every programme: the stored guide is its channels alone.
    const time_t start = LocalTime(2026, 12, 1, 0, 0);
    g_iLargest = 0;
    g_bMeasuring = true;
    const bool loaded = store.LoadEPG(start, start + 3600);
    g_bMeasuring = false;
    ASSERT_TRUE(loaded);
    ASSERT_EQ(static_cast<size_t>(channels), store.m_vecEpgChannels.size());
    EXPECT_GT(store.bytes, static_cast<size_t>(channels) * 16000);
    // The unfinished channel and a piece of the reply, with room to grow into; the list of guide
    // channels is the only thing that grows with the document, by a few hundred bytes a channel.
    EXPECT_LT(g_iLargest.load(), size_t{1} << 20) << "for a document of " << store.bytes;
  }
}

}  // namespace
