// Figures for the programme guide: importing a large guide document, the bare XML parse that the
// import can never go below, and one guide request per channel served from the stored guide.
//
// The store runs against the stand-in host's real libraries with no driver attached, so guide
// tags handed to the host are dropped there and the figures measure the add-on's own work.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "PVRIptvData.h"
#include "client.h"

namespace {

constexpr int kChannels = 2000;
constexpr int kDays = 3;
constexpr int kFirstChannelId = 1001;
constexpr time_t kRequestWindowSeconds = 6 * 60 * 60;
const char* const kServerUrl = "http://quellvar.bench:8089/";

// ---- The synthetic server documents --------------------------------------------------------

struct ServerDocuments {
  std::string playlist;
  std::string guide;
  long long programmes = 0;
  time_t first = 0;  // start of the earliest programme
  time_t last = 0;   // end of the latest programme
};

const char* const kWords[] = {"river",  "studio",   "evening", "report", "island",  "kitchen",
                              "season", "market",   "weather", "match",  "story",   "journey",
                              "garden", "history",  "machine", "city",   "family",  "quiz",
                              "live",   "mountain", "ocean",   "music",  "science", "night"};
const char* const kCategories[] = {"News",    "Sport",    "Film", "Series", "Documentary",
                                   "Kids",    "Music",    "Quiz", "Drama",  "Comedy",
                                   "Weather", "Magazine", "Talk"};
const int kDurationsMinutes[] = {20, 30, 30, 45, 60, 60, 90, 120};

template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

// A fixed seed and only the generator's raw output, so every run builds the same bytes.
class Generator {
 public:
  size_t pick(size_t count) { return static_cast<size_t>(engine_() % count); }
  const char* word() { return kWords[pick(CountOf(kWords))]; }

 private:
  std::mt19937 engine_{20270301u};
};

// Local time as the server writes it: DDMMYYYYhhmm.
std::string Stamp(time_t when) {
  struct tm fields;
  localtime_r(&when, &fields);
  char text[32];
  snprintf(text, sizeof(text), "%02d%02d%04d%02d%02d", fields.tm_mday, fields.tm_mon + 1,
           fields.tm_year + 1900, fields.tm_hour, fields.tm_min);
  return text;
}

time_t GuideStart() {
  struct tm fields;
  memset(&fields, 0, sizeof(fields));
  fields.tm_year = 2027 - 1900;
  fields.tm_mon = 2;  // March
  fields.tm_mday = 1;
  fields.tm_isdst = -1;
  return mktime(&fields);
}

void AppendWords(Generator& generator, std::string& text, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (i > 0)
      text += ' ';
    text += generator.word();
  }
}

// kChannels guide channels, each with kDays days of back-to-back programmes; every programme has
// a title, a category, a description (some with entities) and an icon.
ServerDocuments MakeDocuments() {
  ServerDocuments documents;
  Generator generator;
  documents.first = GuideStart();
  const time_t guideEnd = documents.first + kDays * 24 * 60 * 60;
  documents.last = documents.first;
  char number[64];

  documents.playlist =
      "<result><categories><category id=\"1\" name=\"All\"/></categories><channels>";
  documents.guide.reserve(56u << 20);
  documents.guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<programms>\n";
  for (int channel = 0; channel < kChannels; channel++) {
    snprintf(number, sizeof(number), "%04d", channel + 1);
    const std::string guideId = std::string("g") + number;
    const std::string name = std::string("Channel ") + number;
    documents.playlist += "<channel id=\"" + std::to_string(kFirstChannelId + channel) +
                          "\" epg_id=\"" + guideId + "\" name=\"" + name +
                          "\" group=\"1\" logo=\"c" + number + ".png\"/>";

    documents.guide += "<channel id=\"" + guideId + "\" name=\"" + name + "\">\n";
    int programme = 0;
    for (time_t start = documents.first; start < guideEnd; programme++) {
      time_t stop = start + 60 * kDurationsMinutes[generator.pick(CountOf(kDurationsMinutes))];
      std::string title = generator.word();
      title[0] = static_cast<char>(title[0] - 'a' + 'A');
      if (generator.pick(8) == 0) {
        title += " &amp; ";
        title += generator.word();
      } else {
        AppendWords(generator, title.append(" "), 1 + generator.pick(2));
      }
      std::string description;
      AppendWords(generator, description, 4 + generator.pick(32));
      if (generator.pick(3) == 0)
        description += " &amp; more, &quot;live&quot; from the studio &lt;HD&gt;";
      description += '.';

      documents.guide += "<program start=\"" + Stamp(start) + "\" stop=\"" + Stamp(stop) +
                         "\" title=\"" + title + "\" category=\"" +
                         kCategories[generator.pick(CountOf(kCategories))] + "\"><description>" +
                         description + "</description>";
      snprintf(number, sizeof(number), "%04d/%05d", channel + 1, programme);
      documents.guide += std::string("<icon src=\"http://img.quellvar.bench/epg/") + number +
                         ".jpg\"/></program>\n";
      documents.programmes++;
      if (stop > documents.last)
        documents.last = stop;
      start = stop;
    }
    documents.guide += "</channel>\n";
  }
  documents.playlist += "</channels></result>";
  documents.guide += "</programms>\n";
  return documents;
}

