// The add-on's requests as the media center's file layer makes them, against the stand-in server
// over real HTTP: every open asks for the range unless its options say seekable=0, the guide and
// the record list ask for gzip without a range and so arrive compressed, and however a transfer
// ends once its body has begun, the add-on reads a shorter document that ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "AddonHarness.h"
#include "HostRecords.h"
#include "TimeZone.h"

using standin::StandInServer;
using standin::TransferOutcome;
using standin::TransferRecord;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

// The stand-in server on a copy of the sample, with its request log kept.
class LoggedServer {
 public:
  LoggedServer() {
    StandInServer::copySample(StandInServer::bundledSample(), data_.path());
    server_.setRequestLogger([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
    server_.start();
  }
  StandInServer& server() { return server_; }
  std::string baseUrl() const { return server_.baseUrl(); }

  // The log line of each request received so far. The server logs a request once its reply is
  // written, which may be just after the client has read it, so this waits for the lines of the
  // requests received (a few seconds at most).
  std::vector<std::string> lines() {
    const size_t received = server_.requests().size();
    for (int wait = 0; wait < 500; ++wait) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.size() >= received) {
          return lines_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  standin::test::ScratchDirectory data_{"quellvar-standin"};
  // Before the server, whose threads log into them until it has stopped.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  StandInServer server_{data_.path()};
};

std::string PathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

PVR_TIMER NewTimer(int channel, time_t start, const char* title) {
  PVR_TIMER timer;
  memset(&timer, 0, sizeof(timer));
  timer.iClientChannelUid = channel;
  timer.startTime = start;
  timer.endTime = start + 1800;
  timer.state = PVR_TIMER_STATE_SCHEDULED;
  strncpy(timer.strTitle, title, sizeof(timer.strTitle) - 1);
  return timer;
}

// The guide tags the add-on hands over for channel 101 in the window from `start` for four days.
size_t GuideTags(AddonHarness& harness, time_t start) {
  harness.host().clear();
  ADDON_HANDLE_STRUCT handle{};
  EXPECT_EQ(PVR_ERROR_NO_ERROR,
            harness.pvr().GetEPGForChannel(&handle, HostChannel(101), start, start + 4 * 86400));
  return harness.host().epgTags().size();
}

// The last transfer of `path` (an address's end) among `transfers`.
std::optional<TransferRecord> TransferOf(const std::vector<TransferRecord>& transfers,
                                         const std::string& path) {
  std::optional<TransferRecord> found;
  for (const TransferRecord& transfer : transfers) {
    if (transfer.url.size() >= path.size() &&
        transfer.url.compare(transfer.url.size() - path.size(), path.size(), path) == 0) {
      found = transfer;
    }
  }
  return found;
}

// What each request carries: the playlist and a timer command ask for the range, as every open
// of the host does; the guide and the record list ask for gzip and no range, and arrive
// compressed from a server that honours ranges.
TEST(HostRequestsTest, TheRangeIsAskedUnlessNotSeekableAndTheCompressedDocumentsArriveGzip) {
  LoggedServer logged;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(logged.baseUrl()));
  const std::optional<TransferRecord> playlist =
      TransferOf(harness.host().transfers(), "xbmc.pvr/playlist");
  ASSERT_TRUE(playlist.has_value());
  EXPECT_EQ(TransferOutcome::Answered, playlist->outcome);
  EXPECT_EQ(206, playlist->status);
  EXPECT_TRUE(playlist->ranged);
  const time_t now = time(nullptr);
  GuideTags(harness, now - 86400);
  ASSERT_EQ(PVR_ERROR_NO_ERROR, harness.pvr().GetTimers(nullptr));
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            harness.pvr().AddTimer(
                NewTimer(101, testing_support::TomorrowAt(12, 0), "Asked with a range")));

  const struct {
    const char* path;
    const char* range;
    const char* acceptEncoding;
    const char* answer;  // the log line's status, bytes as sent and encoding, after the target
  } expected[] = {{"/xbmc.pvr/playlist", "bytes=0-", "", "206 * plain range bytes=0-"},
                  {"/xbmc.pvr/epg", "", "gzip", "200 * gzip"},
                  {"/xbmc.pvr/records", "", "gzip", "200 * gzip"},
                  {"/records/add", "bytes=0-", "", "206 * plain range bytes=0-"}};
  const std::vector<StandInServer::ReceivedRequest> requests = logged.server().receivedRequests();
  const std::vector<std::string> lines = logged.lines();
  ASSERT_EQ(requests.size(), lines.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    size_t seen = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      if (PathOf(requests[i].target) != e.path) {
        continue;
      }
      ++seen;
      EXPECT_EQ(e.range, requests[i].range);
      EXPECT_EQ(e.acceptEncoding, requests[i].acceptEncoding);
      // "GET TARGET STATUS N bytes ENCODING[ range RANGE]", N left out.
      const std::string line = lines[i];
      const std::string answer = e.answer;
      const size_t star = answer.find('*');
      const std::string afterTarget = line.substr(line.find(' ', 4) + 1);
      EXPECT_EQ(afterTarget.rfind(answer.substr(0, star), 0), 0u) << line;
      EXPECT_EQ(afterTarget.substr(afterTarget.find(" bytes ") + 7), answer.substr(star + 2))
          << line;
    }
    EXPECT_GT(seen, 0u);
  }
  const std::optional<TransferRecord> recordList =
      TransferOf(harness.host().transfers(), "xbmc.pvr/records");
  ASSERT_TRUE(recordList.has_value());
  EXPECT_EQ(TransferOutcome::Answered, recordList->outcome);
  EXPECT_EQ(200, recordList->status);
  EXPECT_FALSE(recordList->ranged);
}

