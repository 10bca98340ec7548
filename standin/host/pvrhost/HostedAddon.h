#pragma once
// One run of the command-line host: the host's services, the add-on as the media center loads
// it, and the requests pvrhost makes through the add-on's PVR function table. Every request has
// a request handle of its own, so the records that come back are told apart by it.

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "HostOptions.h"
#include "PvrTexts.h"

namespace pvrhost {

// A failure pvrhost reports as one line in the user's words: what failed and why. The add-on's
// log text and the server's reply follow as its detail.
struct CommandError : std::runtime_error {
  explicit CommandError(const std::string& message, std::string reply = "",
                        std::string details = "")
      : std::runtime_error(message), serverReply(std::move(reply)), detail(std::move(details)) {}
  // What the server answered the timer command that failed, when it answered; empty otherwise.
  std::string serverReply;
  // The technical account: the entry and its result code, the add-on's log line and the server's
  // reply; empty when the message says it all.
  std::string detail;
};

// What became of the playlist request that the add-on makes when it is created.
struct PlaylistRequest {
  bool made = false;      // the add-on asked for its playlist (it does not without a ServerURL)
  bool answered = false;  // the server answered it with its whole body and no error status
  std::string url;
  standin::TransferRecord transfer;  // what became of it, when made
  std::string error;                 // the first error the add-on logged during the creation
  // The user directory stores a ServerURL: without one the add-on asks the default of its
  // settings description, which nobody chose.
  bool serverStored = false;
};

// What reached the host during one call of an entry of the add-on.
struct CallRecords {
  std::vector<standin::LogLine> logs;  // the lines the add-on logged
  std::vector<standin::TransferRecord> transfers;
  std::vector<standin::Trigger> triggers;
  std::vector<standin::Transfer<PVR_CHANNEL>> channels;
  std::vector<standin::Transfer<PVR_CHANNEL_GROUP>> groups;
  std::vector<standin::Transfer<PVR_CHANNEL_GROUP_MEMBER>> members;
  std::vector<standin::EpgTag> epgTags;
  std::vector<standin::Transfer<PVR_TIMER>> timers;
  std::vector<standin::Transfer<PVR_RECORDING>> recordings;

  // The first error line the add-on logged; empty when it logged none.
  std::string firstError() const;
};

// An entry's result with what reached the host during its call.
template <typename Result>
struct CallAnswer : CallRecords {
  Result result{};
};

// Error lines the add-on logged, and the transfers that failed, since they were last taken.
struct NewErrors {
  std::vector<std::string> lines;
  std::vector<standin::TransferRecord> failedTransfers;
};

struct ChannelGroup {
  PVR_CHANNEL_GROUP group;
  std::vector<PVR_CHANNEL_GROUP_MEMBER> members;
};

class HostedAddon {
 public:
  // Loads the host's libraries and the add-on library; throws CommandError naming the file.
  // `clock` answers the current time, which decides the guide's window.
  explicit HostedAddon(
      const HostOptions& options,
      std::function<time_t()> clock = [] { return std::time(nullptr); });
  HostedAddon(const HostedAddon&) = delete;
  HostedAddon& operator=(const HostedAddon&) = delete;

  // ADDON_Create with the host's base directory, the user directory and the add-on's directory;
  // answers its status code.
  int create();
  // Destroys the add-on when it was created and creates it again, so that an add-on whose server
  // did not answer at its creation loads its line-up anew; answers create()'s status code.
  int recreate();
  // Whether the add-on was created and the server answered its playlist request with a
  // playlist the add-on read (no error was logged meanwhile).
  bool ready() const;
  // When create() last ran; 0 before.
  time_t lastAttempt() const { return lastAttempt_; }
  // Whether create() answered 0 but the add-on's capabilities answered an error, so that the host
  // leaves it unused, as the media center does: no further PVR call reaches it.
  bool leftUnused() const;
  // Throws CommandError unless create() answered 0 and the add-on is not left unused.
  void requireCreated() const;
  // The playlist request of the creation; all false before create().
  const PlaylistRequest& playlistRequest() const { return playlist_; }
  // Why the add-on has no answer from its server, in the user's words naming what to do; empty
  // when the server answered the playlist request.
  std::string serverProblem() const;
  // The same in technical terms: the request and the add-on's log line; empty likewise.
  std::string serverProblemDetail() const;
  // Whether the playlist request of the creation waited its whole timeout for the server, so
  // that every further request would wait as long.
  bool serverTimedOut() const;
  // Throws CommandError when the add-on was asked for no server at all (an empty ServerURL), when
  // no server is stored and the add-on's default did not answer, or when the server did not
  // answer the playlist request within the timeout: a command waits at most one timeout.
  void requireServer() const;

