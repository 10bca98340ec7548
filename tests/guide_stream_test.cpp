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

  int StreamFileContents(CStdString&, const ContentSink& consume) override {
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
        total += Hand(piece, consume);
      }
    }
    piece += "</programms>\n";
    total += Hand(piece, consume);
    bytes = total;
    return static_cast<int>(total);
  }

  using PVRIptvData::m_vecEpgChannels;
  size_t bytes = 0;

 private:
  size_t Hand(std::string& piece, const ContentSink& consume) {
    const size_t size = piece.size();
    consume(piece.data(), size);
    piece.clear();
    return size;
  }

  const int channels_;
};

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
