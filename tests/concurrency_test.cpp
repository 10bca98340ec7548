// Several host threads asking at once, as the media center does. Built with ThreadSanitizer these
// tests also show that the store's lists are never read while another thread refills them.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "AddonHarness.h"
#include "HostRecords.h"
#include "TimeZone.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;
using testing_support::HostChannel;

namespace {

TEST(ConcurrencyTest, GuideRequestsForDifferentChannelsAndWindowsAtOnce) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  const PVRClient& pvr = harness.pvr();
  const time_t now = time(nullptr);
  const int kThreads = 6, kRounds = 8;
  std::vector<ADDON_HANDLE_STRUCT> handles(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; round++) {
        // Windows that grow and shift, so loads and walks interleave.
        time_t start = now - 3600 * (t % 3) + 600 * round;
        time_t end = start + 3600 * (2 + round % 3);
        if (pvr.GetEPGForChannel(&handles[t], HostChannel(101 + (t + round) % 12), start, end) !=
            PVR_ERROR_NO_ERROR)
          failures++;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(0, failures.load());
  // Every request was served: each thread's handle received tags.
  auto tags = harness.host().epgTags();
  for (int t = 0; t < kThreads; t++) {
    EXPECT_TRUE(std::any_of(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) { return tag.handle == &handles[t]; }))
        << "thread " << t;
  }
  for (const auto& tag : tags) {
    EXPECT_FALSE(tag.title.empty());
    EXPECT_LT(tag.startTime, tag.endTime);
  }
}

TEST(ConcurrencyTest, TimersAddedListedAndDeletedAtOnce) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  const PVRClient& pvr = harness.pvr();
  ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr.GetTimers(nullptr));
  const size_t initialTimers = harness.host().timers().size();

  const int kThreads = 4, kTimersEach = 3;
  // Noon tomorrow and the hours after: never an hour that the clocks repeat.
  const time_t tomorrow = testing_support::TomorrowAt(12, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      ADDON_HANDLE_STRUCT handle{};
      for (int k = 0; k < kTimersEach; k++) {
        PVR_TIMER timer;
        memset(&timer, 0, sizeof(timer));
        timer.iClientChannelUid = 101 + t;
        timer.startTime = tomorrow + 3600 * k;
        timer.endTime = timer.startTime + 1800;
        snprintf(timer.strTitle, sizeof(timer.strTitle), "thread %d timer %d", t, k);
        if (pvr.AddTimer(timer) != PVR_ERROR_NO_ERROR)
          failures++;
        if (pvr.GetTimers(&handle) != PVR_ERROR_NO_ERROR)
          failures++;
        pvr.GetTimersAmount();
      }
      // Each thread deletes its first timer again, found by its title in its own listing.
      auto timers = harness.host().timers();
      for (const auto& transfer : timers) {
        char title[64];
        snprintf(title, sizeof(title), "thread %d timer 0", t);
        if (transfer.handle == &handle && std::string(transfer.record.strTitle) == title) {
          if (pvr.DeleteTimer(transfer.record, false) != PVR_ERROR_NO_ERROR)
            failures++;
          break;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(0, failures.load());

  harness.host().clear();
  ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr.GetTimers(nullptr));
  auto timers = harness.host().timers();
  EXPECT_EQ(initialTimers + kThreads * (kTimersEach - 1), timers.size());
  for (int t = 0; t < kThreads; t++) {
    for (int k = 0; k < kTimersEach; k++) {
      char title[64];
      snprintf(title, sizeof(title), "thread %d timer %d", t, k);
      bool listed = std::any_of(timers.begin(), timers.end(), [&](const auto& transfer) {
        return std::string(transfer.record.strTitle) == title;
      });
      EXPECT_EQ(k != 0, listed) << title;
    }
  }
}

// A server on loopback for one channel, its guide and its record list, of which one document is
// held back: a request for it waits until the test releases it (or, should the test never get
// that far, a while), so that its load stays in progress on one host thread meanwhile.
class HeldDocumentServer {
 public:
  explicit HeldDocumentServer(const std::string& held) : held_("/xbmc.pvr/" + held) {
    const time_t now = time(nullptr);
    auto stamp = [](time_t when) {
      struct tm local;
      localtime_r(&when, &local);
      char text[16];
      strftime(text, sizeof(text), "%d%m%Y%H%M", &local);
      return std::string(text);
    };
    documents_["/xbmc.pvr/playlist"] =
        "<result><channels><channel id=\"1\" epg_id=\"n1\" name=\"News One\" group=\"0\"/>"
        "</channels></result>";
    documents_["/xbmc.pvr/epg"] = "<programms><channel id=\"n1\"><program start=\"" +
                                  stamp(now - 1800) + "\" stop=\"" + stamp(now + 1800) +
                                  "\" title=\"Now\"/></channel></programms>";
    documents_["/xbmc.pvr/records"] =
        "<records><record id=\"t1\" title=\"Later\" start=\"" + stamp(now + 86400) +
        "\" duration=\"600\" channel_id=\"1\" status=\"Wait\"/><record id=\"r1\" title=\"Done\" "
        "start=\"" +
        stamp(now - 86400) + "\" duration=\"600\" channel_id=\"1\" status=\"Finished\"/></records>";
    for (const auto& [path, body] : documents_) {
      server_.Get(path, [this, path = path, body = body](const httplib::Request&,
                                                         httplib::Response& response) {
        if (path == held_) {
          std::unique_lock<std::mutex> lock(mutex_);
          waiting_ = true;
          changed_.notify_all();
          changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
          answeredHeld_ = true;
        }
        response.set_content(body, "text/xml");
      });
    }
    // Bound and listening from here on: connections wait for the accepting thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HeldDocumentServer() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Waits until a request for the held document has arrived; false if none comes.
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return waiting_; });
  }
  // True while the held request has not been answered.
  bool stillHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !answeredHeld_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::string held_;
  std::map<std::string, std::string> documents_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false, released_ = false, answeredHeld_ = false;
};