  // Calls one entry of the add-on's function table, the only way pvrhost reaches it: `entry` is
  // handed the table and answers the entry's result, which comes back with the add-on's log
  // lines, the transfers and their outcomes, the records and the triggers of the call. A person at
  // a terminal is shown meanwhile that the server is awaited.
  template <typename Entry>
  auto call(Entry entry) -> CallAnswer<decltype(entry(std::declval<const PVRClient&>()))> {
    CallAnswer<decltype(entry(std::declval<const PVRClient&>()))> answer;
    static_cast<CallRecords&>(answer) =
        run([&](const PVRClient& pvr) { answer.result = entry(pvr); });
    return answer;
  }
  // The host's services. Their record lists are emptied after every entry call, so that each
  // request costs what it hands over rather than all that came before; what else reached the
  // host is kept here:
  standin::HostServices& host() { return *host_; }
  const std::vector<standin::LogLine>& logs() const { return logs_; }
  const std::vector<standin::Notification>& notifications() const { return notifications_; }
  const std::vector<std::string>& fetches() const { return fetches_; }
  const std::vector<standin::TransferRecord>& transfers() const { return transfers_; }
  const std::vector<standin::Trigger>& triggers() const { return triggers_; }
  const HostOptions& options() const { return options_; }
  const std::string& clientDir() const { return clientDir_; }

  // The requests; each throws CommandError when the entry answers an error code.
  std::vector<PVR_CHANNEL> channels(bool radio);
  std::vector<ChannelGroup> channelGroups(bool radio);  // with their members
  // A guide the add-on could not fetch, and so handed over nothing of, throws CommandError
  // naming the fetch's failure.
  // Every programme of `channel` that the add-on handed over for the window guideWindowAt()
  // gives now. It is asked once per window: another call in the same hour answers what it
  // handed over, unless the add-on asked for the guide to be loaded afresh. Callers take the part
  // they show from it (programmesIn): the add-on reloads its guide only for a window that starts
  // or ends later than the one it holds, so a host that asked for each caller's window would get
  // nothing for an earlier one.
  const std::vector<standin::EpgTag>& heldGuide(const PVR_CHANNEL& channel);
  // The recordings and timers. Each list is asked for again when a timer command was made, when
  // the add-on asked for it to be loaded afresh, or after a minute; until then the list of the
  // last request is answered, so that a host that keeps running does not wait for a slow
  // server on every request.
  std::vector<PVR_RECORDING> recordings();
  std::vector<PVR_TIMER> timers();
  // Forgets the guides, recordings and timers kept, so that the next requests ask the add-on.
  void forgetKeptLists();
  // Counts the times kept lists were forgotten: by a timer command, on the user's demand, or
  // because the add-on asked for a list to be loaded afresh. Copies of the kept lists taken under
  // the same count are still what the add-on would answer. May be read from any thread.
  unsigned int keptGeneration() const { return keptGeneration_.load(); }
  // How long the recordings and timers are kept.
  static constexpr int keptSeconds = 60;
  // The window the host asks the add-on's guide for: from a day back to the guide's horizon, a
  // week ahead. It moves forward by whole hours, so the add-on reloads its guide once an hour as
  // time passes rather than on every request.
  struct GuideRequestWindow {
    time_t from;
    time_t to;
  };
  static GuideRequestWindow guideWindowAt(time_t now);
  // Forgets the recordings and timers kept (both come from the server's one record list).
  void forgetRecordsAndTimers();
  // Lets the next requests of the recordings and timers ask the add-on, as their age would: they
  // are renewed, not changed, so keptGeneration() stays.
  void renewRecordsAndTimers();
  void addTimer(const PVR_TIMER& timer);
  void deleteTimer(const PVR_TIMER& timer, bool force);
  void updateTimer(const PVR_TIMER& timer);
  // The server's reply to the last timer command (AddTimer, UpdateTimer, DeleteTimer): the start
  // of the body the host fetched for its last request, such as "OK" or the reason it was refused.
  // Empty when that fetch failed or no command was made.
  const std::string& serverReply() const { return serverReply_; }

