// The store's utilities: marker values, channel ids, channel lookup, gzip, the cached fetch and the
// channel refresh request.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/time.h>

#include "SampleServer.h"
#include "StoreHarness.h"
#include "client.h"

using standin::test::SampleServer;
using standin::test::ScratchDirectory;
using testing_support::BoundHost;
using testing_support::ScriptedStore;
using Trigger = standin::Trigger;

namespace {

std::string Gzip(const std::string& text) {
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(Z_OK, deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY));
  // deflateBound gives the largest size this input can need, so a single deflate call with
  // Z_FINISH reaches the end of the stream. The buffer is cut to the bytes really written
  // afterwards.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The store is declared after the bindings and so is destroyed before them. The three channels
// differ on purpose: one has a guide id, one has an underscore in its name and no guide id, and
// one has an empty name.
class UtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = ScriptedStore::Create(R"(<result><channels>
      <channel id="1" epg_id="g1" name="News One" group="0"/>
      <channel id="2" name="News_Two" group="0"/>
      <channel id="3" name="" group="0"/>
    </channels></result>)");
  }
  BoundHost bound;
  std::unique_ptr<ScriptedStore> store;
};

// A value that opens with a quote runs to the next quote or the end of the line, any other to the
// next space or the end. The marker's case matters, and a missing marker gives the same empty text
// as an empty value.
TEST_F(UtilitiesTest, AMarkersValueRunsToItsQuoteOrSpaceAndTheFirstMarkerCounts) {
  struct Case {
    const char* line;
    const char* marker;
    const char* value;
  } cases[] = {
      {"#EXTINF:-1 tvg-name=\"News One\" tvg-id=n1", "tvg-name=", "News One"},
      {"#EXTINF:-1 tvg-id=n1 group=x", "tvg-id=", "n1"},
      {"#EXTINF:-1 tvg-id=n1", "tvg-id=", "n1"},
      {"tvg-name=\"open quote and more", "tvg-name=", "open quote and more"},
      {"ends with marker tvg-id=", "tvg-id=", ""},
      {"no marker here", "tvg-id=", ""},
      {"TVG-ID=upper", "tvg-id=", ""},
      {"a=1 a=2", "a=", "1"},
      {"a=\"\" rest", "a=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    EXPECT_EQ(c.value, store->ReadMarkerValue(line, c.marker));
    EXPECT_EQ(c.line, line) << "the line is not changed";
  }
}

TEST_F(UtilitiesTest, AChannelIdIsTheHashOfBothTextsJoinedWithoutItsSign) {
  // A text whose hash is 2^31, the most negative 32-bit value once wrapped: 2^31 written in
  // bijective base 33 (digits 1 to 33, so no byte is zero).
  std::string wrapsToMin;
  for (unsigned long long rest = 2147483648ull; rest > 0;) {
    // A remainder of 0 is written as digit 33 with one less carried on. For 66 the loop takes 33,
    // then puts 1 in front of it, and 1 * 33 + 33 is 66 again.
    unsigned long long digit = rest % 33 == 0 ? 33 : rest % 33;
    wrapsToMin.insert(wrapsToMin.begin(), static_cast<char>(digit));
    rest = (rest - digit) / 33;
  }
  // The hash starts at 0 and becomes h * 33 + byte for each byte. For "abc" that is 97, then 97 *
  // 33 + 98 = 3299, then 3299 * 33 + 99 = 108966, wherever the text is split between the two
  // arguments.
  struct Case {
    const char* first;
    std::string second;
    int id;
  } cases[] = {
      {"ab", "c", 108966},
      {"a", "bc", 108966},
      {"", "abc", 108966},
      {"", "", 0},
      {"a", "", 97},
      // A byte of 128 or more counts as negative: h = -48, answered as 48.
      {"\xd0", "", 48},
      {"a", "\xff", 97 * 33 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.second);
    EXPECT_EQ(c.id, store->GetChannelId(c.first, c.second.c_str()));
  }
  // Repeats the hash in unsigned arithmetic, where wrapping is well defined, to prove the fixture
  // before the store is asked.
  int32_t check = 0;
  for (char c : wrapsToMin)
    check = static_cast<int32_t>(static_cast<uint32_t>(check) * 33u + static_cast<uint32_t>(c));
  ASSERT_EQ(INT_MIN, check) << "the fixture text hashes to the most negative value";
  // The most negative int has no positive counterpart, so this id keeps its sign; callers cannot
  // count on ids being non-negative.
  EXPECT_EQ(INT_MIN, store->GetChannelId(wrapsToMin.c_str(), ""));
  EXPECT_GE(store->GetChannelId("a long channel name that wraps many times", "http://x/"), 0);
}

TEST_F(UtilitiesTest, AChannelIsFoundByGuideIdThenByNameOrGuideName) {
  auto& channels = store->m_vecChannels;
  ASSERT_EQ(3u, channels.size());
  EXPECT_EQ(&channels[0], store->FindChannel("g1", ""));
  EXPECT_EQ(&channels[0], store->FindChannel("", "News One")) << "by name";
  EXPECT_EQ(&channels[1], store->FindChannel("zz", "News Two")) << "by guide name, _ for spaces";
  // Names are compared with their case, so this finds nothing.
  EXPECT_EQ(nullptr, store->FindChannel("zz", "news one"));
  // An empty name takes part in no test: only a guide id finds a channel then, and every
  // channel here but the first has an empty guide id.
  EXPECT_EQ(&channels[1], store->FindChannel("", ""));
  // The third channel's empty name must not match the empty name asked for.
  EXPECT_EQ(nullptr, store->FindChannel("zz", ""));
}

TEST_F(UtilitiesTest, GzipInflateRoundTripsLargeCompressibleText) {
  std::string text;
  text.reserve(10 * 1024 * 1024);
  while (text.size() < 10 * 1024 * 1024)
    text += "<program title=\"Evening News\" start=\"221220262000\"/>\n";
  std::string compressed = Gzip(text);
  ASSERT_LT(compressed.size() * 100, text.size()) << "the fixture must grow the buffer often";
  // Starts filled, so that output appended to old content would fail the size check.
  std::string out = "previous";
  EXPECT_TRUE(store->GzipInflate(compressed, out));
  EXPECT_EQ(text.size(), out.size());
  // Compared as a plain truth value, so a mismatch does not print two texts of 10 MiB each.
  EXPECT_TRUE(out == text);
}

TEST_F(UtilitiesTest, GzipInflateRefusesBrokenInput) {
  std::string compressed = Gzip(std::string(5000, 'x') + "tail");
  std::string corrupted = compressed;
  corrupted[compressed.size() / 2] ^= 0x55;
  // A gzip stream ends with 8 bytes, four of CRC-32 and then four of length, so the sixth byte
  // from the end belongs to the CRC.
  corrupted[compressed.size() - 6] ^= 0x55;  // inside the checksum
  // Empty input counts as success with empty output. The truncated case loses the whole 8-byte
  // trailer and the last 2 bytes of compressed data, so the stream never reaches its end.
  struct Case {
    const char* name;
    std::string input;
    bool result;
  } cases[] = {
      {"empty input", "", true},
      {"truncated", compressed.substr(0, compressed.size() - 10), false},
      {"corrupted", corrupted, false},
      {"plain text", "this is not gzip data at all", false},
      {"one byte", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "previous";
    EXPECT_EQ(c.result, store->GzipInflate(c.input, out));
    // Holds for the failures too: neither the old content nor a partly inflated text is left
    // behind.
    EXPECT_EQ("", out);
  }
}

// An empty or null path asks the host for nothing. A real path triggers channels first and channel
// groups second, and the stored channels stay in place.
TEST_F(UtilitiesTest, ReaplyChannelsLogosAsksForAChannelRefresh) {
  store->ReaplyChannelsLogos("");
  store->ReaplyChannelsLogos(nullptr);
  EXPECT_TRUE(bound.host().triggers().empty());
  store->ReaplyChannelsLogos("/new/logos");
  EXPECT_EQ((std::vector<Trigger>{Trigger::Channels, Trigger::ChannelGroups}),
            bound.host().triggers());
  EXPECT_EQ(3u, store->m_vecChannels.size());
}

// The cached fetch through the stand-in host's real file operations: the source is a local file
// whose modification time the test sets, so each case is exact.
class CachedFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The add-on's own fetch: through the host's file access.
    store = std::make_unique<PVRIptvData>();
    source = sourceDir.file("guide.xml");
    // The tests hand the store only the bare name; this is the full path where its cache file is
    // expected.
    cache = GetUserFilePath("guide.cache");
  }

  // The temporary stream closes the file at the end of its statement. The times have to be set
  // after that, since writing would move the modification time to the present.
  static void Write(const std::string& path, const std::string& text, time_t modified) {
    std::ofstream(path, std::ios::binary) << text;
    struct timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), times));
  }

  // A file that cannot be opened reads as empty text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  BoundHost bound;
  ScratchDirectory sourceDir;
  std::unique_ptr<PVRIptvData> store;
  std::string source, cache;
};