enum class Document { Playlist, Guide, RecordList };

// Each fault of the server as the media center's file layer meets it: the add-on reads what
// arrived as a document that ends, and fails as its failure rules say for a document that is
// not well-formed; an earlier guide stays. The host knows what became of the transfer. A server
// that refuses the range is asked again without it, and the add-on never notices.
TEST(HostRequestsTest, FaultsReadAsShorterDocumentsAndAnEarlierGuideStays) {
  const struct Case {
    const char* name;
    Document document;
    std::function<void(StandInServer&)> fault;
    TransferOutcome outcome;
    bool retried;
    const char* logged;  // the start of the add-on's first error line; empty: none
  } cases[] = {
      {"cut playlist", Document::Playlist, [](StandInServer& s) { s.setCloseMidBody(true); },
       TransferOutcome::Cut, false, "Unable parse channels XML: "},
      {"cut guide", Document::Guide, [](StandInServer& s) { s.setCloseMidBody(true); },
       TransferOutcome::Cut, false, "Unable parse EPG XML: "},
      {"cut record list", Document::RecordList, [](StandInServer& s) { s.setCloseMidBody(true); },
       TransferOutcome::Cut, false, "Unable parse records XML: "},
      {"guide stalled for 11 s", Document::Guide,
       [](StandInServer& s) { s.setStallMidBody(std::chrono::seconds(11)); },
       TransferOutcome::Stalled, false, "Unable parse EPG XML: "},
      {"guide of bad gzip", Document::Guide, [](StandInServer& s) { s.setUndecodableGzip(true); },
       TransferOutcome::Undecodable, false, "Unable parse EPG XML: "},
      {"playlist's range refused", Document::Playlist,
       [](StandInServer& s) { s.setRangeRefusal(true); }, TransferOutcome::Answered, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedServer logged;
    AddonHarness harness;
    StandInServer& server = logged.server();
    const time_t now = time(nullptr);
    const char* path = c.document == Document::Playlist ? "xbmc.pvr/playlist"
                       : c.document == Document::Guide  ? "xbmc.pvr/epg"
                                                        : "xbmc.pvr/records";
    size_t earlierTags = 0;
    // What reached the host while the fault was on.
    std::vector<standin::LogLine> logs;
    std::vector<TransferRecord> transfers;
    if (c.document == Document::Playlist) {
      c.fault(server);
      ASSERT_EQ(ADDON_STATUS_OK, harness.create(logged.baseUrl()));
      EXPECT_EQ(c.logged[0] == '\0' ? 12 : 0, harness.pvr().GetChannelsAmount());
    } else {
      ASSERT_EQ(ADDON_STATUS_OK, harness.create(logged.baseUrl()));
      earlierTags = GuideTags(harness, now - 86400);
      ASSERT_GT(earlierTags, 0u);
      harness.host().clear();
      c.fault(server);
      if (c.document == Document::Guide) {
        // A window that ends later than the one the add-on holds makes it load the guide again;
        // the earlier guide still serves it, and serves the earlier window as before.
        EXPECT_GT(GuideTags(harness, now - 86400 + 3600), 0u);
        logs = harness.host().logs();
        transfers = harness.host().transfers();
        EXPECT_EQ(earlierTags, GuideTags(harness, now - 86400));
      } else {
        EXPECT_EQ(PVR_ERROR_SERVER_ERROR, harness.pvr().GetTimers(nullptr));
        EXPECT_TRUE(harness.host().timers().empty());
      }
    }
    if (c.document != Document::Guide) {
      logs = harness.host().logs();
      transfers = harness.host().transfers();
    }
    std::string firstError;
    for (const standin::LogLine& line : logs) {
      if (!line.fromHost && line.level == standin::LogLevel::Error && firstError.empty()) {
        firstError = line.text;
      }
    }
    EXPECT_EQ(0u, firstError.rfind(c.logged, 0)) << firstError;
    if (c.logged[0] == '\0') {
      EXPECT_EQ("", firstError);
    }
    const std::optional<TransferRecord> transfer = TransferOf(transfers, path);
    ASSERT_TRUE(transfer.has_value());
    EXPECT_EQ(c.outcome, transfer->outcome);
    EXPECT_EQ(c.retried, transfer->retried);
    if (c.outcome != TransferOutcome::Answered) {
      EXPECT_GT(transfer->bytes, 0) << "a part of the body reached the add-on";
      EXPECT_FALSE(transfer->error.empty());
    }
    server.clearFaults();
    EXPECT_EQ(0, harness.host().openFiles());
  }
}

}  // namespace
