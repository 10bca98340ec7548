/*
 * Runs the store against a table of replies and renders what it did as comparable text. Both fetch
 * overrides look a URL up through Reply, which also logs the request under the mutex, and fall
 * back to the host only when hostFetch is set. Create must come first: it keeps the URL from the
 * base constructor, sets it, then loads the playlist through the overrides. GuideLoadOutcome
 * drives one guide load and appends StoredGuideText to the logged lines.
 */
#include "StoreHarness.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "client.h"

namespace testing_support {

const char* const kScriptedServerUrl = "http://quellvar.test:8089/";

BoundHost::BoundHost() {
  // The bindings are process-wide globals, as in the add-on: one BoundHost at a time.
  if (XBMC || PVR)
    throw std::logic_error("a BoundHost already holds the add-on's host bindings");
  host_ = std::make_unique<standin::HostServices>(standin::test::HostDir());
  host_->configure(userDir_.path(), standin::test::AddonDir(), "");
  host_->quiet(true);
  g_ServerURL.clear();
  g_iEPGTimeShift = 0;
  g_bTSOverride = true;
  g_strUserPath = userDir_.path();

  // Static because handle_ keeps only the c_str pointer, which must not dangle while the libraries
  // may still read it; the assignment below refreshes it for every new object.
  static std::string baseDir;
  baseDir = standin::test::HostDir();
  handle_.libBasePath = baseDir.c_str();
  XBMC = new ADDON::CHelper_libXBMC_addon;
  PVR = new CHelper_libXBMC_pvr;
  if (!XBMC->RegisterMe(&handle_) || !PVR->RegisterMe(&handle_))
    throw std::runtime_error("cannot bind the stand-in host libraries in " +
                             standin::test::HostDir());
}

// The body runs before the members are destroyed, so the bindings are released while host_ and the
// user directory still exist.
BoundHost::~BoundHost() {
  ReleaseHostBindings();
  g_ServerURL.clear();
  g_iEPGTimeShift = 0;
}

std::unique_ptr<ScriptedStore> ScriptedStore::Create(const std::string& playlist,
                                                     const std::string& serverUrl) {
  // The base constructor would load from g_ServerURL while the overrides are not yet in effect, so
  // the global is emptied around the construction and then put back.
  std::string savedUrl = g_ServerURL;
  g_ServerURL.clear();
  std::unique_ptr<ScriptedStore> store(new ScriptedStore);
  g_ServerURL = savedUrl;
  store->m_strServerUrl = serverUrl;
  if (!playlist.empty())
    store->reply("xbmc.pvr/playlist", playlist);
  store->playlistLoaded = store->LoadPlayList();
  return store;
}

// The pointer leads into the map: adding other keys leaves it valid, but forget of its key ends it
// and reply on that key changes the text behind it.
const std::string* ScriptedStore::Reply(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  fetched_.push_back(url);
  // The exact URL, or else the longest registered prefix of it (a command path such as
  // "records/add?" answers every add command).
  const std::string* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [key, body] : replies_) {
    // An exact match is the longest possible prefix, so it needs no case of its own. With
    // "records/" and "records/add?" registered, "records/add?x=1" takes the second.
    if (url.compare(0, key.size(), key) == 0 && key.size() >= bestLength) {
      best = &body;
      bestLength = key.size();
    }
  }
  return best;
}

// The return value is the byte count, so an empty reply and an uncovered URL without hostFetch
// both give 0 and empty content.
int ScriptedStore::GetFileContents(CStdString& url, std::string& content) {
  if (fault)
    fault("GetFileContents");
  content.clear();
  const std::string* reply = Reply(url);
  if (reply)
    content = *reply;
  else if (hostFetch)
    return PVRIptvData::GetFileContents(url, content);
  return static_cast<int>(content.size());
}

