#pragma once
// The backend store: the one object that owns everything the add-on knows about the Quellvar
// server (channel groups, channels, guide, record list) and answers every request the PVR entries
// forward. Its operations are virtual and call one another virtually, so an override of one (the
// fetch, for instance) changes every path that uses it. What it keeps is declared in
// PVRIptvTypes.h; its definitions lie in one file per subsystem: PVRIptvConstruction.cpp (the
// top: construction, which loads the playlist), PVRIptvPlaylist.cpp, PVRIptvGuide.cpp,
// PVRIptvRecords.cpp, PVRIptvTimers.cpp, PVRIptvUtilities.cpp, PVRIptvDateTime.cpp (the server's
// date texts, read and written) and PVRIptvData.cpp (the bottom: server URLs and the fetch).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <p8-platform/threads/threads.h>
#include <p8-platform/util/StdString.h>

#include "PVRIptvEpgIndex.h"
#include "PVRIptvLocking.h"
#include "PVRIptvTypes.h"
#include "XmlScanner.h"

#include <rapidxml/rapidxml.hpp>

class PVRIptvData : public P8PLATFORM::CThread {
 public:
  // Copies the settings from the globals and loads the playlist at once; a failed load leaves
  // the store with empty lists. Queues "%d channels loaded." when the load succeeded.
  PVRIptvData(void);
  virtual ~PVRIptvData(void);
  PVRIptvData(const PVRIptvData&) = delete;
  PVRIptvData& operator=(const PVRIptvData&) = delete;

  // The thread is never started; the body returns at once.
  void* Process(void) override;

  // Channels and groups, filled once at construction and read-only afterwards.
  virtual int GetChannelsAmount(void);
  virtual PVR_ERROR GetChannels(ADDON_HANDLE handle, bool bRadio);
  // Copies the channel with the record's unique id into `myChannel` (the fields the live stream
  // needs); false, leaving it untouched, when there is none.
  virtual bool GetChannel(const PVR_CHANNEL& channel, PVRIptvChannel& myChannel);
  virtual int GetChannelGroupsAmount(void);
  virtual PVR_ERROR GetChannelGroups(ADDON_HANDLE handle, bool bRadio);
  virtual PVR_ERROR GetChannelGroupMembers(ADDON_HANDLE handle, const PVR_CHANNEL_GROUP& group);

  // Hands the channel's guide for the window to the host, reloading it first when the stored
  // guide does not cover the window. Always 0.
  virtual PVR_ERROR GetEPGForChannel(ADDON_HANDLE handle, const PVR_CHANNEL& channel, time_t iStart,
                                     time_t iEnd);

  // Recordings and timers: each reloads the record list first; -3 when it cannot be loaded.
  virtual PVR_ERROR GetRecordings(ADDON_HANDLE handle);
  virtual int GetRecordingAmount(void);  // counts the last load, does not load
  virtual PVR_ERROR GetTimers(ADDON_HANDLE handle);
  virtual int GetTimersAmount(void);  // counts the last load, does not load

  // Asks the host to reload channels and groups when `strNewPath` is not empty.
  virtual void ReaplyChannelsLogos(const char* strNewPath);

  // Timer commands: one server command each, whose reply "OK" means success.
  virtual PVR_ERROR AddTimer(const PVR_TIMER& timer);
  virtual PVR_ERROR UpdateTimer(const PVR_TIMER& timer);
  virtual PVR_ERROR DeleteTimer(const PVR_TIMER& timer);
  // Local time as "%d%m%Y_%H%M%S".
  virtual std::string DateTimeToString(time_t time);

