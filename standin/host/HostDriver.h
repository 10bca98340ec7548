#pragma once
// The driving side of the stand-in host, for the command-line host and the tests: it opens the
// host's two libraries from a base directory laid out as the media center lays it out, loads the
// add-on library exactly as the media center does (dlopen, get_addon, ADDON_Create), and collects
// what the add-on hands to the host. Everything it collects is copied during the host call.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "xbmc_pvr_types.h"
#include "../common/LoadedLibrary.h"
#include "standin_host.h"
#include "TransferOutcome.h"

namespace standin {

// The levels of the host's log, with the numbers the add-on passes.
enum class LogLevel { Debug = 0, Info = 1, Notice = 2, Error = 3 };

struct LogLine {
  LogLevel level;
  std::string text;
  bool fromHost = false;  // a line of the host's own, not one the add-on logged
};

// One http(s) open of the add-on, once it failed or its file was closed.
struct TransferRecord {
  std::string url;  // the address, without the options
  TransferOutcome outcome = TransferOutcome::Answered;
  long status = 0;      // the HTTP status of the last try; 0 when none came
  long long bytes = 0;  // the body's bytes the add-on could read
  bool ranged = false;  // the last try asked for a range
  bool retried = false;
  std::string error;  // what failed; empty when answered
  std::string reply;  // the start of the body (STANDIN_ADDON_REPLY_SHOWN bytes at most)
};

struct Notification {
  int type;  // 0 info, 1 warning, 2 error
  std::string text;
};

// A guide tag as the host keeps it: the texts are copied, and a null pointer is remembered as such.
struct EpgTag {
  const void* handle = nullptr;
  unsigned int uniqueBroadcastId = 0;
  unsigned int channelNumber = 0;
  long long startTime = 0;
  long long endTime = 0;
  int genreType = 0;
  int genreSubType = 0;
  long long firstAired = 0;
  int parentalRating = 0;
  int starRating = 0;
  bool notify = false;
  int seriesNumber = 0;
  int episodeNumber = 0;
  int episodePartNumber = 0;
  std::string title, plotOutline, plot, iconPath, genreDescription, episodeName;
  // Which of the six text pointers were null, in the order above.
  bool titleNull = false, plotOutlineNull = false, plotNull = false, iconPathNull = false,
       genreDescriptionNull = false, episodeNameNull = false;
};

template <typename Record>
struct Transfer {
  const void* handle;  // the request handle the add-on passed with the record
  Record record;       // a byte copy of the host record
};

// Which host trigger was called, in call order.
enum class Trigger { Timers, Recordings, Channels, ChannelGroups, Epg };

// The host's services, bound from `<baseDir>/library.xbmc.addon/libXBMC_addon-PLATFORM.so` and
// `<baseDir>/library.xbmc.pvr/libXBMC_pvr-PLATFORM.so` (HostLibraryPaths.h). One per process at a
// time: the libraries' services are process-wide, as in the media center. Thread-safe: host threads
// of the add-on may report at once.
class HostServices {
 public:
  explicit HostServices(const std::string& baseDir);  // throws HostError
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  const std::string& baseDir() const { return baseDir_; }

  // See standin_host.h for what these set.
  void configure(const std::string& userPath, const std::string& clientPath,
                 const std::string& logPath);
  void setTimeouts(long connectTimeoutMs, long totalTimeoutMs);
  // The largest reply body a fetch accepts (STANDIN_ADDON_DEFAULT_REPLY_LIMIT at first); the
  // setting stays with the process's host libraries, as the timeouts do.
  void setReplyLimit(long long maxBytes);
  void refuseAddonRegistration(bool refuse);
  void refusePvrRegistration(bool refuse);
  void quiet(bool quiet);
  int liveRegistrations() const;  // add-on and PVR library together
  // Host calls the add-on made with a registration value it had unregistered, since
  // construction or the last take (the media center would use freed memory for each): a test
  // that meets one fails.
  int takeCallsAfterUnregistering();
  int openFiles() const;

  // Snapshots of what has reached the host since construction or the last clear().
  std::vector<LogLine> logs() const;
  std::vector<Notification> notifications() const;
  std::vector<std::string> fetches() const;  // URLs and paths opened with XBMC_open_file
  // Each http(s) open, in the order its transfer was over.
  std::vector<TransferRecord> transfers() const;
  std::vector<Transfer<PVR_CHANNEL>> channels() const;
  std::vector<Transfer<PVR_CHANNEL_GROUP>> channelGroups() const;
  std::vector<Transfer<PVR_CHANNEL_GROUP_MEMBER>> groupMembers() const;
  std::vector<EpgTag> epgTags() const;
  std::vector<Transfer<PVR_TIMER>> timers() const;
  std::vector<Transfer<PVR_RECORDING>> recordings() const;
  std::vector<Trigger> triggers() const;
  // True when a log line (the add-on's or the host's) at `level` (-1: any) contains `text`.
  bool logged(const std::string& text, int level = -1) const;
  void clear();
  // When off, guide tags are counted and dropped instead of kept (epgTags() stays empty), so that
  // a benchmark's deliveries cost the host no copies; on at first.
  void keepGuideTags(bool keep);
  // Guide tags handed over since construction or the last clear(), kept or not.
  int guideTagCount() const;

 private:
  static void onAddonEvent(void* context, int event, int value, const char* text,
                           const standin_transfer* transfer);
  static void onPvrEvent(void* context, int event, const void* handle, const void* record);