const ServerDocuments& Documents() {
  static const ServerDocuments documents = MakeDocuments();
  return documents;
}

// ---- The store, answering the server's documents from memory ---------------------------------

class InMemoryStore : public PVRIptvData {
 public:
  // The base constructor's own playlist load sees no server URL (the settings globals leave it
  // empty); the playlist is loaded here again, through this class's fetch.
  explicit InMemoryStore(const ServerDocuments& documents) : documents_(documents) {
    m_strServerUrl = kServerUrl;
    if (!LoadPlayList() || m_vecChannels.size() != static_cast<size_t>(kChannels))
      throw std::runtime_error("the in-memory store could not load the synthetic playlist");
  }

  int GetFileContents(CStdString& url, std::string& content) override {
    const std::string base = std::string(kServerUrl) + "xbmc.pvr/";
    if (url == base + "epg") {
      guideFetches++;
      content = documents_.guide;
    } else if (url == base + "playlist") {
      content = documents_.playlist;
    } else {
      content.clear();
    }
    return static_cast<int>(content.size());
  }

  long long StoredProgrammes() const {
    long long count = 0;
    for (const PVRIptvEpgChannel& channel : m_vecEpgChannels)
      count += static_cast<long long>(channel.entries.size());
    return count;
  }

  // The guide's payload as kept after the load: records, entry vectors, text blocks and names too
  // long for the strings' inline buffer; the allocator's own overhead is not counted.
  double RetainedGuideBytes() const {
    auto heapText = [](const std::string& text) {
      // libstdc++ keeps up to 15 characters inside the string object.
      return text.capacity() > 15 ? static_cast<double>(text.capacity() + 1) : 0.0;
    };
    double bytes = static_cast<double>(m_vecEpgChannels.capacity() * sizeof(PVRIptvEpgChannel));
    for (const PVRIptvEpgChannel& channel : m_vecEpgChannels) {
      bytes += heapText(channel.strEpgId) + heapText(channel.strEpgName);
      bytes += static_cast<double>(channel.entries.capacity() * sizeof(PVRIptvEpgEntry));
      bytes += heapText(channel.strTexts);
    }
    return bytes;
  }

  long long guideFetches = 0;

 private:
  const ServerDocuments& documents_;
};

// ---- Memory figures --------------------------------------------------------------------------

// A "Vm...:" line of /proc/self/status in bytes; -1 when it cannot be read.
long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0)
      return std::atoll(line.c_str() + length) * 1024;
  }
  return -1;
}

// Resets the resident high-water mark (VmHWM) to the current resident size; false when the
// kernel does not allow it, in which case no peak figure is reported.
bool ResetResidentPeak() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return clearRefs.good();
}

// The seconds of one guide import, as last measured, for the raw parse's ratio.
double g_importSecondsPerIteration = 0;

using Clock = std::chrono::steady_clock;

// ---- Benchmarks ------------------------------------------------------------------------------

