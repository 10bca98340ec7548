// A soak of the add-on as the media center drives it: several host threads ask for channels,
// groups, guides, recordings and timers, and add and delete timers, through the add-on's function
// table against the stand-in server over HTTP, while the server restarts and its fault switches
// change under them. The run is bounded by a fixed number of requests per server state, never by
// time. Every answer must be one that the server's states during the request allowed, and the
// record list must end as the commands said. Built with ThreadSanitizer it also shows that the
// requests never race.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "AddonHarness.h"
#include "HostRecords.h"
#include "PvrReports.h"
#include "TimeZone.h"
#include "standin/common/XmlFile.h"

using standin::test::SampleServer;
using testing_support::AddonHarness;
using testing_support::HostChannel;
using testing_support::PvrReports;

namespace {

// The states the server goes through, in this order; each lasts kRequestsPerState requests.
enum class ServerState {
  Normal,
  Delayed,
  ErrorStatus,
  EmptyBody,
  TruncatedBody,
  ClosedMidBody,
  Restarted
};
const ServerState kStates[] = {
    ServerState::Normal,        ServerState::ErrorStatus,   ServerState::Normal,
    ServerState::EmptyBody,     ServerState::Delayed,       ServerState::TruncatedBody,
    ServerState::Restarted,     ServerState::ClosedMidBody, ServerState::Normal,
    ServerState::ErrorStatus,   ServerState::Restarted,     ServerState::TruncatedBody,
    ServerState::EmptyBody,     ServerState::Restarted,     ServerState::Delayed,
    ServerState::ClosedMidBody, ServerState::Normal};
const int kStateCount = sizeof(kStates) / sizeof(kStates[0]);
const int kRequestsPerState = 16;
const int kThreads = 4;

// A fault switch that spoils every document and command reply.
bool Faulted(ServerState state) {
  return state != ServerState::Normal && state != ServerState::Delayed &&
         state != ServerState::Restarted;
}

// Sets `state` on the server. A change passes through a server without faults.
void Apply(SampleServer& server, ServerState state) {
  server.server().clearFaults();
  switch (state) {
    case ServerState::Normal:
      break;
    case ServerState::Delayed:
      server.server().setResponseDelay(std::chrono::milliseconds(40));
      break;
    case ServerState::ErrorStatus:
      server.server().setErrorStatus(503);
      break;
    case ServerState::EmptyBody:
      server.server().setEmptyBody(true);
      break;
    case ServerState::TruncatedBody:
      server.server().setTruncatedBody(true);
      break;
    case ServerState::ClosedMidBody:
      server.server().setCloseMidBody(true);
      break;
    case ServerState::Restarted:
      server.restart();
      break;
  }
}

// What a request may answer: a success (the server's data, whole), a failure, or either.
struct Allowance {
  bool success;
  bool failure;
};

// The server's step: 2k while state k is in force, 2k+1 while state k+1 is being set. `before`
// and `after` are the steps read right before and right after the request.
Allowance Allowed(int before, int after) {
  if (before == after && before % 2 == 0) {
    bool faulted = Faulted(kStates[before / 2]);
    return {!faulted, faulted};
  }
  // The request saw a change, and every change passes through a server without faults.
  Allowance allowance{true, false};
  for (int k = before / 2; k <= (after + 1) / 2 && k < kStateCount; k++) {
    // A restart refuses requests while it is under way, at step 2k-1.
    bool restarting = kStates[k] == ServerState::Restarted && before <= 2 * k - 1;
    if (Faulted(kStates[k]) || restarting)
      allowance.failure = true;
  }
  return allowance;
}

struct Tag {
  long long start, end;
  std::string title;
  bool operator==(const Tag& other) const {
    return start == other.start && end == other.end && title == other.title;
  }
};

struct Timer {
  std::string title, id;
  int channel, state;
  long long start, end;
  bool operator==(const Timer& other) const {
    return title == other.title && id == other.id && channel == other.channel &&
           state == other.state && start == other.start && end == other.end;
  }
};

// What the host received for one request, sorted by its handle as it arrives.
struct Received {
  ADDON_HANDLE_STRUCT handle{nullptr, this, 0};  // the host's handle, naming this record
  std::vector<unsigned int> channels;
  std::vector<std::string> groups;
  std::vector<Tag> tags;
  std::vector<Timer> timers;
  std::vector<std::string> recordings;  // title and time
  bool empty() const {
    return channels.empty() && groups.empty() && tags.empty() && timers.empty() &&
           recordings.empty();
  }
};

void Receive(int event, const void* handle, const void* record) {
  if (!handle)
    return;  // a trigger
  Received& to =
      *static_cast<Received*>(static_cast<const ADDON_HANDLE_STRUCT*>(handle)->dataAddress);
  switch (event) {
    case STANDIN_PVR_CHANNEL:
      to.channels.push_back(static_cast<const PVR_CHANNEL*>(record)->iUniqueId);
      break;
    case STANDIN_PVR_CHANNEL_GROUP:
      to.groups.push_back(static_cast<const PVR_CHANNEL_GROUP*>(record)->strGroupName);
      break;
    case STANDIN_PVR_EPG_TAG: {
      const EPG_TAG& tag = *static_cast<const EPG_TAG*>(record);
      to.tags.push_back({tag.startTime, tag.endTime, tag.strTitle ? tag.strTitle : "(null)"});
      break;
    }
    case STANDIN_PVR_TIMER: {
      const PVR_TIMER& timer = *static_cast<const PVR_TIMER*>(record);
      to.timers.push_back({timer.strTitle, timer.strDirectory, timer.iClientChannelUid, timer.state,
                           timer.startTime, timer.endTime});
      break;
    }
    case STANDIN_PVR_RECORDING: {
      const PVR_RECORDING& recording = *static_cast<const PVR_RECORDING*>(record);
      to.recordings.push_back(std::string(recording.strTitle) + " at " +
                              std::to_string(recording.recordingTime));
      break;
    }
  }
}

enum class Request { Channels, Groups, Guide, Recordings, Timers, Add, Delete };
// Each thread runs through this mix, starting at its own place in it.
const Request kMix[] = {Request::Add,        Request::Timers,   Request::Delete, Request::Guide,
                        Request::Recordings, Request::Channels, Request::Add,    Request::Guide,
                        Request::Timers,     Request::Groups,   Request::Delete, Request::Guide};

// One request as it was made and answered. Ticks order the requests of all threads: a request
// whose end tick is below another's start tick had been answered before the other was made.
struct Done {
  Request request;
  int stepBefore = 0, stepAfter = 0;
  long tickStart = 0, tickEnd = 0;
  int answer = 0;
  unsigned int channel = 0;  // Guide
  long long windowEnd = 0;   // Guide
  Timer timer;               // Add, Delete: the timer added or deleted
  Received received;
};

// The soak's steps, in the order the test takes them, and what they share.
class Soak {
 public:
  Soak() : pvr_(harness_.pvr()) {}

