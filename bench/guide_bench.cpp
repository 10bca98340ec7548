// What a user waits for while the media center imports the programme guide, each figure beside
// its floor measured in the same run on the same bytes: the guide load beside a bare XML parse,
// delivery of every channel beside the load, resident memory beside the document size, the
// add-on's fetch through the host beside plain libcurl, and a timer request during a guide load
// beside the same request when idle; the guide's fetch and load over a paced link, compressed
// beside plain; and a day of the media center's own rhythm. It prints its tables and asserts no
// timing.
//
// The add-on's own objects run against the stand-in host's real libraries, bound as the tests bind
// them (BoundHost), the host counting the guide tags and dropping them. The program leaves
// the time zone as it finds it: the media center's process has no TZ in its environment, and
// scripts/bench.sh runs it that way and again with TZ=Europe/Berlin.

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "GuideDocuments.h"
#include "HostRecords.h"
#include "MediaCenterDay.h"
#include "Measure.h"
#include "PVRIptvData.h"
#include "PVRIptvStreamFeed.h"
#include "ScratchDirectory.h"
#include "StoreHarness.h"
#include "WeekServer.h"
#include "XmlStreamReader.h"
#include "client.h"
#include "standin/server/StandInServer.h"

namespace {

using bench::GuideDocuments;
using bench::Median;
using bench::Seconds;

constexpr int kDays = 7;
// The line-up of the playlist figures, at both sizes: a large one, whose load takes no time.
constexpr int kLineUpChannels = 4000;
constexpr time_t kDaySeconds = 24 * 60 * 60;
const char* const kMemoryServerUrl = "http://quellvar.bench:8089/";

// ---- The host ----------------------------------------------------------------------------------

using Host = standin::HostServices;

using bench::AddressOf;

// Whether the add-on opened a guide URL since the host's last clear().
bool GuideFetchOpened(const Host& host) {
  return bench::FetchesOf(host, "xbmc.pvr/epg") > 0;
}

// ---- The store, served from memory -----------------------------------------------------------

// Hands `reply` over in the pieces of 1024 bytes that the add-on reads from the host.
int HandOver(const std::string& reply, PVRIptvData::ContentSink& sink) {
  for (size_t at = 0; at < reply.size(); at += 1024)
    sink.Append(reply.data() + at, std::min<size_t>(1024, reply.size() - at));
  return static_cast<int>(reply.size());
}

// The add-on's store whose fetch answers the generated documents from memory: the playlist as a
// copy, as the host's file access hands over a copy of what it fetched, and the guide in the pieces
// the add-on reads, as they arrive from the host.
class MemoryServedStore : public PVRIptvData {
 public:
  // The base constructor's own playlist load sees no server URL (the settings globals leave it
  // empty); the playlist is loaded here again, through this class's fetch, unless the caller
  // loads it itself (LoadLineUp).
  explicit MemoryServedStore(const GuideDocuments& documents, bool bLoadLineUp = true)
      : documents_(documents) {
    m_strServerUrl = kMemoryServerUrl;
    if (bLoadLineUp)
      LoadLineUp();
  }

  // The store's playlist load; throws when it did not give every generated channel.
  void LoadLineUp() {
    if (!LoadPlayList() || GetChannelsAmount() != documents_.channels)
      throw std::runtime_error("the store could not load the generated playlist");
  }

  int GetFileContents(CStdString& url, std::string& content) override {
    const std::string base = std::string(kMemoryServerUrl) + "xbmc.pvr/";
    if (url == base + "playlist") {
      content = documents_.playlist;
    } else {
      content.clear();
    }
    return static_cast<int>(content.size());
  }
  int StreamFileContents(CStdString& url, ContentSink& sink) override {
    if (AddressOf(url) != std::string(kMemoryServerUrl) + "xbmc.pvr/epg")
      return 0;
    guideFetches++;
    return HandOver(documents_.guide, sink);
  }

  int guideFetches = 0;

 private:
  const GuideDocuments& documents_;
};

// The add-on's store against the stand-in server, except that its guide request answers a copy
// fetched beforehand: a guide load is then the reading alone, with no download on the loopback
// link beside the other requests.
class GuideFromMemoryStore : public PVRIptvData {
 public:
  GuideFromMemoryStore(const std::string& guideUrl, const std::string& guide)
      : guideUrl_(guideUrl), guide_(guide) {}

  int StreamFileContents(CStdString& url, ContentSink& sink) override {
    if (AddressOf(url) != guideUrl_)
      return PVRIptvData::StreamFileContents(url, sink);
    guideRequested = true;
    return HandOver(guide_, sink);
  }

  std::atomic<bool> guideRequested{false};

 private:
  const std::string guideUrl_;
  const std::string& guide_;
};

// The add-on's store whose record list comes from memory, in the pieces the add-on reads.
class RecordsFromMemoryStore : public PVRIptvData {
 public:
  explicit RecordsFromMemoryStore(const std::string& records) : records_(records) {
    m_strServerUrl = kMemoryServerUrl;
  }
  int StreamFileContents(CStdString& url, ContentSink& sink) override {
    if (AddressOf(url) != std::string(kMemoryServerUrl) + "xbmc.pvr/records")
      return 0;
    return HandOver(records_, sink);
  }

