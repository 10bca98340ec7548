// The guide and the record list travel compressed: their fetches ask the host for gzip, the host
// decodes what the server compressed, and what the store makes of a compressed reply is what it
// makes of the plain one. A reply that claims gzip and does not decode is a failed fetch.

#include <gtest/gtest.h>

#include <ctime>

#include "HostRecords.h"
#include "SampleServer.h"
#include "StoreHarness.h"

using standin::test::SampleServer;
using testing_support::BoundHost;
using testing_support::HostTimer;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

const char* const kOption = "|Encoding=gzip&seekable=0";

const char* const kLineUp = R"(<result><categories><category id="1" name="News"/></categories>
<channels><channel id="7" epg_id="n1" name="News One" group="1"/></channels></result>)";

class CompressedFetchTest : public ::testing::Test {
 protected:
  TimeZone zone{"UTC"};
  BoundHost bound;
};

// Every document and command the store fetches, with a scripted server: the option follows the
// guide's and the record list's addresses, and nothing else carries one.
TEST_F(CompressedFetchTest, OnlyTheGuideAndTheRecordListAskForGzip) {
  auto store = ScriptedStore::Create(kLineUp);
  ASSERT_TRUE(store->playlistLoaded);
  store->reply("xbmc.pvr/epg", "<programms/>");
  store->reply("xbmc.pvr/records", "<records/>");
  store->reply("records/", "OK");
  ADDON_HANDLE_STRUCT handle{};
  PVR_TIMER timer = HostTimer("r1");
  timer.iClientChannelUid = 7;
  timer.startTime = 1800000000;
  timer.endTime = timer.startTime + 3600;
  store->LoadEPG(timer.startTime - 86400, timer.startTime + 86400);
  store->GetTimers(&handle);
  store->GetRecordings(&handle);
  store->AddTimer(timer);
  store->DeleteTimer(timer);
  store->UpdateTimer(timer);

  const std::string base = testing_support::kScriptedServerUrl;
  size_t guides = 0, recordLists = 0, others = 0;
  for (const std::string& url : store->fetched()) {
    SCOPED_TRACE(url);

    const size_t bar = url.find('|');
    const std::string address = url.substr(0, bar);
    if (address == base + "xbmc.pvr/epg" || address == base + "xbmc.pvr/records") {
      EXPECT_EQ(url.substr(bar == std::string::npos ? url.size() : bar), kOption);
      (address == base + "xbmc.pvr/epg" ? guides : recordLists)++;
    } else {
      EXPECT_EQ(bar, std::string::npos);
      others++;
    }
  }
  EXPECT_EQ(guides, 1u);
  EXPECT_GE(recordLists, 2u);
  // The playlist, the add command and the delete command.
  EXPECT_GE(others, 3u);
}

// `text` with each of its lines (its line end included) replaced by what `keep` makes of it.
template <typename Keep>
std::string LineByLine(const std::string& text, Keep keep) {
  std::string kept;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = std::min(text.find('\n', begin), text.size() - 1) + 1;
    kept += keep(text.substr(begin, end - begin));
    begin = end;
  }
  return kept;
}

// `outcome` without the host's own log lines: on a cut reply the host names the bytes it missed,
// which are compressed bytes or plain ones. The add-on's lines stay.
std::string WithoutHostLines(const std::string& outcome) {
  return LineByLine(outcome, [](const std::string& line) {
    return line.rfind("3 cannot fetch ", 0) == 0 ? std::string() : line;
  });
}

// The outcome of one guide load and one record-list load from `server`, through the host, as text:
// answers, the add-on's log lines, the stored guide and the record list.
std::string LoadsFrom(SampleServer& server, const std::string& playlist,
                      ScriptedStore::DocumentParse parse, size_t readSize,
                      standin::HostServices& host) {
  auto store = ScriptedStore::Create(playlist, server.baseUrl());
  store->hostFetch = true;
  store->readSize = readSize;
  store->guideParse = parse;
  store->recordsParse = parse;
  const time_t now = time(nullptr);
  std::string outcome = GuideLoadOutcome(*store, host, now - 86400, now + 3 * 86400);
  host.clear();
  outcome += store->LoadRecordings() ? "records loaded\n" : "records failed\n";
  for (const auto& line : host.logs())
    outcome += std::to_string(static_cast<int>(line.level)) + " " + line.text + "\n";
  for (const PVRIptvRecording& record : store->m_vecRecords)
    outcome += record.strRecordingId + " " + record.strTitle + " " +
               std::to_string(record.iRecordingTime) + "\n";
  return WithoutHostLines(outcome);
}