TEST(ConcurrencyTest, ALoadInProgressHoldsBackNoRequestForTheOtherLists) {
  using Request = std::function<bool(const PVRClient&, ADDON_HANDLE)>;
  const Request guide = [](const PVRClient& pvr, ADDON_HANDLE handle) {
    const time_t now = time(nullptr);
    return pvr.GetEPGForChannel(handle, HostChannel(1), now - 3600, now + 3600) ==
           PVR_ERROR_NO_ERROR;
  };
  const Request timers = [](const PVRClient& pvr, ADDON_HANDLE handle) {
    return pvr.GetTimers(handle) == PVR_ERROR_NO_ERROR;
  };
  const Request recordings = [](const PVRClient& pvr, ADDON_HANDLE handle) {
    return pvr.GetRecordings(handle) == PVR_ERROR_NO_ERROR;
  };
  const Request channels = [](const PVRClient& pvr, ADDON_HANDLE handle) {
    return pvr.GetChannels(handle, false) == PVR_ERROR_NO_ERROR;
  };
  struct Case {
    const char* held;  // the document whose load stays in progress
    const Request& loading;
    const char* other;
    const Request& request;
  } cases[] = {
      {"epg", guide, "timers", timers},          {"epg", guide, "recordings", recordings},
      {"epg", guide, "channels", channels},      {"records", timers, "guide", guide},
      {"records", timers, "channels", channels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " loading, " + c.other + " asked");
    HeldDocumentServer server(c.held);
    AddonHarness harness;
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    const PVRClient& pvr = harness.pvr();
    ADDON_HANDLE_STRUCT loadingHandle{}, otherHandle{};
    bool loaded = false;
    std::thread loading([&] { loaded = c.loading(pvr, &loadingHandle); });
    ASSERT_TRUE(server.waitUntilHeld());

    EXPECT_TRUE(c.request(pvr, &otherHandle));
    EXPECT_TRUE(server.stillHeld()) << "the request waited for the load on the other thread";
    server.release();
    loading.join();
    EXPECT_TRUE(loaded);

    // Both requests handed the host what they were asked for.
    size_t loadingTransfers = 0, otherTransfers = 0;
    auto count = [&](const void* handle) {
      loadingTransfers += handle == &loadingHandle;
      otherTransfers += handle == &otherHandle;
    };
    for (const auto& tag : harness.host().epgTags())
      count(tag.handle);
    for (const auto& timer : harness.host().timers())
      count(timer.handle);
    for (const auto& recording : harness.host().recordings())
      count(recording.handle);
    for (const auto& channel : harness.host().channels())
      count(channel.handle);
    EXPECT_EQ(1u, loadingTransfers);
    EXPECT_EQ(1u, otherTransfers);
  }
}