 private:
  const std::string& records_;
};

// The host's channel records for every playlist channel.
std::vector<PVR_CHANNEL> HostChannels(int count) {
  std::vector<PVR_CHANNEL> channels;
  for (int i = 0; i < count; i++)
    channels.push_back(testing_support::HostChannel(bench::kFirstChannelId + i));
  return channels;
}

struct Window {
  time_t start;
  time_t end;
};

// The host's import of one window, as the media center makes it: guide requests for every
// channel, one after the other. The first request loads the guide; the ones after it are served
// from the stored guide.
class Import {
 public:
  Import(MemoryServedStore& store, Host& host, const GuideDocuments& documents)
      : store_(store),
        host_(host),
        documents_(documents),
        channels_(HostChannels(documents.channels)) {}

  // The request that loads the guide for `window`; answers its seconds. Throws when it did not
  // load.
  double Load(Window window) {
    window_ = window;
    const int fetches = store_.guideFetches;
    const double seconds = Seconds([&] { Request(channels_.front()); });
    if (store_.guideFetches != fetches + 1)
      throw std::runtime_error("a guide request for a new window did not load the guide");
    return seconds;
  }

  // Every channel's request for the loaded window; answers their seconds. Throws when one of them
  // reloaded or a programme of the window was not delivered.
  double DeliverEveryChannel() {
    const int fetches = store_.guideFetches;
    host_.clear();
    const double seconds = Seconds([&] {
      for (const PVR_CHANNEL& channel : channels_)
        Request(channel);
    });
    if (store_.guideFetches != fetches)
      throw std::runtime_error("a guide request within the stored window reloaded the guide");
    const long long expected = documents_.Overlapping(window_.start, window_.end);
    if (host_.guideTagCount() != expected) {
      throw std::runtime_error("the guide requests delivered " +
                               std::to_string(host_.guideTagCount()) + " programmes, not the " +
                               std::to_string(expected) + " of the window");
    }
    return seconds;
  }

 private:
  void Request(const PVR_CHANNEL& channel) {
    ADDON_HANDLE_STRUCT handle;
    memset(&handle, 0, sizeof(handle));
    store_.GetEPGForChannel(&handle, channel, window_.start, window_.end);
  }

