#pragma once
// Focused tests of the store: the add-on's host bindings (the XBMC and PVR globals) are bound to
// the stand-in host's real libraries, and the store's fetch is replaced by a table of replies.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "HostRecords.h"
#include "PVRIptvData.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "TimeZone.h"

namespace testing_support {

// Binds XBMC and PVR for the lifetime of the object, as ADDON_Create does, and gives the host's
// view of what the store logged and transferred. Settings globals are reset to their load values.
class BoundHost {
 public:
  BoundHost();
  ~BoundHost();
  standin::HostServices& host() { return *host_; }

 private:
  standin::test::ScratchDirectory userDir_;
  std::unique_ptr<standin::HostServices> host_;
  AddonHostHandle handle_{};
};

// The base URL the scripted store answers for.
extern const char* const kScriptedServerUrl;

// A store whose fetch answers from a table of replies (the URL, or the longest registered prefix
// of it, → body; a URL the table does not cover fetches nothing). The constructor's own playlist
// load runs while the store is still a plain PVRIptvData and sees an empty server URL; `Create`
// then sets the URL and loads the playlist reply again through the table.
class ScriptedStore : public PVRIptvData {
 public:
  // A store with `playlist` as the reply to the playlist URL (empty: no reply) and the playlist
  // loaded from it; the result of that load is kept in `playlistLoaded`.
  static std::unique_ptr<ScriptedStore> Create(const std::string& playlist,
                                               const std::string& serverUrl = kScriptedServerUrl);

  int GetFileContents(CStdString& url, std::string& content) override;
  // The same reply, handed over in pieces of `readSize` bytes (the last one shorter).
  int StreamFileContents(CStdString& url, ContentSink& sink) override;
  // Each calls `fault` first, when set, with its own name, and then does what the store does.
  time_t ParseDateTime(CStdString strDate, bool iDateFormat = true) override;
  PVRIptvChannelGroup* FindGroup(const std::string& strName) override;

  // `path` follows the base URL; an empty body is a reply of no bytes.
  void reply(const std::string& path, const std::string& body);
  void forget(const std::string& path);
  std::vector<std::string> fetched() const;  // URLs asked for, in order

  bool playlistLoaded = false;
  // When set, a URL the table does not cover is fetched through the host's file access, as the
  // store fetches it.
  bool hostFetch = false;
  // The size of the pieces a streamed fetch hands over: the host's reads are of 1024 bytes. A
  // fetch through the host hands each read over in pieces of this size too.
  size_t readSize = 1024;
  // When set, a streamed fetch hands over the whole reply and then fails, as a read that fails
  // at the very end of a transfer does.
  bool failAtEnd = false;
  // Called with the operation's name ("GetFileContents", "StreamFileContents", "ParseDateTime",
  // "FindGroup") before it
  // runs; a test makes it throw to fail that step.
  std::function<void(const std::string& operation)> fault;
  // How the guide and the record list are read; the store streams both.
  using PVRIptvData::DocumentParse;
  DocumentParse guideParse = DocumentParse::Streamed;
  DocumentParse recordsParse = DocumentParse::Streamed;
  DocumentParse GuideParse(void) const override { return guideParse; }
  DocumentParse RecordsParse(void) const override { return recordsParse; }

  // The store's state, for assertions.
  using PVRIptvData::m_bEpgLoaded;
  using PVRIptvData::m_channelByUid;
  using PVRIptvData::m_iEpgEnd;
  using PVRIptvData::m_iEpgStart;
  using PVRIptvData::m_strServerUrl;
  using PVRIptvData::m_vecChannels;
  using PVRIptvData::m_vecEpgChannels;
  using PVRIptvData::m_vecGroups;
  using PVRIptvData::m_vecRecords;

 private:
  ScriptedStore() = default;
  // The store's own fetch through the host, each read handed over in pieces of `readSize`.
  int HostFetchInPieces(CStdString& url, ContentSink& sink);
  // The reply registered for `url` (the exact URL, or else the longest registered prefix of it),
  // or null; records the request.
  const std::string* Reply(const std::string& url);
  mutable std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> fetched_;
};

// One guide load of `store` for the window, as text: its answer, every line it logged (`host` is
// the bound host, cleared first) and the stored guide, so that two loads compare.
std::string GuideLoadOutcome(ScriptedStore& store, standin::HostServices& host, time_t start,
                             time_t end);
// The stored guide as text: every guide channel and every field of each of its programmes.
std::string StoredGuideText(ScriptedStore& store);

}  // namespace testing_support
