#include "StoreHarness.h"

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

  static std::string baseDir;
  baseDir = standin::test::HostDir();
  handle_.libBasePath = baseDir.c_str();
  XBMC = new ADDON::CHelper_libXBMC_addon;
  PVR = new CHelper_libXBMC_pvr;
  if (!XBMC->RegisterMe(&handle_) || !PVR->RegisterMe(&handle_))
    throw std::runtime_error("cannot bind the stand-in host libraries in " +
                             standin::test::HostDir());
}

BoundHost::~BoundHost() {
  delete PVR;
  PVR = nullptr;
  delete XBMC;
  XBMC = nullptr;
  g_ServerURL.clear();
  g_iEPGTimeShift = 0;
}

std::unique_ptr<ScriptedStore> ScriptedStore::Create(const std::string& playlist,
                                                     const std::string& serverUrl) {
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

int ScriptedStore::GetFileContents(CStdString& url, std::string& content) {
  if (fault)
    fault("GetFileContents");
  std::unique_lock<std::mutex> lock(mutex_);
  fetched_.push_back(url);
  content.clear();
  // The exact URL, or else the longest registered prefix of it (a command path such as
  // "records/add?" answers every add command).
  const std::string* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [key, body] : replies_) {
    if (url.compare(0, key.size(), key) == 0 && key.size() >= bestLength) {
      best = &body;
      bestLength = key.size();
    }
  }
  if (best) {
    content = *best;
  } else if (hostFetch) {
    lock.unlock();
    return PVRIptvData::GetFileContents(url, content);
  }
  return static_cast<int>(content.size());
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

}  // namespace testing_support