  MemoryServedStore& store_;
  Host& host_;
  const GuideDocuments& documents_;
  const std::vector<PVR_CHANNEL> channels_;
  Window window_{0, 0};
};

// ---- Figures ---------------------------------------------------------------------------------

// The floor under every load: a writable copy of the bytes and rapidxml's parse<0> of it.
double BareParseSeconds(const std::string& bytes) {
  bool parsed = false;
  const double seconds = Seconds([&] {
    std::string copy = bytes;
    rapidxml::xml_document<> document;
    document.parse<0>(&copy[0]);
    parsed = document.first_node() != nullptr;
  });
  if (!parsed)
    throw std::runtime_error("the generated guide parsed into no element");
  return seconds;
}

// Medians of `repetitions` loads of a window, each followed by delivery of every channel. Each
// load after the first replaces the guide the one before it stored, as a moved window does: the
// window moves one minute later each time.
struct ImportFigures {
  double load = 0;
  double delivery = 0;
};
ImportFigures MeasureImports(const GuideDocuments& documents, Host& host, Window window,
                             int repetitions) {
  MemoryServedStore store(documents);
  Import import(store, host, documents);
  std::vector<double> loads, deliveries;
  for (int i = 0; i < repetitions; i++) {
    const Window moved{window.start + 60 * i, window.end + 60 * i};
    loads.push_back(import.Load(moved));
    deliveries.push_back(import.DeliverEveryChannel());
  }
  return {Median(loads), Median(deliveries)};
}

// Resident memory in a child process (bytes): the resident size before `work`, the peak during it
// (-1 when the kernel does not reset it), and what stays resident after it and `settle`. `prepare`
// runs first, outside the figures; what earlier work freed goes back to the kernel before the
// first figure, so that the rise is the work's own.
struct MemoryFigures {
  double before = 0;
  double peak = -1;
  double held = 0;
  double kept = 0;  // the bytes the allocator has handed out and not got back, after less before
};
MemoryFigures MemoryOf(
    const std::function<void()>& prepare, const std::function<void()>& work,
    const std::function<void()>& settle = [] {}) {
  const std::vector<double> figures = bench::InChildProcess([&] {
    prepare();
    malloc_trim(0);
    const double inUse = bench::AllocatedBytes();
    const double before = static_cast<double>(bench::StatusBytes("VmRSS:"));
    const bool peakKnown = bench::ResetResidentPeak();
    work();
    const double peak = peakKnown ? static_cast<double>(bench::StatusBytes("VmHWM:")) : -1;
    settle();
    const double held = static_cast<double>(bench::StatusBytes("VmRSS:"));
    return std::vector<double>{before, peak, held, bench::AllocatedBytes() - inUse};
  });
  if (figures.size() != 4)
    throw std::runtime_error("the memory measurement answered no figures");
  return {figures[0], figures[1], figures[2], figures[3]};
}

// One import in a fresh store: the load of `window`, then the delivery of every channel.
MemoryFigures MeasureMemory(const GuideDocuments& documents, Host& host, Window window) {
  std::unique_ptr<MemoryServedStore> store;
  std::unique_ptr<Import> import;
  return MemoryOf(
      [&] {
        store = std::make_unique<MemoryServedStore>(documents);
        import = std::make_unique<Import>(*store, host, documents);
      },
      [&] { import->Load(window); }, [&] { import->DeliverEveryChannel(); });
}

// The store's playlist load of `lineUp` as it is made: the reply fetched whole and parsed at once.
MemoryFigures MeasureLineUpMemory(const GuideDocuments& lineUp) {
  std::unique_ptr<MemoryServedStore> store;
  return MemoryOf([&] { store = std::make_unique<MemoryServedStore>(lineUp, false); },
                  [&] { store->LoadLineUp(); });
}

// What a streamed read of the same playlist would hold at its peak: the reader that streams the
// guide, fed the reply in the pieces the add-on reads, parsing one child of the root at a time,
// and walking every channel element while keeping nothing of it.
MemoryFigures MeasureStreamedLineUpRead(const GuideDocuments& lineUp) {
  return MemoryOf(
      [] {},
      [&] {
        int channels = 0;
        XmlStreamReader reader("result", [&channels](rapidxml::xml_node<>* pRoot) {
          for (const rapidxml::xml_node<>* pChannels = pRoot->first_node("channels"); pChannels;
               pChannels = pChannels->next_sibling("channels")) {
            for (const rapidxml::xml_node<>* pChannel = pChannels->first_node("channel"); pChannel;
                 pChannel = pChannel->next_sibling("channel"))
              channels += pChannel->first_attribute("id") != nullptr;
          }
          return true;
        });
        PVRIptvStreamFeed feed(reader);
        HandOver(lineUp.playlist, feed);
        reader.Finish();
        if (reader.Result() != XmlStreamReader::kRead || channels != lineUp.channels)
          throw std::runtime_error("the streamed read of the generated playlist found " +
                                   std::to_string(channels) + " channels, not " +
                                   std::to_string(lineUp.channels));
      });
}

// Seconds per channel of delivering every channel's window after one load, median of `sweeps`.
double PerChannelDelivery(const GuideDocuments& documents, Host& host, Window window, int sweeps) {
  MemoryServedStore store(documents);
  Import import(store, host, documents);
  import.Load(window);
  std::vector<double> seconds;
  for (int i = 0; i < sweeps; i++)
    seconds.push_back(import.DeliverEveryChannel());
  return Median(seconds) / documents.channels;
}

// ---- Against the stand-in server -------------------------------------------------------------

size_t AppendToString(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The floor under the add-on's fetch: plain libcurl fetching `url` into memory.
std::string CurlFetch(const std::string& url) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    throw std::runtime_error("libcurl could not make a transfer handle");
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK)
    throw std::runtime_error("libcurl could not fetch " + url + ": " + curl_easy_strerror(result));
  return body;
}

struct ServerFigures {
  int channels = 0;
  double guideBytes = 0;
  double addonFetch = 0;
  double curlFetch = 0;
  double timerIdle = 0;
  double timerDuringLoad = -1;  // -1: no timer request began while a guide load ran
  double guideLoad = 0;         // the loads that ran beside the timer requests (fetch included)
  double timerDuringRead = -1;  // the same while a guide fetched beforehand is read
  double guideRead = 0;
  double timerDuringParse = -1;  // the same while the other thread parses the guide bare
  double bareParse = 0;
  double fetchAndLoad = 0;    // LoadEPG of the whole guide, its fetch included
  double bareParseAlone = 0;  // bare parse<0> of a copy of the fetched guide, nothing beside it
};

// The fetch and the timer figures, against a stand-in server on loopback serving `channels`
// generated channels from a scratch data directory. The server answers plain, as these rows
// measured before the guide travelled compressed: the paced rows compare the two.
class AgainstServer {
 public:
  AgainstServer(int channels, Host& host, int repetitions)
      : host_(host), repetitions_(repetitions), now_(time(nullptr)) {
    bench::WriteServerData(data_.path(), channels);
    server_.setCompression(false);
    server_.start();
    guideUrl_ = server_.baseUrl() + "xbmc.pvr/epg";
    // A store bound to the server as the add-on binds it: its constructor loads the playlist.
    g_ServerURL = server_.baseUrl();
    store_ = std::make_unique<PVRIptvData>();
    g_ServerURL.clear();
    if (store_->GetChannelsAmount() != channels)
      throw std::runtime_error("the store could not load the playlist of " + server_.baseUrl());
  }

  // The add-on's fetch of the guide beside plain libcurl's, checked equal.
  void MeasureFetches(ServerFigures& figures) {
    std::vector<double> addonFetches, curlFetches;
    for (int i = 0; i < repetitions_; i++) {
      std::string reply;
      addonFetches.push_back(Seconds([&] { reply = AddonFetch(); }));
      std::string body;
      curlFetches.push_back(Seconds([&] { body = CurlFetch(guideUrl_); }));
      if (body.empty() || reply != body)
        throw std::runtime_error("the add-on's fetch of " + guideUrl_ + " differs from libcurl's");
      figures.guideBytes = static_cast<double>(body.size());
    }
    figures.addonFetch = Median(addonFetches);
    figures.curlFetch = Median(curlFetches);
  }

