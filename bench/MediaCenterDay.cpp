/*
 * Replays a day of a host's guide, timer and recording requests against a store and server,
 * advancing a simulated clock in steps instead of waiting, and separately times guide loads over a
 * rate-limited link. ServedStore binds a store to the server, MediaCenter decides at each step
 * which channels are due and passes the requests on, and PlayDay reads the results from the host's
 * fetch list and the server's byte count. Those are running totals, so they are cleared after the
 * playlist load and then left alone until the day ends.
 */
#include "MediaCenterDay.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "HostRecords.h"
#include "Measure.h"
#include "PVRIptvData.h"
#include "client.h"

namespace bench {

namespace {

constexpr time_t kCheckSeconds = 300;
constexpr time_t kUpdateInterval = 120 * 60;
constexpr time_t kEmptyChannelInterval = 60;
constexpr time_t kLinger = 24 * 60 * 60;
constexpr time_t kDaysToDisplay = 3;
constexpr time_t kDay = 24 * 60 * 60;

// Counts the calling thread only, so server threads and time spent waiting stay out; just the
// difference of two readings means something.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A store bound to `server` as the add-on binds it: its constructor loads the playlist. The
// playlist's reply is awaited, so that it is not counted after a later reset of the counts.
class ServedStore {
 public:
  explicit ServedStore(WeekServer& server) {
    server.resetCounts();
    // The constructor takes the address from this global, which is emptied again afterwards so
    // that a store made later does not bind to this server.
    g_ServerURL = server.baseUrl();
    store_ = std::make_unique<PVRIptvData>();
    g_ServerURL.clear();
    if (store_->GetChannelsAmount() != server.channels())
      throw std::runtime_error("the store could not load the playlist of " + server.baseUrl());
    server.awaitReplies(1);
  }
  PVRIptvData& operator*() { return *store_; }
  PVRIptvData* operator->() { return store_.get(); }

 private:
  std::unique_ptr<PVRIptvData> store_;
};

// The host's side of the day: what it knows of each channel, and its requests.
class MediaCenter {
 public:
  MediaCenter(PVRIptvData& store, standin::HostServices& host, int channels)
      : store_(store), host_(host), channels_(static_cast<size_t>(channels)) {
    for (size_t i = 0; i < channels_.size(); i++)
      channels_[i].record = testing_support::HostChannel(kFirstChannelId + static_cast<int>(i));
  }

  void StartUp(time_t now) {
    AskTimers();
    AskRecordings();
    Check(now);
  }

  // One guide check at `now`, then the timers; answers whether it asked a channel.
  bool Check(time_t now) {
    bool asked = false;
    const time_t start = now - kLinger, end = now + kDaysToDisplay * kDay;
    for (Channel& channel : channels_) {
      if (!Due(channel, now))
        continue;
      AskGuide(channel, start, end);
      channel.lastScan = now;
      asked = true;
    }
    AskTimers();
    FollowTriggers();
    return asked;
  }

  int triggers() const { return triggers_; }

 private:
  struct Channel {
    PVR_CHANNEL record;
    time_t lastScan = 0;
    bool scanned = false;
    bool hasProgrammes = false;
  };

  static bool Due(const Channel& channel, time_t now) {
    if (!channel.scanned)
      return true;
    const time_t age = now - channel.lastScan;
    // The comparison is strict: after a scan at 0 s, the check at 7200 s does not ask and the one
    // at 7500 s does. An empty channel is 300 s old at the next check, over its 60 s, so it is
    // asked every time.
    return age > kUpdateInterval || (!channel.hasProgrammes && age > kEmptyChannelInterval);
  }

  void AskGuide(Channel& channel, time_t start, time_t end) {
    ADDON_HANDLE_STRUCT handle;
    memset(&handle, 0, sizeof(handle));
    const int before = host_.guideTagCount();
    store_.GetEPGForChannel(&handle, channel.record, start, end);
    // The count runs on between clears, so a rise means this channel delivered something; one with
    // no programmes inside the window counts as empty.
    channel.hasProgrammes = host_.guideTagCount() > before;
    channel.scanned = true;
  }
  void AskTimers() {
    ADDON_HANDLE_STRUCT handle;
    memset(&handle, 0, sizeof(handle));
    store_.GetTimers(&handle);
  }
  void AskRecordings() {
    ADDON_HANDLE_STRUCT handle;
    memset(&handle, 0, sizeof(handle));
    store_.GetRecordings(&handle);
  }