  virtual bool LoadPlayList(void);
  // Loads the guide, keeping the programmes that overlap the window (shifted by the configured
  // time shift). The new guide is built beside the stored one, which it replaces only once the
  // whole document has been read: a failed fetch, parse or half-way failure keeps the earlier
  // guide. Date texts of twelve digits are converted through ParseDateTime once per load: for
  // each hour of the guide, its first and last minute, and each text on its own only where the
  // clock does not run evenly through its hour; a date text of another shape is converted every
  // time it is met. A programme never ends before it starts (ProgrammeEnd).
  virtual bool LoadEPG(time_t iStart, time_t iEnd);
  // Fetches `url` through the host's file access; answers the number of bytes in `strContent`,
  // 0 (with `strContent` empty) when nothing could be fetched. A failed read (the host answers -1,
  // or more than was asked for) and a reply too large for memory or for the answer fetch nothing.
  virtual int GetFileContents(CStdString& url, std::string& strContent);
  // Receives a reply as it arrives.
  class ContentSink {
   public:
    virtual ~ContentSink() = default;
    // The length the host announces, before the first bytes; 0 when it does not know it.
    virtual void Announced(int64_t iLength) { (void)iLength; }
    // The next `iLength` bytes.
    virtual void Append(const char* pData, size_t iLength) = 0;
  };
  // Fetches `url` through the host's file access, handing each piece read to `sink` as it arrives;
  // answers the number of bytes fetched, 0 when nothing could be fetched (also after pieces were
  // handed over, when a later read fails). An exception from `sink` ends the fetch. GetFileContents
  // keeps what this hands over.
  virtual int StreamFileContents(CStdString& url, ContentSink& sink);
  // The channel with guide id `id`, or else with a name `name` (spaces as underscores in the
  // guide name); an empty name matches no name. Points into m_vecChannels.
  virtual PVRIptvChannel* FindChannel(const std::string& strId, const std::string& strName);
  // The first group named exactly `strName`, or null.
  virtual PVRIptvChannelGroup* FindGroup(const std::string& strName);
  // The first guide channel with id `strId`, or null; valid until the next guide load.
  virtual PVRIptvEpgChannel* FindEpg(const std::string& strId);
  // Answers the guide channel that belongs to `channel`, or null. The pointer stays valid until
  // the next guide load replaces m_vecEpgChannels; callers hold m_guideMutex while they use it.
  virtual PVRIptvEpgChannel* FindEpgForChannel(PVRIptvChannel& channel);
  // Reads "DDMMYYYYhhmm" (true) or "DD.MM.YYYY hh:mm" (false) as local time, the same instant
  // whatever was read before: a time of the hour repeated when summer time ends is its first
  // occurrence, a time the clock skips is the instant of the change (LocalTimeToInstant); -1 when
  // mktime cannot represent it.
  virtual time_t ParseDateTime(CStdString strDate, bool iDateFormat = true);
  // Decompresses gzip data; false, with `strUncompressed` empty, for data that is not a complete
  // gzip stream. An empty input answers true with an empty text.
  virtual bool GzipInflate(const std::string& compressedBytes, std::string& uncompressedBytes);
  // Fetches `strFilePath`, through the user-folder file `strCachedName` when `bUseCache` is set.
  virtual int GetCachedFileContents(const std::string& strCachedName,
                                    const std::string& strFilePath, std::string& strContent,
                                    const bool bUseCache = false);
  // The value behind the first `strMarkerName` in `strLine` (quoted or up to the next space).
  virtual std::string ReadMarkerValue(std::string& strLine, const char* strMarkerName);
  // A non-negative number made from the two joined texts.
  virtual int GetChannelId(const char* strChannelName, const char* strStreamUrl);
  virtual bool LoadRecordings(void);

  std::string url_encode(const std::string& value);

 protected:
  // What the store asks the server for: its three documents, a channel's stream and the timer
  // commands. Each path is named once, in ServerUrl.
  enum class ServerPath {
    Playlist,
    Guide,
    Records,
    ChannelStream,
    AddRecord,
    StopRecord,
    DeleteRecord,
    Count
  };
  // A server URL: the base URL directly followed by the path (the setting carries its own "/"),
  // `strQuery` (a command's or stream's parameters) and the host's protocol options the path asks
  // for.
  CStdString ServerUrl(ServerPath path, const std::string& strQuery = std::string()) const;

  bool m_bShiftOverride;
  bool m_bEpgLoaded GUARDED_BY(m_guideMutex);
  int m_iShiftSeconds;
  long m_iEpgStart GUARDED_BY(m_guideMutex);
  long m_iEpgEnd GUARDED_BY(m_guideMutex);
  std::string m_strServerUrl;
  std::vector<PVRIptvChannelGroup> m_vecGroups;
  std::vector<PVRIptvChannel> m_vecChannels;
  std::vector<PVRIptvEpgChannel> m_vecEpgChannels GUARDED_BY(m_guideMutex);
  std::vector<PVRIptvRecording> m_vecRecords GUARDED_BY(m_mutex);
  // Held over each whole operation that reads or refills the record list, so that host threads
  // asking at once never see it emptied under them. Recursive: operations call one another
  // (UpdateTimer calls DeleteTimer).
  PVRIptvMutex m_mutex;
  // The same for the guide (m_vecEpgChannels, m_epgIndex, m_bEpgLoaded and the loaded window),
  // held over each whole guide request. A guide download or parse holds only this one, so timer,
  // recording and channel requests on other host threads go on meanwhile.
  PVRIptvMutex m_guideMutex;