  // The guide's whole load, fetch included, beside its two floors in sequence: the add-on starts
  // no thread, so the fetch and the parse cannot overlap.
  void MeasureLoad(ServerFigures& figures) {
    const std::string guide = AddonFetch();
    std::vector<double> loads, parses;
    for (int i = 0; i < repetitions_; i++) {
      const Window window = WholeGuide(i);
      loads.push_back(Seconds([&] {
        if (!store_->LoadEPG(window.start, window.end))
          throw std::runtime_error("the guide of " + server_.baseUrl() + " did not load");
      }));
      parses.push_back(BareParseSeconds(guide));
    }
    figures.fetchAndLoad = Median(loads);
    figures.bareParseAlone = Median(parses);
  }

  // The timer request when idle, and beside a guide load, a read of a guide fetched beforehand
  // and a bare parse on another host thread.
  void MeasureTimerRequests(ServerFigures& figures) {
    std::vector<double> idle;
    for (int i = 0; i < repetitions_; i++)
      idle.push_back(Seconds([&] { AskTimers(*store_); }));
    figures.timerIdle = Median(idle);

    std::tie(figures.timerDuringLoad, figures.guideLoad) = TimersDuringLoads(
        *store_, GuideLoadOf(*store_), [&] { return GuideFetchOpened(host_); },
        [&] { host_.clear(); });

    const std::string guide = AddonFetch();
    g_ServerURL = server_.baseUrl();
    GuideFromMemoryStore reading(guideUrl_, guide);
    g_ServerURL.clear();
    std::tie(figures.timerDuringRead, figures.guideRead) = TimersDuringLoads(
        reading, GuideLoadOf(reading), [&] { return reading.guideRequested.load(); },
        [&] { reading.guideRequested = false; });

    // The floor of that row: the same bytes parsed bare on the other thread, with no add-on work.
    std::atomic<bool> parseStarted{false};
    std::tie(figures.timerDuringParse, figures.bareParse) = TimersDuringLoads(
        *store_,
        [&](const Window&) {
          parseStarted = true;
          BareParseSeconds(guide);
        },
        [&] { return parseStarted.load(); }, [&] { parseStarted = false; });
  }

 private:
  std::string AddonFetch() {
    std::string reply;
    CStdString url(guideUrl_);
    store_->GetFileContents(url, reply);
    return reply;
  }
  // A window over the server's whole guide, a minute later for each repetition.
  Window WholeGuide(int repetition) const {
    return {now_ - 3 * kDaySeconds + 60 * repetition, now_ + 5 * kDaySeconds + 60 * repetition};
  }
  void AskTimers(PVRIptvData& asking) {
    ADDON_HANDLE_STRUCT handle;
    memset(&handle, 0, sizeof(handle));
    if (asking.GetTimers(&handle) != PVR_ERROR_NO_ERROR)
      throw std::runtime_error("the timer request to " + server_.baseUrl() + " failed");
  }

  // The add-on's guide load of `loading` for a window, which must hand tags to the host.
  std::function<void(const Window&)> GuideLoadOf(PVRIptvData& loading) {
    return [this, &loading](const Window& window) {
      host_.clear();
      ADDON_HANDLE_STRUCT handle;
      memset(&handle, 0, sizeof(handle));
      loading.GetEPGForChannel(&handle, firstChannel_, window.start, window.end);
      if (host_.guideTagCount() == 0)
        throw std::runtime_error("the guide load from " + server_.baseUrl() + " delivered nothing");
    };
  }