// `outcome` without the XML reader's words after each "XML: ": a connection closed half-way
// through the bytes as sent ends a compressed body at another place of the document than a plain
// one, and the host's file cache hands either over as a document that ends there.
std::string WithoutParserWords(const std::string& outcome) {
  return LineByLine(outcome, [](const std::string& line) {
    const size_t words = line.find("XML: ");
    return words == std::string::npos ? line : line.substr(0, words + 5) + "\n";
  });
}

// Compressed and plain replies, whole and cut (half a body, or a connection closed half-way
// through the bytes as sent), read whole or streamed, and handed to the store in the host's reads
// or a byte at a time: the guide, the logs and the record list are the same (for a connection
// closed half-way, but for the place the XML reader names).
TEST_F(CompressedFetchTest, CompressedAndPlainRepliesLoadTheSame) {
  SampleServer server;
  const std::string playlist = server.fetch("/xbmc.pvr/playlist");
  const struct {
    const char* name;
    void (*cut)(standin::StandInServer&);
  } cuts[] = {{"whole", [](standin::StandInServer&) {}},
              {"half a body", [](standin::StandInServer& s) { s.setTruncatedBody(true); }},
              {"closed half-way", [](standin::StandInServer& s) { s.setCloseMidBody(true); }}};
  for (const auto& cut : cuts) {
    for (auto parse :
         {ScriptedStore::DocumentParse::Streamed, ScriptedStore::DocumentParse::Whole}) {
      for (size_t readSize : {size_t{1024}, size_t{1}}) {
        SCOPED_TRACE(std::string(cut.name) + ", " +
                     (parse == ScriptedStore::DocumentParse::Streamed ? "streamed" : "whole") +
                     ", pieces of " + std::to_string(readSize));
        server.server().clearFaults();
        cut.cut(server.server());
        server.server().setCompression(true);
        const std::string compressed = LoadsFrom(server, playlist, parse, readSize, bound.host());
        server.server().setCompression(false);
        const std::string plain = LoadsFrom(server, playlist, parse, readSize, bound.host());
        if (std::string(cut.name) == "closed half-way") {
          EXPECT_EQ(WithoutParserWords(compressed), WithoutParserWords(plain));
        } else {
          EXPECT_EQ(compressed, plain);
        }
        // The whole replies load; the cut ones fail as they did before the server compressed.
        EXPECT_EQ(std::string(cut.name) == "whole", compressed.rfind("loaded\n", 0) == 0)
            << compressed.substr(0, 300);
      }
    }
  }
  server.server().clearFaults();
  server.server().setCompression(true);
  EXPECT_EQ(0, bound.host().openFiles());
}

// A reply that claims gzip and does not decode reads, through the host's file cache, as the part
// that decoded before the failure was found: a guide larger than the host holds at once ends
// early and fails as XML that is not well-formed does, and the guide loaded before it stays.
TEST_F(CompressedFetchTest, AnUndecodableReplyReadsAsAShorterDocumentThatKeepsTheEarlierGuide) {
  SampleServer server;
  for (auto parse : {ScriptedStore::DocumentParse::Streamed, ScriptedStore::DocumentParse::Whole}) {
    SCOPED_TRACE(parse == ScriptedStore::DocumentParse::Streamed ? "streamed" : "whole");
    server.server().clearFaults();
    auto store = ScriptedStore::Create(server.fetch("/xbmc.pvr/playlist"), server.baseUrl());
    store->hostFetch = true;
    store->guideParse = parse;
    store->recordsParse = parse;
    const time_t now = time(nullptr);
    ASSERT_TRUE(store->LoadEPG(now - 86400, now + 3 * 86400));
    const std::string earlier = testing_support::StoredGuideText(*store);
    ASSERT_FALSE(store->m_vecEpgChannels.empty());

    server.server().setUndecodableGzip(true);
    bound.host().clear();
    EXPECT_FALSE(store->LoadEPG(now - 86400 + 60, now + 3 * 86400 + 60));
    EXPECT_TRUE(bound.host().logged("Unable parse EPG XML: ", 3));
    EXPECT_FALSE(bound.host().logged("Unable to load EPG file", -1));
    EXPECT_EQ(earlier, testing_support::StoredGuideText(*store));

    // The short record list decodes whole before its check fails: the store loads it, and only
    // the host knows that the transfer failed.
    bound.host().clear();
    EXPECT_TRUE(store->LoadRecordings());
    EXPECT_FALSE(store->m_vecRecords.empty());
    EXPECT_FALSE(bound.host().logged("Unable", -1));
    const std::vector<standin::TransferRecord> transfers = bound.host().transfers();
    ASSERT_EQ(1u, transfers.size());
    EXPECT_EQ(standin::TransferOutcome::Undecodable, transfers[0].outcome);
  }
  EXPECT_EQ(0, bound.host().openFiles());
}

}  // namespace