  // Lookups kept beside the lists so that a request finds its channel and guide channel without
  // walking thousands of them: for each key the position of the first entry that has it.
  // m_channelByUid is built by the playlist load, m_epgIndex by every guide load that reads the
  // guide.
  std::unordered_map<unsigned int, size_t> m_channelByUid;
  // Group name → position in m_vecGroups, kept with every group the playlist load adds.
  std::unordered_map<std::string, size_t> m_groupByName;
  PVRIptvEpgIndex m_epgIndex GUARDED_BY(m_guideMutex);
  // For each channel of m_vecChannels, the position of its guide channel as FindEpgForChannel
  // found it in the stored guide: kNoEpg when it has none, kEpgUnknown before the first lookup.
  // Emptied with every new guide.
  static constexpr int kEpgUnknown = -2;
  static constexpr int kNoEpg = -1;
  std::vector<int> m_epgOfChannel GUARDED_BY(m_guideMutex);

  // How a document is read: fetched whole and parsed at once, or streamed (see LoadDocument).
  enum class DocumentParse { Whole, Streamed };
  // How the guide and the record list are read: Streamed, so that they never sit whole in memory.
  // Read Whole, as the playlist is (whose walk looks across its root's children), they give the
  // same outcome; a store that answers Whole lets the two reads be compared.
  virtual DocumentParse GuideParse(void) const;
  virtual DocumentParse RecordsParse(void) const;

 private:
  enum class DocumentLoad { NotConfigured, FetchFailed, Failed, Loaded };
  // PVRIptvDocumentLoad.h
  struct DocumentMessages;
  // The steps the three document loaders share: configuration check, fetch, nesting check, parse,
  // root lookup, node memory released on every way out. `walk` reads the root and answers whether
  // the document was usable; an exception from a walk (no memory, say) fails the load as a parse
  // error does. Each loader passes its own messages. Whole, the reply is fetched complete and
  // parsed in place; streamed, the root's children are parsed and walked one at a time as the
  // reply arrives, each inside an element of its own, and the answer, the logs and what the walks
  // see are the same.
  template <typename Walk>
  DocumentLoad LoadDocument(ServerPath document, const DocumentMessages& messages,
                            DocumentParse parse, Walk walk);
  template <typename Walk>
  DocumentLoad LoadStreamedDocument(CStdString& strUrl, const DocumentMessages& messages,
                                    Walk& walk);
  // The playlist load's steps: whether the document reports success (a failure is logged), and
  // the groups and channels it adds to m_vecGroups and m_vecChannels, in document order.
  // ReadChannel adds the channel element `pChannelNode` as number `iChannelNumber`, unless it
  // lacks its id or its group attribute.
  bool PlaylistReportsSuccess(const rapidxml::xml_node<>* pRoot);
  void ReadCategories(const rapidxml::xml_node<>* pCategories);
  void ReadChannels(const rapidxml::xml_node<>* pChannels);
  void ReadChannel(const rapidxml::xml_node<>* pChannelNode, int iChannelNumber);
  // The record list's element `pRecordNode` as the record it describes.
  PVRIptvRecording ReadRecord(const rapidxml::xml_node<>* pRecordNode);
  // Reloads the record list (LoadRecordings); when it cannot be loaded, logs "Unable to load
  // records file" with the base URL and answers false.
  bool ReloadRecords(void) EXCLUSIVE_LOCKS_REQUIRED(m_mutex);
  // Asks the host to reload its recordings, then its timers.
  void RefreshRecordsAndTimers(void);
  // Sends one command; "OK" answers 0 and asks the host to refresh its timers.
  PVR_ERROR SendCommand(const CStdString& strUrl, const char* strFailure);
  PVRIptvChannel* FindChannelByUid(unsigned int iUniqueId);
  // The first record whose id equals `strRecordId`; when none does, the first whose id equals it
  // without regard to ASCII case; null when neither is found.
  PVRIptvRecording* FindRecord(const std::string& strRecordId) EXCLUSIVE_LOCKS_REQUIRED(m_mutex);
};