  // `load` runs on one host thread per repetition; from the moment `started` answers true until
  // it ends, this thread, a second host thread, asks `asking` for the timers. Per load the longest
  // wait of a request that began during it counts. Answers the median longest wait (-1 when no
  // request began during a load) and the median load.
  std::pair<double, double> TimersDuringLoads(PVRIptvData& asking,
                                              const std::function<void(const Window&)>& load,
                                              const std::function<bool()>& started,
                                              const std::function<void()>& resetStarted) {
    std::vector<double> worstWaits, loads;
    for (int i = 0; i < repetitions_; i++) {
      const Window window = WholeGuide(i);
      resetStarted();
      std::atomic<bool> loaded{false};
      double loadSeconds = 0;
      std::thread loader([&] {
        loadSeconds = Seconds([&] { load(window); });
        loaded = true;
      });
      while (!started() && !loaded)
        std::this_thread::yield();
      double worst = -1;
      while (!loaded) {
        worst = std::max(worst, Seconds([&] { AskTimers(asking); }));
        // A host asks again after a while, not in a tight loop that would crowd out the load.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      loader.join();
      if (worst >= 0)
        worstWaits.push_back(worst);
      loads.push_back(loadSeconds);
    }
    return {worstWaits.empty() ? -1.0 : Median(worstWaits), Median(loads)};
  }

  Host& host_;
  const int repetitions_;
  const time_t now_;
  const PVR_CHANNEL firstChannel_ = HostChannels(1).front();
  standin::test::ScratchDirectory data_{"nimbrel-bench"};
  standin::StandInServer server_{data_.path()};
  std::string guideUrl_;
  std::unique_ptr<PVRIptvData> store_;
};

ServerFigures MeasureAgainstServer(int channels, Host& host, int repetitions) {
  ServerFigures figures;
  figures.channels = channels;
  AgainstServer against(channels, host, repetitions);
  against.MeasureFetches(figures);
  against.MeasureLoad(figures);
  against.MeasureTimerRequests(figures);
  return figures;
}

// ---- The table -------------------------------------------------------------------------------

std::string Format(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  return text;
}
std::string Milliseconds(double seconds) {
  return Format(seconds < 0.01 ? "%.3f ms" : "%.1f ms", seconds * 1000);
}
std::string Megabytes(double bytes) {
  return Format("%.1f MB", bytes / 1e6);
}

class Table {
 public:
  void Row(const std::string& figure, const std::string& measured, const std::string& floor,
           double ratio) {
    const char* format = ratio < 0.1 ? "%.3f" : "%.2f";
    rows_.push_back({figure, measured, floor, ratio >= 0 ? Format(format, ratio) : "n/a"});
  }
  void Print() const {
    printf("| figure | measured | floor | ratio |\n|---|---:|---:|---:|\n");
    for (const auto& row : rows_)
      printf("| %s | %s | %s | %s |\n", row[0].c_str(), row[1].c_str(), row[2].c_str(),
             row[3].c_str());
  }

