// What a user waits for while the media center imports the programme guide, each figure beside
// its floor measured in the same run on the same bytes: the guide load beside a bare XML parse,
// delivery of every channel beside the load, resident memory beside the document size, the
// add-on's fetch through the host beside plain libcurl, and a timer request during a guide load
// beside the same request when idle. It prints one table and asserts no timing.
//
// The add-on's own objects run against the stand-in host's real libraries. The program leaves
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
#include "Measure.h"
#include "PVRIptvData.h"
#include "XmlStreamReader.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "client.h"
#include "standin/common/HostLibraryPaths.h"
#include "standin/common/LoadedLibrary.h"
#include "standin/server/StandInServer.h"
#include "standin_host.h"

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

// The stand-in host's libraries with the add-on's host globals bound to them, as the media center
// binds them. Through the host's driver API it keeps the add-on's log lines off standard error,
// counts the guide tags handed over (and drops them, so that the figures are the add-on's own
// work) and notes when a guide fetch is opened.
class BenchHost {
 public:
  explicit BenchHost(const std::string& baseDir) : baseDir_(baseDir) {
    handle_.libBasePath = baseDir_.c_str();
    handle_.addonData = nullptr;
    XBMC = new ADDON::CHelper_libXBMC_addon;
    PVR = new CHelper_libXBMC_pvr;
    if (!XBMC->RegisterMe(&handle_) || !PVR->RegisterMe(&handle_))
      throw std::runtime_error("cannot bind the stand-in host libraries in " + baseDir_);
    // The same files the bindings opened, so the same instance of the host's services.
    addonLibrary_ =
        std::make_unique<standin::LoadedLibrary>(baseDir_ + standin::addonLibraryFile());
    pvrLibrary_ = std::make_unique<standin::LoadedLibrary>(baseDir_ + standin::pvrLibraryFile());
    decltype(&standin_addon_quiet) quiet = nullptr;
    addonLibrary_->resolve("standin_addon_quiet", quiet);
    quiet(true);
    addonLibrary_->resolve("standin_addon_set_sink", setAddonSink_);
    pvrLibrary_->resolve("standin_pvr_set_sink", setPvrSink_);
    setAddonSink_(&BenchHost::OnAddonEvent, this);
    setPvrSink_(&BenchHost::OnPvrEvent, this);
  }
  ~BenchHost() {
    setAddonSink_(nullptr, nullptr);
    setPvrSink_(nullptr, nullptr);
    delete PVR;
    PVR = nullptr;
    delete XBMC;
    XBMC = nullptr;
  }
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // Guide tags handed to the host since the last reset.
  int GuideTags() const { return guideTags_.load(); }
  void ResetGuideTags() { guideTags_ = 0; }
  // Whether the add-on opened a guide URL since the last reset.
  bool GuideFetchOpened() const { return guideFetchOpened_.load(); }
  void ResetGuideFetch() { guideFetchOpened_ = false; }

 private:
  static void OnAddonEvent(void* context, int event, int, const char* text) {
    static const std::string kGuidePath = "xbmc.pvr/epg";
    const std::string url = text ? text : "";
    if (event == STANDIN_ADDON_FETCH && url.size() >= kGuidePath.size() &&
        url.compare(url.size() - kGuidePath.size(), kGuidePath.size(), kGuidePath) == 0)
      static_cast<BenchHost*>(context)->guideFetchOpened_ = true;
  }
  static void OnPvrEvent(void* context, int event, const void*, const void*) {
    if (event == STANDIN_PVR_EPG_TAG)
      static_cast<BenchHost*>(context)->guideTags_.fetch_add(1, std::memory_order_relaxed);
  }

  const std::string baseDir_;
  AddonHostHandle handle_;
  std::unique_ptr<standin::LoadedLibrary> addonLibrary_;
  std::unique_ptr<standin::LoadedLibrary> pvrLibrary_;
  decltype(&standin_addon_set_sink) setAddonSink_ = nullptr;
  decltype(&standin_pvr_set_sink) setPvrSink_ = nullptr;
  // int: the i486 has no 8-byte atomic operations.
  std::atomic<int> guideTags_{0};
  std::atomic<bool> guideFetchOpened_{false};
};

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
    if (url != std::string(kMemoryServerUrl) + "xbmc.pvr/epg")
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
    if (url != guideUrl_)
      return PVRIptvData::StreamFileContents(url, sink);
    guideRequested = true;
    return HandOver(guide_, sink);
  }

  std::atomic<bool> guideRequested{false};

 private:
  const std::string guideUrl_;
  const std::string& guide_;
};