TEST_F(CachedFetchTest, WithoutTheCacheFlagNoCacheFileIsTouched) {
  Write(source, "fresh", 2000000000);
  std::string text;
  EXPECT_EQ(5, store->GetCachedFileContents("guide.cache", source, text, false));
  EXPECT_EQ("fresh", text);
  struct stat status;
  // stat must fail here: the fetch has not created the cache file.
  EXPECT_NE(0, stat(cache.c_str(), &status));
}

TEST_F(CachedFetchTest, OlderCacheIsRefreshedAndNewerCacheIsUsed) {
  Write(source, "fresh source", 1900000000);
  Write(cache, "old cache", 1800000000);
  std::string text;
  // The source is newer than the cache, so its 12 bytes are both returned and written over the
  // cache.
  EXPECT_EQ(12, store->GetCachedFileContents("guide.cache", source, text, true));
  EXPECT_EQ("fresh source", text);
  EXPECT_EQ("fresh source", Read(cache));

  // The refresh above gave the cache the present time, so an exact time is set again. The host's
  // record is then cleared to leave only the next call's fetches in it.
  Write(cache, "newer cache", 1950000000);
  bound.host().clear();
  EXPECT_EQ(11, store->GetCachedFileContents("guide.cache", source, text, true));
  EXPECT_EQ("newer cache", text);
  EXPECT_EQ((std::vector<std::string>{cache}), bound.host().fetches()) << "the source is not read";

  // The same modification time counts as fresh.
  Write(cache, "same age", 1900000000);
  EXPECT_EQ(8, store->GetCachedFileContents("guide.cache", source, text, true));
  EXPECT_EQ("same age", text);
}