  // Creates the add-on and takes what the server holds before the soak, as the add-on delivers it
  // from a quiet server: the lists, and every channel's programmes from the soak's window start
  // on, a day of them.
  void TakeTheQuietServersLists() {
    // Short enough that a refused connection is over quickly, long enough for the delay.
    harness_.host().setTimeouts(2000, 5000);
    ASSERT_EQ(ADDON_STATUS_OK, harness_.create(server_.baseUrl()));
    reports_ = std::make_unique<PvrReports>(harness_.hostDir(), Receive);
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetChannels(&channels_.handle, false));
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetChannelGroups(&groups_.handle, false));
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetRecordings(&recordings_.handle));
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetTimers(&timers_.handle));
    ASSERT_EQ(12u, channels_.channels.size());
    ASSERT_FALSE(groups_.groups.empty());
    ASSERT_FALSE(recordings_.recordings.empty());
    ASSERT_FALSE(timers_.timers.empty());
    for (unsigned int channel : channels_.channels) {
      Received day;
      ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetEPGForChannel(&day.handle, HostChannel(channel),
                                                          windowStart_ - 60, tomorrow_));
      for (const Tag& tag : day.tags) {
        if (tag.end >= windowStart_)
          guide_[channel].push_back(tag);
      }
      ASSERT_FALSE(guide_[channel].empty()) << "channel " << channel;
    }
    // The guide stored for a short window that starts before the soak's: every window of the
    // soak starts later, so its first request loads the guide again, and each later one that ends
    // later than the stored window does too.
    Received shorter;
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetEPGForChannel(&shorter.handle, HostChannel(101),
                                                        windowStart_ - 30, windowStart_ + 3600));
  }

  // Host threads make requests while the server goes through its states; each state lasts until
  // the threads have made its share of requests in it. The soak ends on a quiet server.
  void RunThreadsThroughTheServerStates() {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([this, t] { MakeRequests(t); });
    for (int k = 1; k < kStateCount; k++) {
      AwaitRequests(k - 1);
      step_ = 2 * k - 1;
      Apply(server_, kStates[k]);
      step_ = 2 * k;
    }
    AwaitRequests(kStateCount - 1);
    stop_ = true;
    for (auto& thread : threads)
      thread.join();
    ASSERT_EQ(ServerState::Normal, kStates[kStateCount - 1]) << "the soak ends on a quiet server";
  }

  // Every answer, against what the server's states during its request allowed.
  void CheckEachAnswerAgainstTheStatesItSaw() {
    for (const auto& log : logs_) {
      for (const Done& done : log)
        ASSERT_NO_FATAL_FAILURE(CheckAnswer(done));
    }
  }

  // Every listing of timers, and a last one from the quiet server after every command, holds the
  // sample's timers as they were, and of the added ones each that was surely there, none that was
  // surely not, and never one twice.
  void CheckEveryTimerListing() {
    harness_.host().clear();
    last_.received.handle.dataAddress = &last_.received;
    last_.tickStart = last_.tickEnd = tick_++;
    ASSERT_EQ(PVR_ERROR_NO_ERROR, pvr_.GetTimers(&last_.received.handle));
    listings_.push_back(&last_);
    for (const Done* listing : listings_)
      CheckListing(*listing);
  }

  // The server's own record list says the same: every record it keeps that is no finished
  // recording is in the last listing, and nothing else is.
  void CheckTheServersRecordList() {
    standin::XmlFile saved(server_.dataDir() / "records.xml");
    std::multiset<std::string> savedTitles, listedTitles;
    for (const standin::XmlNode* node = saved.root("records").first_node("record"); node;
         node = node->next_sibling("record")) {
      if (standin::XmlFile::attribute(*node, "status") != "Finished")
        savedTitles.insert(saved.requiredAttribute(*node, "title"));
    }
    for (const Timer& listed : last_.received.timers)
      listedTitles.insert(listed.title);
    EXPECT_EQ(savedTitles, listedTitles);
  }

  // The commands were put to the test: some of each answered, some of each refused.
  void CheckSomeCommandsAnsweredAndSomeRefused() {
    auto answered = [](const std::map<std::string, const Done*>& commands, bool success) {
      return std::any_of(commands.begin(), commands.end(), [&](const auto& command) {
        return (command.second->answer == PVR_ERROR_NO_ERROR) == success;
      });
    };
    EXPECT_TRUE(answered(adds_, true) && answered(adds_, false));
    EXPECT_TRUE(answered(deletes_, true) && answered(deletes_, false));
  }

 private:
  // Thread `t`'s run through the mix of requests until the soak stops.
  void MakeRequests(int t) {
    std::deque<Done>& log = logs_[t];
    std::map<std::string, Timer> mine;  // added, not yet deleted, with its id once listed
    for (int n = 0; !stop_; n++) {
      log.emplace_back();
      Done& done = log.back();
      done.received.handle.dataAddress = &done.received;
      done.request = kMix[(n + 3 * t) % (sizeof(kMix) / sizeof(kMix[0]))];
      if (done.request == Request::Delete) {
        auto listed = std::find_if(mine.begin(), mine.end(),
                                   [](const auto& entry) { return !entry.second.id.empty(); });
        if (listed == mine.end()) {
          done.request = Request::Timers;  // nothing of its own to delete yet
        } else {
          done.timer = listed->second;
          mine.erase(listed);
        }
      }
      if (done.request == Request::Add) {
        // On the minute, tomorrow from noon to 20:00 (never an hour that the clocks repeat), at a
        // time of this thread's own.
        done.timer.title = "soak " + std::to_string(t) + "-" + std::to_string(n);
        done.timer.channel = 101 + (t + n) % 12;
        done.timer.start = timersFrom_ + 60 * ((n * kThreads + t) % (8 * 60));
        done.timer.end = done.timer.start + 1800;
        done.timer.state = PVR_TIMER_STATE_SCHEDULED;
      }
      if (done.request == Request::Guide) {
        done.channel = channels_.channels[(n + t) % channels_.channels.size()];
        // Each window ends later than the one before, so the guide is fetched again.
        done.windowEnd = windowStart_ + 2 * 3600 + 60 * guideRequests_++;
      }
      Make(done);

      if (done.request == Request::Add && done.answer == PVR_ERROR_NO_ERROR)
        mine[done.timer.title] = done.timer;
      if (done.request == Request::Timers && done.answer == PVR_ERROR_NO_ERROR) {
        for (const Timer& listed : done.received.timers) {
          auto own = mine.find(listed.title);
          if (own != mine.end())
            own->second.id = listed.id;
        }
      }
      if (done.stepBefore % 2 == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        requestsInState_[done.stepBefore / 2]++;
        progress_.notify_all();
      }
    }
  }

  // Makes the request `done` describes and notes its answer and the steps and ticks around it.
  void Make(Done& done) {
    PVR_TIMER timer;
    memset(&timer, 0, sizeof(timer));
    strncpy(timer.strTitle, done.timer.title.c_str(), sizeof(timer.strTitle) - 1);
    strncpy(timer.strDirectory, done.timer.id.c_str(), sizeof(timer.strDirectory) - 1);
    timer.iClientChannelUid = done.timer.channel;
    timer.startTime = done.timer.start;
    timer.endTime = done.timer.end;
    timer.state = done.timer.state;
    ADDON_HANDLE handle = &done.received.handle;

    done.stepBefore = step_;
    done.tickStart = tick_++;
    switch (done.request) {
      case Request::Channels:
        done.answer = pvr_.GetChannels(handle, false);
        break;
      case Request::Groups:
        done.answer = pvr_.GetChannelGroups(handle, false);
        break;
      case Request::Guide:
        done.answer =
            pvr_.GetEPGForChannel(handle, HostChannel(done.channel), windowStart_, done.windowEnd);
        break;
      case Request::Recordings:
        done.answer = pvr_.GetRecordings(handle);
        break;
      case Request::Timers:
        done.answer = pvr_.GetTimers(handle);
        break;
      case Request::Add:
        done.answer = pvr_.AddTimer(timer);
        break;
      case Request::Delete:
        done.answer = pvr_.DeleteTimer(timer, false);
        break;
    }
    done.tickEnd = tick_++;
    done.stepAfter = step_;
  }

  void AwaitRequests(int state) {
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] { return requestsInState_[state] >= kRequestsPerState; });
  }

  // One answer against what the server's states allowed; the commands and the timer listings
  // are kept for the later checks.
  void CheckAnswer(const Done& done) {
    Allowance allowed = Allowed(done.stepBefore, done.stepAfter);
    const char* names[] = {"channels", "groups", "guide", "recordings", "timers", "add", "delete"};
    SCOPED_TRACE(testing::Message() << names[static_cast<int>(done.request)] << " at steps "
                                    << done.stepBefore << "-" << done.stepAfter);
    bool succeeded = done.answer == PVR_ERROR_NO_ERROR;
    switch (done.request) {
      case Request::Channels:
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(channels_.channels, done.received.channels);
        break;
      case Request::Groups:
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(groups_.groups, done.received.groups);
        break;
      case Request::Guide: {
        // The stored guide is the one of the last load that succeeded, for a window of the
        // same start: always the channel's programmes from the start on, a first part of them.
        EXPECT_TRUE(succeeded);
        const std::vector<Tag>& programmes = guide_[done.channel];
        const std::vector<Tag>& tags = done.received.tags;
        size_t overlapping =
            std::count_if(programmes.begin(), programmes.end(),
                          [&](const Tag& tag) { return tag.start <= done.windowEnd; });
        ASSERT_LT(overlapping, programmes.size());
        EXPECT_LE(tags.size(), overlapping + 1) << "the first programme after the window ends it";
        EXPECT_TRUE(std::equal(tags.begin(), tags.end(), programmes.begin()))
            << "channel " << done.channel << ": " << tags.size() << " programmes";
        // A load for this window, or a stored guide that covers it, gives every programme
        // that overlaps it.
        if (!allowed.failure) {
          EXPECT_GE(tags.size(), overlapping) << "channel " << done.channel;
        }
        break;
      }
      case Request::Recordings:
      case Request::Timers:
        EXPECT_TRUE(succeeded ? allowed.success : allowed.failure) << "answer " << done.answer;
        if (!succeeded) {
          EXPECT_EQ(PVR_ERROR_SERVER_ERROR, done.answer);
          EXPECT_TRUE(done.received.empty());
        } else if (done.request == Request::Recordings) {
          EXPECT_EQ(recordings_.recordings, done.received.recordings);
        } else {
          listings_.push_back(&done);
        }
        break;
      case Request::Add:
      case Request::Delete:
        EXPECT_TRUE(succeeded ? allowed.success : allowed.failure) << "answer " << done.answer;
        (done.request == Request::Add ? adds_ : deletes_)[done.timer.title] = &done;
        break;
    }
  }

  void CheckListing(const Done& listing) {
    SCOPED_TRACE(testing::Message()
                 << "listing at ticks " << listing.tickStart << "-" << listing.tickEnd);
    std::set<std::string> titles;
    for (const Timer& listed : listing.received.timers) {
      EXPECT_TRUE(titles.insert(listed.title).second) << listed.title << " twice";
      auto add = adds_.find(listed.title);
      if (add == adds_.end()) {
        EXPECT_NE(timers_.timers.end(),
                  std::find(timers_.timers.begin(), timers_.timers.end(), listed))
            << listed.title;
        continue;
      }
      const Timer& added = add->second->timer;
      EXPECT_EQ(added.channel, listed.channel) << listed.title;
      EXPECT_EQ(added.start, listed.start) << listed.title;
      EXPECT_EQ(added.end, listed.end) << listed.title;
      EXPECT_EQ(PVR_TIMER_STATE_SCHEDULED, listed.state) << listed.title;
      EXPECT_LT(add->second->tickStart, listing.tickEnd) << listed.title << " before its add";
      auto removed = deletes_.find(listed.title);
      if (removed != deletes_.end() && removed->second->answer == PVR_ERROR_NO_ERROR) {
        EXPECT_GT(removed->second->tickEnd, listing.tickStart) << listed.title << " deleted";
      }
    }
    for (const Timer& sample : timers_.timers)
      EXPECT_EQ(1u, titles.count(sample.title)) << sample.title;
    for (const auto& [title, add] : adds_) {
      auto removed = deletes_.find(title);
      bool surelyThere =
          add->answer == PVR_ERROR_NO_ERROR && add->tickEnd < listing.tickStart &&
          (removed == deletes_.end() || removed->second->tickStart > listing.tickEnd);
      if (surelyThere) {
        EXPECT_EQ(1u, titles.count(title)) << title << " missing";
      }
    }
  }

  SampleServer server_;
  AddonHarness harness_;
  const PVRClient& pvr_;
  std::unique_ptr<PvrReports> reports_;

  // The soak's window starts on this minute and lasts a day; timers are added tomorrow.
  const time_t windowStart_ = time(nullptr) / 60 * 60;
  const time_t tomorrow_ = windowStart_ + 24 * 3600;
  const time_t timersFrom_ = testing_support::TomorrowAt(12, 0);
  Received channels_, groups_, recordings_, timers_;  // from the quiet server
  std::map<unsigned int, std::vector<Tag>> guide_;

  std::atomic<int> step_{0};
  std::atomic<long> tick_{0};
  std::atomic<int> guideRequests_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable progress_;
  std::vector<int> requestsInState_ = std::vector<int>(kStateCount);  // made while in force
  std::vector<std::deque<Done>> logs_ = std::vector<std::deque<Done>>(kThreads);

  std::map<std::string, const Done*> adds_, deletes_;
  std::vector<const Done*> listings_;
  Done last_;
};

TEST(ConcurrencyTest, SoakAgainstARestartingServerWhoseFaultsChange) {
  Soak soak;
  ASSERT_NO_FATAL_FAILURE(soak.TakeTheQuietServersLists());
  ASSERT_NO_FATAL_FAILURE(soak.RunThreadsThroughTheServerStates());
  ASSERT_NO_FATAL_FAILURE(soak.CheckEachAnswerAgainstTheStatesItSaw());
  ASSERT_NO_FATAL_FAILURE(soak.CheckEveryTimerListing());
  soak.CheckTheServersRecordList();
  soak.CheckSomeCommandsAnsweredAndSomeRefused();
}

}  // namespace