  std::string baseDir_;
  void* addonLibrary_ = nullptr;
  void* pvrLibrary_ = nullptr;
  struct Api;
  Api* api_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<LogLine> logs_;
  std::vector<Notification> notifications_;
  std::vector<std::string> fetches_;
  std::vector<TransferRecord> transfers_;
  std::vector<Transfer<PVR_CHANNEL>> channels_;
  std::vector<Transfer<PVR_CHANNEL_GROUP>> channelGroups_;
  std::vector<Transfer<PVR_CHANNEL_GROUP_MEMBER>> groupMembers_;
  std::vector<EpgTag> epgTags_;
  std::vector<Transfer<PVR_TIMER>> timers_;
  std::vector<Transfer<PVR_RECORDING>> recordings_;
  std::vector<Trigger> triggers_;
  // int: the i486 has no 8-byte atomic operations.
  std::atomic<int> guideTagCount_{0};
  std::atomic<bool> keepGuideTags_{true};
};

// The add-on library as the media center loads it: dlopen, the ADDON_* functions and the PVR
// function table that get_addon fills. Loading does not create the add-on.
class AddonLibrary {
 public:
  explicit AddonLibrary(const std::string& libraryPath);  // throws HostError
  // Destroys the add-on first when a creation succeeded and destroy() did not follow, as the
  // media center does before it unloads an add-on; then dlcloses.
  ~AddonLibrary();
  AddonLibrary(const AddonLibrary&) = delete;
  AddonLibrary& operator=(const AddonLibrary&) = delete;

  // ADDON_Create with a host handle naming `hostBaseDir` and the creation properties; answers
  // the host status code. The handle and properties stay alive until destroy().
  int create(const std::string& hostBaseDir, const std::string& userPath,
             const std::string& clientPath);
  // ADDON_Create with the raw arguments (for null-argument cases); the arguments must outlive
  // the add-on. As the media center does, the PVR and GUI API versions are asked first and
  // compared with the host's own: an add-on of other versions is not created (the answer is
  // then ADDON_STATUS_PERMANENT_FAILURE). Right after a creation that answered 0 come the
  // capabilities, the backend name, the connection string and the backend version; a
  // capabilities answer other than PVR_ERROR_NO_ERROR ends the questions there.
  int createRaw(void* hostHandle, void* properties);
  // Whether the host uses the created add-on: only when its capabilities answered
  // PVR_ERROR_NO_ERROR does the media center make further PVR calls.
  bool inUse() const;
  void destroy();  // ADDON_Destroy
  int status();    // ADDON_GetStatus

  // What the add-on answered around its last creation (empty texts for what was not asked).
  struct CreationAnswers {
    std::string pvrApiVersion;
    std::string guiApiVersion;
    int capabilitiesResult = PVR_ERROR_UNKNOWN;
    PVR_ADDON_CAPABILITIES capabilities{};
    std::string backendName;
    std::string connectionString;
    std::string backendVersion;
  };
  const CreationAnswers& creationAnswers() const { return answers_; }
  // The add-on's functions the host called around creations and destructions, by name, in order.
  const std::vector<std::string>& hostCalls() const { return hostCalls_; }

  // The table as get_addon filled it.
  const PVRClient& pvr() const { return table_; }
  // Any exported symbol of the add-on library, or null.
  void* symbol(const char* name) const;

  // The add-on's exported ADDON_* functions.
  using CreateFn = int (*)(void*, void*);
  using StatusFn = int (*)();
  using VoidFn = void (*)();
  using HasSettingsFn = bool (*)();
  using GetSettingsFn = unsigned int (*)(ADDON_StructSetting***);
  using SetSettingFn = int (*)(const char*, const void*);
  using AnnounceFn = void (*)(const char*, const char*, const char*, const void*);
  CreateFn Create = nullptr;
  StatusFn GetStatus = nullptr;
  VoidFn Destroy = nullptr;
  VoidFn ReadSettings = nullptr;
  HasSettingsFn HasSettings = nullptr;
  GetSettingsFn GetSettings = nullptr;
  SetSettingFn SetSetting = nullptr;
  VoidFn Stop = nullptr;
  VoidFn FreeSettings = nullptr;
  AnnounceFn Announce = nullptr;

 private:
  // The text an entry answers, with its call noted; "" for a null entry or text.
  std::string askText(const char* name, const char* (*entry)());

  void* library_ = nullptr;
  bool created_ = false;  // ADDON_Create answered 0 and no destroy() followed
  CreationAnswers answers_;
  std::vector<std::string> hostCalls_;
  PVRClient table_{};
  std::string hostBaseDir_, userPath_, clientPath_;
  AddonHostHandle hostHandle_{};
  PVR_PROPERTIES properties_{};
};

// Writes `<userPath>/settings.xml` in the media center's format, creating the directory; names
// and values are XML-escaped. Throws HostError naming the path when it cannot.
void writeSettings(const std::string& userPath,
                   const std::vector<std::pair<std::string, std::string>>& settings);
// The settings stored in `<userPath>/settings.xml` (id and value, in file order; a setting without
// a value is left out), read as the host's library reads them (SettingsFile.h); empty when there
// is no such file. Throws HostError naming the path when the file is malformed.
std::vector<std::pair<std::string, std::string>> readSettings(const std::string& userPath);

}  // namespace standin