  // Error lines the add-on logged and the transfers that failed since the last call, in order.
  // Without `told`, those of a request that failed are left out: its CommandError tells them.
  NewErrors takeNewErrors(bool told = false);
  // Forgets the log lines, notifications, fetches, triggers and request handles kept so far, so
  // that a host that keeps running (pvrhost serve) does not keep them all; call takeNewErrors()
  // first.
  void forgetAnswers();

 private:
  // Takes what reached the host since the last call: the records are answered, the logs,
  // notifications, fetches, transfers and triggers kept as well; the host's lists are emptied.
  CallRecords collect();
  // Runs `entry` while showing that the server is awaited, and collects what it handed over.
  CallRecords run(const std::function<void(const PVRClient&)>& entry);
  // Calls an entry that answers a result code as call() does, and throws as check() does. A
  // timer command (`isCommand`) keeps the server's reply, and its failure carries it. `action`
  // says in the user's words what was asked ("load the timers"), for the failure.
  template <typename Entry>
  CallRecords checkedCall(const char* name, const std::string& action, Entry entry,
                          bool isCommand = false);
  ADDON_HANDLE newRequest();
  // Forgets the lists the add-on asked the host to reload.
  void forgetChangedLists(const std::vector<standin::Trigger>& asked);

  // A list kept for at most `keptSeconds`.
  template <typename Record>
  struct Kept {
    bool loaded = false;
    std::chrono::steady_clock::time_point loadedAt;
    std::vector<Record> records;
    // The records kept, or those `load` answers when none are kept or they are too old.
    template <typename Load>
    const std::vector<Record>& get(const Load& load) {
      const auto now = std::chrono::steady_clock::now();
      if (!loaded || now - loadedAt >= std::chrono::seconds(keptSeconds)) {
        records = load();
        loaded = true;
        loadedAt = now;
      }
      return records;
    }
  };
  struct HeldGuide {
    bool loaded = false;
    GuideRequestWindow window{};
    std::vector<standin::EpgTag> tags;
  };
  // Throws when `result` is an error code: the user's words of `action`, with the entry, the
  // failed transfer or else the first error the add-on logged during the call, and what the
  // server replied when `reply` is not empty as the detail.
  // Marks the log lines and transfers of `records`, the call collected last, as told by the
  // CommandError about to be thrown.
  void markTold(const CallRecords& records);
  void check(const char* entry, const std::string& action, int result, const CallRecords& records,
             const std::string& reply = "") const;

  static constexpr const char* unusedWords =
      "The add-on could not say what it supports, so the host leaves it unused.";
  // The entry and its answer behind unusedWords.
  std::string unusedDetail() const;

  const HostOptions options_;
  const std::function<time_t()> clock_;
  std::string clientDir_;
  std::unique_ptr<standin::HostServices> host_;
  std::unique_ptr<standin::AddonLibrary> addon_;
  int createStatus_ = ADDON_STATUS_UNKNOWN;
  int capabilitiesResult_ = PVR_ERROR_NO_ERROR;  // the answer right after the last creation
  PlaylistRequest playlist_;
  time_t lastAttempt_ = 0;
  std::deque<ADDON_HANDLE_STRUCT> requests_;  // a deque keeps every handle's address
  std::vector<standin::LogLine> logs_;
  std::vector<standin::Notification> notifications_;
  std::vector<std::string> fetches_;
  std::vector<standin::TransferRecord> transfers_;
  std::vector<standin::Trigger> triggers_;
  size_t reportedLogs_ = 0;
  size_t reportedTransfers_ = 0;
  // The log lines and transfers that the CommandError of a failed request carries.
  std::set<size_t> toldLogs_;
  std::set<size_t> toldTransfers_;
  std::string serverReply_;
  Kept<PVR_RECORDING> recordings_;
  Kept<PVR_TIMER> timers_;
  std::map<unsigned int, HeldGuide> guides_;  // by the channel's unique id
  std::atomic<unsigned int> keptGeneration_{0};
};

}  // namespace pvrhost