// OpenLiveStream and SwitchChannel on two host threads at once, each also asking for the current
// channel and closing: every open succeeds and the current channel is always one of those opened.
// Built with ThreadSanitizer this shows that the live-stream state is never written by both.
TEST(ConcurrencyTest, LiveStreamOpenedAndSwitchedAtOnce) {
  SampleServer server;
  AddonHarness harness;
  ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
  const PVRClient& pvr = harness.pvr();
  std::atomic<int> failures{0}, unknownCurrent{0};
  auto watch = [&](bool bSwitch, unsigned int firstChannel) {
    for (int i = 0; i < 200; i++) {
      const PVR_CHANNEL channel = HostChannel(firstChannel + i % 6);
      if (!(bSwitch ? pvr.SwitchChannel(channel) : pvr.OpenLiveStream(channel)))
        failures++;
      const int current = pvr.GetCurrentClientChannel();
      if (current < 101 || current > 112)
        unknownCurrent++;
      pvr.CloseLiveStream();
    }
  };
  std::thread opening(watch, false, 101), switching(watch, true, 107);
  opening.join();
  switching.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, unknownCurrent.load());
}

// Waits until the server has received a request for `path`; false when none came within ten
// seconds.
bool AwaitRequest(SampleServer& server, const std::string& path) {
  for (int i = 0; i < 10000; i++) {
    auto requests = server.server().requests();
    if (std::find(requests.begin(), requests.end(), path) != requests.end())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// ADDON_Destroy on one host thread while a guide or timer request fetches on another: destruction
// waits for the request, which completes with all its transfers, and a request after destruction
// answers the no-store default.
TEST(ConcurrencyTest, DestroyWaitsForTheRequestsUnderWay) {
  struct Case {
    const char* name;
    const char* document;
    std::function<int(const PVRClient&, ADDON_HANDLE)> request;
    std::function<size_t(standin::HostServices&)> delivered;
  } cases[] = {
      {"guide", "/xbmc.pvr/epg",
       [](const PVRClient& pvr, ADDON_HANDLE handle) {
         const time_t now = time(nullptr);
         return int(pvr.GetEPGForChannel(handle, HostChannel(101), now, now + 3 * 3600));
       },
       [](standin::HostServices& host) { return host.epgTags().size(); }},
      {"timers", "/xbmc.pvr/records",
       [](const PVRClient& pvr, ADDON_HANDLE handle) { return int(pvr.GetTimers(handle)); },
       [](standin::HostServices& host) { return host.timers().size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleServer server;
    AddonHarness harness;
    ASSERT_EQ(ADDON_STATUS_OK, harness.create(server.baseUrl()));
    server.server().clearRequests();
    // A slow server keeps the request's fetch under way while destruction begins.
    server.server().setResponseDelay(std::chrono::milliseconds(300));
    ADDON_HANDLE_STRUCT handle{};
    int result = PVR_ERROR_UNKNOWN;
    std::thread request([&] { result = c.request(harness.pvr(), &handle); });
    const bool reached = AwaitRequest(server, c.document);
    harness.destroy();
    const size_t deliveredBeforeDestroyReturned = c.delivered(harness.host());
    request.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(PVR_ERROR_NO_ERROR, result);
    EXPECT_GT(deliveredBeforeDestroyReturned, 0u);
    EXPECT_EQ(deliveredBeforeDestroyReturned, c.delivered(harness.host()));
    EXPECT_EQ(ADDON_STATUS_UNKNOWN, harness.addon().status());
    EXPECT_EQ(PVR_ERROR_SERVER_ERROR, c.request(harness.pvr(), &handle));
    EXPECT_EQ(0, harness.host().liveRegistrations());
  }
}

}  // namespace