namespace {

// Hands `iLength` bytes to `sink` in pieces of `readSize` bytes (at least 1), as the host's reads
// of that size would.
void AppendInPieces(PVRIptvData::ContentSink& sink, const char* pData, size_t iLength,
                    size_t readSize) {
  // A piece of 0 bytes would never advance the loop. With 2500 bytes and a size of 1024 the pieces
  // are 1024, 1024 and 452.
  const size_t piece = readSize > 0 ? readSize : 1;
  for (size_t at = 0; at < iLength; at += piece)
    sink.Append(pData + at, std::min(piece, iLength - at));
}

}  // namespace

int ScriptedStore::StreamFileContents(CStdString& url, ContentSink& sink) {
  if (fault)
    fault("StreamFileContents");
  const std::string* reply = Reply(url);
  if (!reply)
    return hostFetch ? HostFetchInPieces(url, sink) : 0;
  // A copy: a test may replace the reply while the pieces are handed over.
  const std::string body = *reply;
  sink.Announced(static_cast<int64_t>(body.size()));
  AppendInPieces(sink, body.data(), body.size(), readSize);
  return failAtEnd ? 0 : static_cast<int>(body.size());
}

int ScriptedStore::HostFetchInPieces(CStdString& url, ContentSink& sink) {
  // Stands between the host's reads and the caller's sink: the announced length passes unchanged,
  // while each read is cut up separately, so pieces never span two reads.
  struct Pieces : ContentSink {
    ContentSink& sink;
    size_t readSize;
    Pieces(ContentSink& target, size_t size) : sink(target), readSize(size) {}
    void Announced(int64_t iLength) override { sink.Announced(iLength); }
    void Append(const char* pData, size_t iLength) override {
      AppendInPieces(sink, pData, iLength, readSize);
    }
  } pieces(sink, readSize);
  // The qualified call reaches the base fetch; an unqualified one would come back to the override
  // and recurse.
  return PVRIptvData::StreamFileContents(url, pieces);
}

time_t ScriptedStore::ParseDateTime(CStdString strDate, bool iDateFormat) {
  if (fault)
    fault("ParseDateTime");
  return PVRIptvData::ParseDateTime(strDate, iDateFormat);
}

PVRIptvChannelGroup* ScriptedStore::FindGroup(const std::string& strName) {
  if (fault)
    fault("FindGroup");
  return PVRIptvData::FindGroup(strName);
}

void ScriptedStore::reply(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The key takes the server URL of this moment, so a later change of m_strServerUrl leaves
  // earlier replies under the old one.
  replies_[m_strServerUrl + path] = body;
}

void ScriptedStore::forget(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.erase(m_strServerUrl + path);
}

std::vector<std::string> ScriptedStore::fetched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fetched_;
}

std::string GuideLoadOutcome(ScriptedStore& store, standin::HostServices& host, time_t start,
                             time_t end) {
  host.clear();
  std::string outcome = store.LoadEPG(start, end) ? "loaded\n" : "failed\n";
  for (const auto& line : host.logs())
    outcome += std::to_string(static_cast<int>(line.level)) + " " + line.text + "\n";
  // The guide is rendered after a failed load too, which shows what that load left stored.
  return outcome + StoredGuideText(store);
}

std::string StoredGuideText(ScriptedStore& store) {
  std::string outcome;
  for (const PVRIptvEpgChannel& channel : store.m_vecEpgChannels) {
    outcome += "channel " + channel.strEpgId + "|" + channel.strEpgName + "\n";
    for (size_t i = 0; i < channel.entries.size(); i++) {
      const PVRIptvEpgEntry& entry = channel.entries[i];
      outcome += std::to_string(channel.EntryUid(i)) + " " + std::to_string(entry.iStartTime) +
                 "-" + std::to_string(entry.iEndTime) + " " + channel.Text(entry.iProgTitle) + "|" +
                 channel.Text(entry.iDescription) + "|" + channel.Text(entry.iIconUrl) + "|" +
                 channel.Text(entry.iCategory) + "\n";
    }
  }
  return outcome;
}

}  // namespace testing_support