void BM_GuideImport(benchmark::State& state) {
  const ServerDocuments& documents = Documents();
  InMemoryStore store(documents);

  // Freed memory of earlier runs goes back to the kernel first, so the peak below is this
  // import's own.
  malloc_trim(0);
  const bool peakKnown = ResetResidentPeak();
  const long long residentBefore = StatusBytes("VmRSS:");

  const Clock::time_point begin = Clock::now();
  for (auto _ : state) {
    if (!store.LoadEPG(documents.first, documents.last)) {
      state.SkipWithError("the guide import failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  g_importSecondsPerIteration = seconds / static_cast<double>(state.iterations());

  if (store.StoredProgrammes() != documents.programmes) {
    state.SkipWithError("the import did not store every programme of the window");
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(documents.guide.size()));
  state.counters["document_bytes"] =
      benchmark::Counter(static_cast<double>(documents.guide.size()), benchmark::Counter::kDefaults,
                         benchmark::Counter::kIs1024);
  state.counters["programmes"] = static_cast<double>(store.StoredProgrammes());
  state.counters["programmes_per_s"] = benchmark::Counter(
      static_cast<double>(store.StoredProgrammes()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["store_bytes"] = benchmark::Counter(
      store.RetainedGuideBytes(), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  const long long residentPeak = StatusBytes("VmHWM:");
  if (peakKnown && residentBefore >= 0 && residentPeak >= residentBefore) {
    state.counters["peak_rss_growth"] =
        benchmark::Counter(static_cast<double>(residentPeak - residentBefore),
                           benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  }
}

void BM_RawParse(benchmark::State& state) {
  const ServerDocuments& documents = Documents();
  const Clock::time_point begin = Clock::now();
  for (auto _ : state) {
    // The writable copy and the in-place parse, as the import makes them.
    std::string text = documents.guide;
    rapidxml::xml_document<> document;
    try {
      document.parse<0>(&text[0]);
    } catch (const rapidxml::parse_error& error) {
      state.SkipWithError(error.what());
      return;
    }
    benchmark::DoNotOptimize(document.first_node());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(documents.guide.size()));
  // How many raw parses one import costs; present when the import ran before in this process.
  if (g_importSecondsPerIteration > 0) {
    state.counters["import_vs_raw"] =
        g_importSecondsPerIteration / (seconds / static_cast<double>(state.iterations()));
  }
}

void BM_GuideRequestsAllChannels(benchmark::State& state) {
  const ServerDocuments& documents = Documents();
  InMemoryStore store(documents);
  ADDON_HANDLE_STRUCT handle;
  memset(&handle, 0, sizeof(handle));

  std::vector<PVR_CHANNEL> channels(kChannels);
  for (int i = 0; i < kChannels; i++) {
    memset(&channels[i], 0, sizeof(PVR_CHANNEL));
    channels[i].iUniqueId = static_cast<unsigned int>(kFirstChannelId + i);
  }

  // One request for the whole guide loads it and records its window; the 6-hour requests that
  // follow start at that window's start and end inside it, so the stored guide serves them.
  store.GetEPGForChannel(&handle, channels[0], documents.first, documents.last);
  const long long fetchesAfterLoad = store.guideFetches;
  if (fetchesAfterLoad != 1 || store.StoredProgrammes() != documents.programmes) {
    state.SkipWithError("the first guide request did not load the whole guide");
    return;
  }

  const time_t windowStart = documents.first;
  const time_t windowEnd = windowStart + kRequestWindowSeconds;
  for (auto _ : state) {
    for (const PVR_CHANNEL& channel : channels)
      store.GetEPGForChannel(&handle, channel, windowStart, windowEnd);
  }
  if (store.guideFetches != fetchesAfterLoad) {
    state.SkipWithError("a request within the stored window reloaded the guide");
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(channels.size()));
  state.counters["channels"] = static_cast<double>(channels.size());
}

// The import first: its peak memory is measured before other benchmarks have used the heap, and
// the raw parse reports its ratio to it.
BENCHMARK(BM_GuideImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuideRequestsAllChannels)->Unit(benchmark::kMicrosecond);

// Binds the add-on's host globals to the stand-in host's libraries for the whole run.
class HostBinding {
 public:
  HostBinding() : baseDir_(NIMBREL_HOST_DIR) {
    handle_.libBasePath = baseDir_.c_str();
    handle_.addonData = nullptr;
    XBMC = new ADDON::CHelper_libXBMC_addon;
    PVR = new CHelper_libXBMC_pvr;
    if (!XBMC->RegisterMe(&handle_) || !PVR->RegisterMe(&handle_))
      throw std::runtime_error("cannot bind the stand-in host libraries in " + baseDir_);
    // A driver attached only long enough to keep the store's log lines off standard error: the
    // setting stays with the loaded libraries, and with no sink left the host drops transfers.
    standin::HostServices(baseDir_).quiet(true);
  }
  ~HostBinding() {
    delete PVR;
    PVR = nullptr;
    delete XBMC;
    XBMC = nullptr;
  }
  HostBinding(const HostBinding&) = delete;
  HostBinding& operator=(const HostBinding&) = delete;

 private:
  std::string baseDir_;
  AddonHostHandle handle_;
};

}  // namespace

int main(int argc, char** argv) {
  // Guide times are local time: one zone for every run keeps the figures comparable.
  setenv("TZ", "UTC", 1);
  tzset();
  g_ServerURL.clear();
  g_iEPGTimeShift = 0;
  g_bTSOverride = true;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  try {
    HostBinding binding;
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    fprintf(stderr, "guide_bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