// The host's channel records for every playlist channel.
std::vector<PVR_CHANNEL> HostChannels(int count) {
  std::vector<PVR_CHANNEL> channels(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    memset(&channels[i], 0, sizeof(PVR_CHANNEL));
    channels[i].iUniqueId = static_cast<unsigned int>(bench::kFirstChannelId + i);
  }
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
  Import(MemoryServedStore& store, BenchHost& host, const GuideDocuments& documents)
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
    host_.ResetGuideTags();
    const double seconds = Seconds([&] {
      for (const PVR_CHANNEL& channel : channels_)
        Request(channel);
    });
    if (store_.guideFetches != fetches)
      throw std::runtime_error("a guide request within the stored window reloaded the guide");
    const long long expected = documents_.Overlapping(window_.start, window_.end);
    if (host_.GuideTags() != expected) {
      throw std::runtime_error("the guide requests delivered " + std::to_string(host_.GuideTags()) +
                               " programmes, not the " + std::to_string(expected) +
                               " of the window");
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
  BenchHost& host_;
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
ImportFigures MeasureImports(const GuideDocuments& documents, BenchHost& host, Window window,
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
MemoryFigures MeasureMemory(const GuideDocuments& documents, BenchHost& host, Window window) {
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
        struct Feed : PVRIptvData::ContentSink {
          XmlStreamReader& reader;
          explicit Feed(XmlStreamReader& streamReader) : reader(streamReader) {}
          void Append(const char* pData, size_t iLength) override { reader.Feed(pData, iLength); }
        } feed(reader);
        HandOver(lineUp.playlist, feed);
        reader.Finish();
        if (reader.Result() != XmlStreamReader::kRead || channels != lineUp.channels)
          throw std::runtime_error("the streamed read of the generated playlist found " +
                                   std::to_string(channels) + " channels, not " +
                                   std::to_string(lineUp.channels));
      });
}

// Seconds per channel of delivering every channel's window after one load, median of `sweeps`.
double PerChannelDelivery(const GuideDocuments& documents, BenchHost& host, Window window,
                          int sweeps) {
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
// generated channels from a scratch data directory.
ServerFigures MeasureAgainstServer(int channels, BenchHost& host, int repetitions) {
  ServerFigures figures;
  figures.channels = channels;
  standin::test::ScratchDirectory data("nimbrel-bench");
  bench::WriteServerData(data.path(), channels);
  standin::StandInServer server(data.path());
  server.start();

  // A store bound to the server as the add-on binds it: its constructor loads the playlist.
  g_ServerURL = server.baseUrl();
  PVRIptvData store;
  g_ServerURL.clear();
  if (store.GetChannelsAmount() != channels)
    throw std::runtime_error("the store could not load the playlist of " + server.baseUrl());

  const std::string guideUrl = server.baseUrl() + "xbmc.pvr/epg";
  std::vector<double> addonFetches, curlFetches;
  for (int i = 0; i < repetitions; i++) {
    std::string reply;
    addonFetches.push_back(Seconds([&] {
      CStdString url(guideUrl);
      store.GetFileContents(url, reply);
    }));
    std::string body;
    curlFetches.push_back(Seconds([&] { body = CurlFetch(guideUrl); }));
    if (body.empty() || reply != body)
      throw std::runtime_error("the add-on's fetch of " + guideUrl + " differs from libcurl's");
    figures.guideBytes = static_cast<double>(body.size());
  }
  figures.addonFetch = Median(addonFetches);
  figures.curlFetch = Median(curlFetches);

  // The guide's whole load, fetch included, beside its two floors in sequence: the add-on starts no
  // thread, so the fetch and the parse cannot overlap.
  {
    std::string guide;
    CStdString url(guideUrl);
    store.GetFileContents(url, guide);
    std::vector<double> loads, parses;
    const time_t now = time(nullptr);
    for (int i = 0; i < repetitions; i++) {
      const Window window{now - 3 * kDaySeconds + 60 * i, now + 5 * kDaySeconds + 60 * i};
      loads.push_back(Seconds([&] {
        if (!store.LoadEPG(window.start, window.end))
          throw std::runtime_error("the guide of " + server.baseUrl() + " did not load");
      }));
      parses.push_back(BareParseSeconds(guide));
    }
    figures.fetchAndLoad = Median(loads);
    figures.bareParseAlone = Median(parses);
  }

  ADDON_HANDLE_STRUCT timerHandle;
  memset(&timerHandle, 0, sizeof(timerHandle));
  auto timerRequest = [&] {
    double seconds = Seconds([&] {
      if (store.GetTimers(&timerHandle) != PVR_ERROR_NO_ERROR)
        throw std::runtime_error("the timer request to " + server.baseUrl() + " failed");
    });
    return seconds;
  };
  std::vector<double> idle;
  for (int i = 0; i < repetitions; i++)
    idle.push_back(timerRequest());
  figures.timerIdle = Median(idle);

  // One host thread loads the whole guide; this thread, a second host thread, asks for the timers
  // from the moment the guide is asked for until the load is over. Per load the longest wait of
  // a request that began during it counts. Answers the median longest wait (-1 when no request
  // began during a load) and the median load.
  const std::vector<PVR_CHANNEL> channel = HostChannels(1);
  const time_t now = time(nullptr);
  // `load` runs on one host thread per repetition (with `window`); from the moment `started`
  // answers true until it ends, this thread, a second host thread, asks `asking` for the timers.
  auto timersDuringLoads =
      [&](PVRIptvData& asking, const std::function<void(const Window& window)>& load,
          const std::function<bool()>& started, const std::function<void()>& resetStarted) {
        std::vector<double> worstWaits, loads;
        for (int i = 0; i < repetitions; i++) {
          const Window window{now - 3 * kDaySeconds + 60 * i, now + 5 * kDaySeconds + 60 * i};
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
            worst = std::max(worst, Seconds([&] {
                               ADDON_HANDLE_STRUCT handle;
                               memset(&handle, 0, sizeof(handle));
                               if (asking.GetTimers(&handle) != PVR_ERROR_NO_ERROR)
                                 throw std::runtime_error("the timer request to " +
                                                          server.baseUrl() + " failed");
                             }));
            // A host asks again after a while, not in a tight loop that would crowd out the load.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          loader.join();
          if (worst >= 0)
            worstWaits.push_back(worst);
          loads.push_back(loadSeconds);
        }
        return std::make_pair(worstWaits.empty() ? -1.0 : Median(worstWaits), Median(loads));
      };
  // The add-on's guide load of `loading`, which must hand tags to the host.
  auto guideLoadOf = [&](PVRIptvData& loading) {
    return [&](const Window& window) {
      host.ResetGuideTags();
      ADDON_HANDLE_STRUCT handle;
      memset(&handle, 0, sizeof(handle));
      loading.GetEPGForChannel(&handle, channel.front(), window.start, window.end);
      if (host.GuideTags() == 0)
        throw std::runtime_error("the guide load from " + server.baseUrl() + " delivered nothing");
    };
  };
  std::tie(figures.timerDuringLoad, figures.guideLoad) = timersDuringLoads(
      store, guideLoadOf(store), [&] { return host.GuideFetchOpened(); },
      [&] { host.ResetGuideFetch(); });

  g_ServerURL = server.baseUrl();
  std::string guide;
  CStdString url(guideUrl);
  store.GetFileContents(url, guide);
  GuideFromMemoryStore reading(guideUrl, guide);
  g_ServerURL.clear();
  std::tie(figures.timerDuringRead, figures.guideRead) = timersDuringLoads(
      reading, guideLoadOf(reading), [&] { return reading.guideRequested.load(); },
      [&] { reading.guideRequested = false; });

  // The floor of that row: the same bytes parsed bare on the other thread, with no add-on work.
  std::atomic<bool> parseStarted{false};
  std::tie(figures.timerDuringParse, figures.bareParse) = timersDuringLoads(
      store,
      [&](const Window&) {
        parseStarted = true;
        BareParseSeconds(guide);
      },
      [&] { return parseStarted.load(); }, [&] { parseStarted = false; });
  server.stop();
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

void Run(const Size& size) {
  // The guide's week starts on a Thursday whose Sunday is a summer-time change in much of Europe;
  // the 24-hour window is that Sunday.
  const time_t firstDay = bench::LocalMidnight(2027, 3, 25);
  const Window day{bench::LocalMidnight(2027, 3, 28),
                   bench::LocalMidnight(2027, 3, 28) + kDaySeconds};
  const char* zone = getenv("TZ");
  const std::string zoneText =
      zone ? "TZ=" + std::string(zone) : "TZ unset (local time from /etc/localtime)";
  printf("guide_bench: %s build, %s, size %s\n", sizeof(void*) == 4 ? "i386" : "x86_64",
         zoneText.c_str(), size.name);

  BenchHost host(standin::test::HostDir());
  Table table;
  double documentBytes = 0;
  {
    const GuideDocuments documents = bench::MakeGuideDocuments(size.channels, kDays, firstDay);
    const Window week{documents.first, documents.last};
    documentBytes = static_cast<double>(documents.guide.size());
    printf(
        "guide: %d channels x %d days, %s, %zu programmes (%lld in the 24-hour window); local "
        "time %s at the start, %s at the end\n\n",
        documents.channels, kDays, Megabytes(documentBytes).c_str(),
        documents.programmeTimes.size(), documents.Overlapping(day.start, day.end),
        LocalZone(documents.first).c_str(), LocalZone(documents.last).c_str());
    fflush(stdout);

    // Memory first, in child processes, while this process has a single thread.
    const MemoryFigures weekMemory = MeasureMemory(documents, host, week);
    const MemoryFigures dayMemory = MeasureMemory(documents, host, day);
    const GuideDocuments lineUp = bench::MakeGuideDocuments(kLineUpChannels, 0, firstDay);
    const MemoryFigures lineUpMemory = MeasureLineUpMemory(lineUp);
    const MemoryFigures streamedLineUp = MeasureStreamedLineUpRead(lineUp);

    std::vector<double> parses;
    for (int i = 0; i < size.repetitions; i++)
      parses.push_back(BareParseSeconds(documents.guide));
    const double parse = Median(parses);
    const ImportFigures dayImport = MeasureImports(documents, host, day, size.repetitions);
    const ImportFigures weekImport = MeasureImports(documents, host, week, size.repetitions);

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

    // Per-channel delivery at two guide sizes; the main guide is reused when it is one of them.
    // A sweep of a small guide takes well under a millisecond: more sweeps steady the median.
    const int sweeps = 4 * size.repetitions;
    auto perChannel = [&](int channels) {
      if (channels == documents.channels)
        return PerChannelDelivery(documents, host, day, sweeps);
      const GuideDocuments other = bench::MakeGuideDocuments(channels, kDays, firstDay);
      return PerChannelDelivery(other, host, day, sweeps);
    };
    const double fewer = perChannel(size.fewerChannels);
    const double more = perChannel(size.moreChannels);
    table.Row("per-channel delivery after a 24-hour load, " + std::to_string(size.moreChannels) +
                  " channels ÷ " + std::to_string(size.fewerChannels) + " channels",
              Format("%.2f µs", more * 1e6), Format("%.2f µs", fewer * 1e6), more / fewer);

    const std::string documentText = Megabytes(documentBytes) + " document";
    table.Row(
        "peak resident memory during the 7-day load, above the resident size before it, ÷ "
        "document size",
        weekMemory.peak < 0 ? "n/a" : Megabytes(weekMemory.peak - weekMemory.before), documentText,
        weekMemory.peak < 0 ? -1 : (weekMemory.peak - weekMemory.before) / documentBytes);
    table.Row("the same during the 24-hour load",
              dayMemory.peak < 0 ? "n/a" : Megabytes(dayMemory.peak - dayMemory.before),
              documentText,
              dayMemory.peak < 0 ? -1 : (dayMemory.peak - dayMemory.before) / documentBytes);
    table.Row(
        "resident memory still held after the 7-day load and import, above the size "
        "before it, ÷ document size",
        Megabytes(weekMemory.held - weekMemory.before), documentText,
        (weekMemory.held - weekMemory.before) / documentBytes);
    table.Row("the same after a 24-hour load", Megabytes(dayMemory.held - dayMemory.before),
              documentText, (dayMemory.held - dayMemory.before) / documentBytes);

    // The playlist is read whole: its one "channels" element holds every channel, so a read of
    // one child of the root at a time would hold it whole as well. The rows show what the whole
    // read holds beside the line-up it builds, and what a streamed read would hold instead.
    const double lineUpBytes = static_cast<double>(lineUp.playlist.size());
    const std::string lineUpText = Format("%.0f KB", lineUpBytes / 1e3) + " document";
    const bool lineUpPeaks = lineUpMemory.peak >= 0 && streamedLineUp.peak >= 0;
    const double lineUpPeak = lineUpMemory.peak - lineUpMemory.before;
    const double passing = lineUpPeak - lineUpMemory.kept;
    const double streamedPeak = streamedLineUp.peak - streamedLineUp.before;
    table.Row("peak resident memory during the playlist load of a " +
                  std::to_string(kLineUpChannels) +
                  "-channel line-up, read whole, above the resident size before it, ÷ document "
                  "size",
              lineUpPeaks ? Megabytes(lineUpPeak) : "n/a", lineUpText,
              lineUpPeaks ? lineUpPeak / lineUpBytes : -1);
    table.Row("of it the line-up itself: the bytes still allocated after the load ÷ document size",
              Megabytes(lineUpMemory.kept), lineUpText, lineUpMemory.kept / lineUpBytes);
    table.Row(
        "peak resident memory of a streamed read of that playlist (the guide's reader, one child "
        "of its root at a time, keeping nothing) ÷ what the whole read holds beside the line-up "
        "(its peak less the line-up)",
        lineUpPeaks ? Megabytes(streamedPeak) : "n/a",
        lineUpPeaks ? Megabytes(passing) + " whole" : "n/a",
        lineUpPeaks ? streamedPeak / passing : -1);
  }

  // The server writes five days of guide; more channels make a document of the same size.
  const ServerFigures server =
      MeasureAgainstServer(size.channels * kDays / 5, host, size.repetitions);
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
  table.Row("`GetTimers` on a second host thread while the guide loads (" +
                Milliseconds(server.guideLoad) + " with its fetch) ÷ the same request when idle",
            server.timerDuringLoad < 0 ? "n/a" : Milliseconds(server.timerDuringLoad),
            Milliseconds(server.timerIdle) + " idle",
            server.timerDuringLoad < 0 ? -1 : server.timerDuringLoad / server.timerIdle);
  table.Row("the same while a guide fetched beforehand is read (" + Milliseconds(server.guideRead) +
                ", no download beside the request)",
            server.timerDuringRead < 0 ? "n/a" : Milliseconds(server.timerDuringRead),
            Milliseconds(server.timerIdle) + " idle",
            server.timerDuringRead < 0 ? -1 : server.timerDuringRead / server.timerIdle);
  table.Row("the same while the other host thread only parses a copy of that guide bare (" +
                Milliseconds(server.bareParse) + ", no add-on work): the floor of the row above",
            server.timerDuringParse < 0 ? "n/a" : Milliseconds(server.timerDuringParse),
            Milliseconds(server.timerIdle) + " idle",
            server.timerDuringParse < 0 ? -1 : server.timerDuringParse / server.timerIdle);
  table.Print();
  printf(
      "\nmedians of %d runs; delivery hands every tag to the stand-in host, which counts and "
      "drops it\n",
      size.repetitions);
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

  // The settings globals as a created add-on holds them: no server yet, no guide shift.
  g_ServerURL.clear();
  g_iEPGTimeShift = 0;
  g_bTSOverride = true;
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