  // Each trigger the add-on sent queues one request; a request may send triggers in turn, so at
  // most a few rounds are followed. The add-on sends no guide triggers: one would be counted, not
  // followed.
  void FollowTriggers() {
    for (int round = 0; round < 4; round++) {
      // This is the whole list since the last clear, and followed_ is the part already handled:
      // with 2 handled and 5 listed, entries 2 to 4 are fresh. followed_ moves on before the
      // requests run, so triggers they send come up in the next round; what is left after four
      // rounds waits for the next check.
      const std::vector<standin::Trigger> sent = host_.triggers();
      if (sent.size() <= followed_)
        return;
      const std::vector<standin::Trigger> fresh(sent.begin() + static_cast<long>(followed_),
                                                sent.end());
      followed_ = sent.size();
      for (standin::Trigger trigger : fresh) {
        triggers_++;
        if (trigger == standin::Trigger::Timers)
          AskTimers();
        else if (trigger == standin::Trigger::Recordings)
          AskRecordings();
      }
    }
  }

  PVRIptvData& store_;
  standin::HostServices& host_;
  std::vector<Channel> channels_;
  size_t followed_ = 0;
  int triggers_ = 0;
};

}  // namespace

std::string AddressOf(const std::string& url) {
  return url.substr(0, url.find('|'));
}

int FetchesOf(const standin::HostServices& host, const std::string& path) {
  int count = 0;
  for (const std::string& url : host.fetches()) {
    const std::string address = AddressOf(url);
    // The length test comes first: without it the subtraction would wrap around for an address
    // shorter than the path.
    count += address.size() >= path.size() &&
             address.compare(address.size() - path.size(), path.size(), path) == 0;
  }
  return count;
}

DayFigures PlayDay(WeekServer& server, standin::HostServices& host, time_t dayStart) {
  ServedStore store(server);
  // The playlist is loaded by now; clearing here keeps it out of the day's fetches and bytes.
  host.clear();
  server.resetCounts();
  MediaCenter center(*store, host, server.channels());
  DayFigures figures;
  figures.guideLoadsPerHour.assign(24, 0);
  int loadsBefore = 0;
  for (time_t at = 0; at < kDay; at += kCheckSeconds) {
    // The CPU time is the host's requests' alone, not the counting of what they fetched.
    const double cpuBefore = ThreadCpuSeconds();
    // StartUp returns nothing, so the comma supplies true: no channel has been scanned yet, and
    // its check asks them all.
    const bool asked = at == 0 ? (center.StartUp(dayStart), true) : center.Check(dayStart + at);
    figures.cpuSeconds += ThreadCpuSeconds() - cpuBefore;
    figures.checks++;
    figures.checksAsking += asked;
    const int loads = FetchesOf(host, "xbmc.pvr/epg");
    figures.guideLoadsPerHour[static_cast<size_t>(at / 3600)] += loads - loadsBefore;
    loadsBefore = loads;
  }
  figures.guideLoads = loadsBefore;
  figures.recordListLoads = FetchesOf(host, "xbmc.pvr/records");
  figures.triggers = center.triggers();
  server.awaitReplies(static_cast<int>(host.fetches().size()));
  figures.wireBytes = server.bytesSent();
  // Each asking check brings a moved window and so one load. If every channel delivers programmes,
  // the checks at 0, 7500 and so on up to 82500 s ask, which is 12 of 288.
  if (figures.triggers == 0 && figures.guideLoads != figures.checksAsking)
    throw std::runtime_error("the add-on loaded the guide " + std::to_string(figures.guideLoads) +
                             " times in a day of " + std::to_string(figures.checksAsking) +
                             " checks that asked for a moved window");
  return figures;
}

PacedFetch MeasurePacedFetch(WeekServer& server, const GuideDocuments& week, int bytesPerSecond,
                             int repetitions) {
  // Bound before the rate is set, so the playlist load is not slowed.
  ServedStore store(server);
  PacedFetch figures;
  server.server().setRate(bytesPerSecond);
  for (bool compression : {true, false}) {
    server.server().setCompression(compression);
    std::vector<double> seconds;
    double bytes = 0;
    for (int i = 0; i < repetitions; i++) {
      server.resetCounts();
      seconds.push_back(Seconds([&] {
        if (!store->LoadEPG(week.first, week.last))
          throw std::runtime_error("the guide of " + server.baseUrl() + " did not load");
      }));
      server.awaitReplies(1);
      // The counts were reset for this repetition, so this is one reply's size; the last
      // repetition's is kept.
      bytes = server.bytesSent();
    }
    (compression ? figures.compressedSeconds : figures.plainSeconds) = Median(seconds);
    (compression ? figures.compressedBytes : figures.plainBytes) = bytes;
  }
  // Back to unpaced and compressing, so the same server can be measured again at another rate.
  server.server().setRate(0);
  server.server().setCompression(true);
  return figures;
}

}  // namespace bench