 private:
  std::vector<std::array<std::string, 4>> rows_;
};

std::string LocalZone(time_t when) {
  struct tm fields;
  localtime_r(&when, &fields);
  char text[32];
  strftime(text, sizeof(text), "%Z (%z)", &fields);
  return text;
}

struct Size {
  const char* name;
  int channels;       // the guide of the main figures
  int fewerChannels;  // per-channel delivery, the smaller guide
  int moreChannels;   // per-channel delivery, the larger guide
  int repetitions;
};
const Size kSizes[] = {{"small", 250, 16, 250, 3}, {"full", 1000, 250, 4000, 5}};

int Usage(FILE* stream, int status) {
  fprintf(stream,
          "usage: guide_bench [--size small|full]\n"
          "  Prints the guide import figures of the add-on beside their floors (bench/README.md).\n"
          "  full (the default): a 1000-channel guide of 7 days, per-channel delivery at 250 and\n"
          "  4000 channels; small: 250 channels, per-channel delivery at 16 and 250 channels.\n");
  return status;
}

// The guide's week starts on a Thursday whose Sunday is a summer-time change in much of Europe;
// the 24-hour window is that Sunday.
struct Calendar {
  time_t firstDay = bench::LocalMidnight(2027, 3, 25);
  Window day{bench::LocalMidnight(2027, 3, 28), bench::LocalMidnight(2027, 3, 28) + kDaySeconds};
};

void PrintHeading(const Size& size) {
  const char* zone = getenv("TZ");
  const std::string zoneText =
      zone ? "TZ=" + std::string(zone) : "TZ unset (local time from /etc/localtime)";
  printf("guide_bench: %s build, %s, size %s\n", sizeof(void*) == 4 ? "i386" : "x86_64",
         zoneText.c_str(), size.name);
}

void PrintGuide(const GuideDocuments& documents, const Window& day) {
  printf(
      "guide: %d channels x %d days, %s, %zu programmes (%lld in the 24-hour window); local "
      "time %s at the start, %s at the end\n\n",
      documents.channels, kDays, Megabytes(static_cast<double>(documents.guide.size())).c_str(),
      documents.programmeTimes.size(), documents.Overlapping(day.start, day.end),
      LocalZone(documents.first).c_str(), LocalZone(documents.last).c_str());
  fflush(stdout);
}

// The memory figures, each in a child process: taken first, while this process has one thread.
struct MemoryRows {
  MemoryFigures week, day, lineUp, streamedLineUp;
  double lineUpBytes = 0;
};
MemoryRows MeasureMemoryRows(const GuideDocuments& documents, Host& host,
                             const Calendar& calendar) {
  MemoryRows rows;
  rows.week = MeasureMemory(documents, host, {documents.first, documents.last});
  rows.day = MeasureMemory(documents, host, calendar.day);
  const GuideDocuments lineUp = bench::MakeGuideDocuments(kLineUpChannels, 0, calendar.firstDay);
  rows.lineUp = MeasureLineUpMemory(lineUp);
  rows.streamedLineUp = MeasureStreamedLineUpRead(lineUp);
  rows.lineUpBytes = static_cast<double>(lineUp.playlist.size());
  return rows;
}

void AddLoadRows(Table& table, const GuideDocuments& documents, Host& host,
                 const Calendar& calendar, const Size& size) {
  std::vector<double> parses;
  for (int i = 0; i < size.repetitions; i++)
    parses.push_back(BareParseSeconds(documents.guide));
  const double parse = Median(parses);
  const ImportFigures dayImport = MeasureImports(documents, host, calendar.day, size.repetitions);
  const ImportFigures weekImport =
      MeasureImports(documents, host, {documents.first, documents.last}, size.repetitions);

  const std::string parseText = Milliseconds(parse) + " parse";
  table.Row("`LoadEPG`, 24-hour window ÷ bare `rapidxml::parse<0>` of a copy of the same bytes",
            Milliseconds(dayImport.load), parseText, dayImport.load / parse);
  table.Row("`LoadEPG`, whole 7 days ÷ the same parse", Milliseconds(weekImport.load), parseText,
            weekImport.load / parse);
  table.Row("delivery of every channel after the 24-hour load ÷ the load",
            Milliseconds(dayImport.delivery), Milliseconds(dayImport.load) + " load",
            dayImport.delivery / dayImport.load);
  table.Row("delivery of every channel after the 7-day load ÷ the load",
            Milliseconds(weekImport.delivery), Milliseconds(weekImport.load) + " load",
            weekImport.delivery / weekImport.load);
}

// Per-channel delivery at two guide sizes; the main guide is reused when it is one of them. A
// sweep of a small guide takes well under a millisecond: more sweeps steady the median.
void AddPerChannelRow(Table& table, const GuideDocuments& documents, Host& host,
                      const Calendar& calendar, const Size& size) {
  const int sweeps = 4 * size.repetitions;
  auto perChannel = [&](int channels) {
    if (channels == documents.channels)
      return PerChannelDelivery(documents, host, calendar.day, sweeps);
    const GuideDocuments other = bench::MakeGuideDocuments(channels, kDays, calendar.firstDay);
    return PerChannelDelivery(other, host, calendar.day, sweeps);
  };
  const double fewer = perChannel(size.fewerChannels);
  const double more = perChannel(size.moreChannels);
  table.Row("per-channel delivery after a 24-hour load, " + std::to_string(size.moreChannels) +
                " channels ÷ " + std::to_string(size.fewerChannels) + " channels",
            Format("%.2f µs", more * 1e6), Format("%.2f µs", fewer * 1e6), more / fewer);
}

// A record list of `count` records, one in ten finished, each with a local start time half an
// hour after the one before from `first` on, or with no start at all, as a server writes records
// whose time it does not know (read as the year 0).
std::string RecordList(int count, bool bWithTimes, time_t first) {
  std::string list = "<records>";
  for (int i = 0; i < count; i++) {
    list += "<record id=\"" + std::to_string(i) + "\" title=\"Recording " + std::to_string(i) +
            "\" duration=\"3600\" channel_id=\"" + std::to_string(i % 100) + "\" status=\"" +
            (i % 10 == 0 ? "Finished" : "Wait") + "\"";
    if (bWithTimes) {
      const time_t start = first + i * 1800;
      struct tm fields;
      localtime_r(&start, &fields);
      char text[16];
      strftime(text, sizeof(text), "%d%m%Y%H%M", &fields);
      list += std::string(" start=\"") + text + "\"";
    }
    list += "/>";
  }
  return list + "</records>";
}

// The record list's load (what each request for recordings or timers makes first); answers its
// median seconds. Throws when a load did not keep every record.
double RecordListLoad(const std::string& list, int count, int repetitions) {
  RecordsFromMemoryStore store(list);
  std::vector<double> loads;
  for (int i = 0; i < repetitions; i++) {
    loads.push_back(Seconds([&] {
      if (!store.LoadRecordings())
        throw std::runtime_error("the generated record list did not load");
    }));
    if (store.GetRecordingAmount() + store.GetTimersAmount() != count)
      throw std::runtime_error("the record list load did not keep every generated record");
  }
  return Median(loads);
}

void AddRecordListRow(Table& table, const Calendar& calendar, const Size& size) {
  const int kRecords = 100000;
  const double with =
      RecordListLoad(RecordList(kRecords, true, calendar.firstDay), kRecords, size.repetitions);
  const double without =
      RecordListLoad(RecordList(kRecords, false, calendar.firstDay), kRecords, size.repetitions);
  table.Row("record list load of 100,000 records without start times ÷ the same with them",
            Milliseconds(without), Milliseconds(with) + " with times", without / with);
}

void AddMemoryRows(Table& table, const MemoryRows& memory, double documentBytes) {
  const std::string documentText = Megabytes(documentBytes) + " document";
  const MemoryFigures& week = memory.week;
  const MemoryFigures& day = memory.day;
  table.Row(
      "peak resident memory during the 7-day load, above the resident size before it, ÷ "
      "document size",
      week.peak < 0 ? "n/a" : Megabytes(week.peak - week.before), documentText,
      week.peak < 0 ? -1 : (week.peak - week.before) / documentBytes);
  table.Row("the same during the 24-hour load",
            day.peak < 0 ? "n/a" : Megabytes(day.peak - day.before), documentText,
            day.peak < 0 ? -1 : (day.peak - day.before) / documentBytes);
  table.Row(
      "resident memory still held after the 7-day load and import, above the size "
      "before it, ÷ document size",
      Megabytes(week.held - week.before), documentText, (week.held - week.before) / documentBytes);
  table.Row("the same after a 24-hour load", Megabytes(day.held - day.before), documentText,
            (day.held - day.before) / documentBytes);
}

// The playlist is read whole: its one "channels" element holds every channel, so a read of one
// child of the root at a time would hold it whole as well. The rows show what the whole read holds
// beside the line-up it builds, and what a streamed read would hold instead.
void AddLineUpRows(Table& table, const MemoryRows& memory) {
  const MemoryFigures& whole = memory.lineUp;
  const MemoryFigures& streamed = memory.streamedLineUp;
  const std::string lineUpText = Format("%.0f KB", memory.lineUpBytes / 1e3) + " document";
  const bool peaks = whole.peak >= 0 && streamed.peak >= 0;
  const double wholePeak = whole.peak - whole.before;
  const double passing = wholePeak - whole.kept;
  const double streamedPeak = streamed.peak - streamed.before;
  table.Row("peak resident memory during the playlist load of a " +
                std::to_string(kLineUpChannels) +
                "-channel line-up, read whole, above the resident size before it, ÷ document "
                "size",
            peaks ? Megabytes(wholePeak) : "n/a", lineUpText,
            peaks ? wholePeak / memory.lineUpBytes : -1);
  table.Row("of it the line-up itself: the bytes still allocated after the load ÷ document size",
            Megabytes(whole.kept), lineUpText, whole.kept / memory.lineUpBytes);
  table.Row(
      "peak resident memory of a streamed read of that playlist (the guide's reader, one child "
      "of its root at a time, keeping nothing) ÷ what the whole read holds beside the line-up "
      "(its peak less the line-up)",
      peaks ? Megabytes(streamedPeak) : "n/a", peaks ? Megabytes(passing) + " whole" : "n/a",
      peaks ? streamedPeak / passing : -1);
}

// A timer row: `during` beside the idle request, -1 when no request began during the load.
void AddTimerRow(Table& table, const std::string& figure, double during, double idle) {
  table.Row(figure, during < 0 ? "n/a" : Milliseconds(during), Milliseconds(idle) + " idle",
            during < 0 ? -1 : during / idle);
}

void AddServerRows(Table& table, const ServerFigures& server) {
  table.Row("fetch of the " + Megabytes(server.guideBytes) + " guide (" +
                std::to_string(server.channels) +
                " channels) from the stand-in server over loopback, the add-on through the "
                "stand-in host ÷ plain libcurl into memory",
            Milliseconds(server.addonFetch), Milliseconds(server.curlFetch) + " libcurl",
            server.addonFetch / server.curlFetch);
  const double fetchFloor = server.addonFetch + server.bareParseAlone;
  table.Row(
      "`LoadEPG` of that guide from the stand-in server over loopback, fetch included ÷ (the "
      "add-on's fetch alone + bare `rapidxml::parse<0>` of a copy)",
      Milliseconds(server.fetchAndLoad),
      Milliseconds(server.addonFetch) + " + " + Milliseconds(server.bareParseAlone),
      server.fetchAndLoad / fetchFloor);
  AddTimerRow(table,
              "`GetTimers` on a second host thread while the guide loads (" +
                  Milliseconds(server.guideLoad) + " with its fetch) ÷ the same request when idle",
              server.timerDuringLoad, server.timerIdle);
  AddTimerRow(table,
              "the same while a guide fetched beforehand is read (" +
                  Milliseconds(server.guideRead) + ", no download beside the request)",
              server.timerDuringRead, server.timerIdle);
  AddTimerRow(table,
              "the same while the other host thread only parses a copy of that guide bare (" +
                  Milliseconds(server.bareParse) + ", no add-on work): the floor of the row above",
              server.timerDuringParse, server.timerIdle);
}

// The 7-day guide fetched and loaded through the stand-in host's file layer over a paced link:
// the server compressing beside the same server with compression off.
void AddPacedRows(Table& table, const GuideDocuments& week) {
  const struct {
    const char* link;
    int bytesPerSecond;
    const char* target;
  } links[] = {{"at 16 Mbit/s", 16000000 / 8, " (target ≤ 0.25)"},
               {"at 100 Mbit/s", 100000000 / 8, " (target ≤ 0.35)"},
               {"over loopback, unpaced", 0, ""}};
  bench::WeekServer server(week, 0);
  for (const auto& link : links) {
    // One run each: the link's pace, not the machine, sets these times.
    const bench::PacedFetch paced = bench::MeasurePacedFetch(server, week, link.bytesPerSecond, 1);
    table.Row(std::string("fetch and `LoadEPG` of the 7-day guide through the stand-in host ") +
                  link.link + ", the server compressing ÷ the server with `--no-compression`" +
                  link.target + "; the document " + Megabytes(paced.plainBytes) + ", gzip " +
                  Megabytes(paced.compressedBytes) + ", compression ratio " +
                  Format("%.1f", paced.plainBytes / paced.compressedBytes),
              Milliseconds(paced.compressedSeconds), Milliseconds(paced.plainSeconds) + " plain",
              paced.compressedSeconds / paced.plainSeconds);
  }
}

// A day in the media center, for a line-up whose channels all have programmes and for one with a
// TV channel that has none, compressed and plain.
struct Day {
  const char* lineUp;
  bench::DayFigures compressed, plain;
};
std::vector<Day> PlayDays(const GuideDocuments& week, Host& host) {
  std::vector<Day> days = {{"every channel has programmes", {}, {}},
                           {"one TV channel has none", {}, {}}};
  // The day starts two days into the week, so that every window of the day lies in the week.
  const time_t dayStart = week.first + 2 * kDaySeconds;
  for (size_t i = 0; i < days.size(); i++) {
    bench::WeekServer server(week, static_cast<int>(i));
    server.server().setCompression(true);
    days[i].compressed = bench::PlayDay(server, host, dayStart);
    server.server().setCompression(false);
    days[i].plain = bench::PlayDay(server, host, dayStart);
  }
  return days;
}

void AddDayRows(Table& table, const std::vector<Day>& days) {
  for (const Day& day : days) {
    table.Row("a day in the media center, " + std::string(day.lineUp) + " (" +
                  std::to_string(day.compressed.guideLoads) + " guide loads, " +
                  std::to_string(day.compressed.recordListLoads) +
                  " record-list loads): bytes on the wire, compressed ÷ plain",
              Megabytes(day.compressed.wireBytes), Megabytes(day.plain.wireBytes) + " plain",
              day.compressed.wireBytes / day.plain.wireBytes);
    table.Row(
        "the same day: the asking host thread's CPU time (the add-on, and the host's fetch "
        "with its decoding), compressed ÷ plain",
        Format("%.2f s", day.compressed.cpuSeconds),
        Format("%.2f s", day.plain.cpuSeconds) + " plain",
        day.compressed.cpuSeconds / day.plain.cpuSeconds);
  }
}

std::string HoursText(const std::vector<int>& perHour, size_t hours) {
  std::string text;
  for (size_t hour = 0; hour < hours && hour < perHour.size(); hour++)
    text += (hour > 0 ? ", " : "") + std::to_string(perHour[hour]);
  return text;
}

void PrintDays(const std::vector<Day>& days) {
  printf(
      "\na day in the media center (%d guide checks, 5 minutes apart; windows from now - 24 h "
      "to now + 3 days):\n\n"
      "| line-up | replies | guide loads | loads in hours 1-4 | record-list loads | triggers | "
      "bytes on the wire | CPU time |\n|---|---|---:|---|---:|---:|---:|---:|\n",
      days.empty() ? 0 : days.front().compressed.checks);
  for (const Day& day : days) {
    for (const auto* figures : {&day.compressed, &day.plain}) {
      printf("| %s | %s | %d | %s | %d | %d | %s | %.2f s |\n", day.lineUp,
             figures == &day.compressed ? "compressed" : "plain", figures->guideLoads,
             HoursText(figures->guideLoadsPerHour, 4).c_str(), figures->recordListLoads,
             figures->triggers, Megabytes(figures->wireBytes).c_str(), figures->cpuSeconds);
    }
  }
}

void Run(const Size& size) {
  PrintHeading(size);
  testing_support::BoundHost bound;
  Host& host = bound.host();
  host.keepGuideTags(false);
  const Calendar calendar;
  Table table;
  const GuideDocuments documents =
      bench::MakeGuideDocuments(size.channels, kDays, calendar.firstDay);
  PrintGuide(documents, calendar.day);
  const MemoryRows memory = MeasureMemoryRows(documents, host, calendar);
  AddLoadRows(table, documents, host, calendar, size);
  AddPerChannelRow(table, documents, host, calendar, size);
  AddRecordListRow(table, calendar, size);
  AddMemoryRows(table, memory, static_cast<double>(documents.guide.size()));
  AddLineUpRows(table, memory);
  // The server writes five days of guide; more channels make a document of the same size.
  AddServerRows(table, MeasureAgainstServer(size.channels * kDays / 5, host, size.repetitions));
  AddPacedRows(table, documents);
  const std::vector<Day> days = PlayDays(documents, host);
  AddDayRows(table, days);
  table.Print();
  printf(
      "\nmedians of %d runs (the paced rows and the day: one run each); delivery hands every tag "
      "to the stand-in host, which counts and drops it\n",
      size.repetitions);
  PrintDays(days);
}

}  // namespace

int main(int argc, char** argv) {
  const Size* size = &kSizes[1];
  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h")
      return Usage(stdout, 0);
    if (argument == "--size" && i + 1 < argc) {
      const std::string name = argv[++i];
      auto found = std::find_if(std::begin(kSizes), std::end(kSizes),
                                [&](const Size& known) { return name == known.name; });
      if (found == std::end(kSizes)) {
        fprintf(stderr, "guide_bench: unknown size '%s' (small or full)\n", name.c_str());
        return 2;
      }
      size = found;
      continue;
    }
    fprintf(stderr, "guide_bench: unknown argument '%s'\n", argument.c_str());
    return Usage(stderr, 2);
  }

  // The settings globals are those of a created add-on with no server yet (BoundHost sets them).
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    Run(*size);
  } catch (const std::exception& error) {
    fprintf(stderr, "guide_bench: %s\n", error.what());
    return 1;
  }
  curl_global_cleanup();
  return 0;
}