// The source is newer but empty, so it is fetched and yields nothing. The answer is then 0 with
// empty text, not the older cached content, and the cache file is not overwritten.
TEST_F(CachedFetchTest, NothingFetchedLeavesTheCacheAlone) {
  Write(cache, "kept", 1800000000);
  Write(source, "", 1900000000);
  std::string text = "previous";
  EXPECT_EQ(0, store->GetCachedFileContents("guide.cache", source, text, true));
  EXPECT_EQ("", text);
  EXPECT_EQ("kept", Read(cache));

  EXPECT_EQ(0, store->GetCachedFileContents("guide.cache", sourceDir.file("missing"), text, true));
  EXPECT_EQ("kept", Read(cache));
  // A fetch that failed to open its source must not leave a host file handle behind.
  EXPECT_EQ(0, bound.host().openFiles());
}

TEST_F(CachedFetchTest, ServerDocumentsRefreshTheCacheUnlessTheReplyIsEmpty) {
  SampleServer server;
  const std::string url = server.baseUrl() + "xbmc.pvr/playlist";
  std::string text;
  // No cache file exists yet, so this first call has to create it.
  const int length = store->GetCachedFileContents("playlist.cache", url, text, true);
  ASSERT_GT(length, 0);
  const std::string cachePath = GetUserFilePath("playlist.cache");
  EXPECT_EQ(text, Read(cachePath));

  // The server gives no modification time, so an existing cache is fetched over again.
  Write(cachePath, "stale", 2000000000);
  // Forgets the first request, so the search below can only find one made by the second call.
  server.server().clearRequests();
  EXPECT_EQ(length, store->GetCachedFileContents("playlist.cache", url, text, true));
  EXPECT_EQ(text, Read(cachePath));
  auto requests = server.server().requests();
  EXPECT_NE(requests.end(), std::find(requests.begin(), requests.end(), "/xbmc.pvr/playlist"));

  // An empty reply is no content: the cache keeps what it had.
  server.server().setEmptyBody(true);
  EXPECT_EQ(0, store->GetCachedFileContents("playlist.cache", url, text, true));
  EXPECT_EQ("", text);
  EXPECT_NE("", Read(cachePath));

  // Without the flag the cache is neither read nor written.
  server.server().clearFaults();
  Write(cachePath, "untouched", 2000000000);
  EXPECT_EQ(length, store->GetCachedFileContents("playlist.cache", url, text, false));
  EXPECT_EQ("untouched", Read(cachePath));
}

}  // namespace
