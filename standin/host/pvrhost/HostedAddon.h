#pragma once
// One run of the command-line host: the host's services, the add-on as the media center loads
// it, and the requests pvrhost makes through the add-on's PVR function table. Every request has
// a request handle of its own, so the records that come back are told apart by it.

#include <ctime>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostDriver.h"

namespace pvrhost {

// A failure pvrhost reports as one line: what failed and why.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a fixed-size host text field, up to its terminator or its end.
template <size_t Size>
std::string fieldText(const char (&field)[Size]) {
  size_t length = 0;
  while (length < Size && field[length] != '\0') {
    ++length;
  }
  return std::string(field, length);
}

// "0 (no error)", "-3 (server error)", ...
std::string pvrErrorText(int code);
// "working", "permanent failure", ...
const char* addonStatusMeaning(int status);
// "scheduled", "recording", ...
const char* timerStateName(int state);

struct HostOptions {
  std::string hostDir;
  std::string addonPath;
  std::string userDir;
  std::string logPath;   // empty: no log file
  bool verbose = false;  // the add-on's log lines on standard error as they come
};

struct ChannelGroup {
  PVR_CHANNEL_GROUP group;
  std::vector<PVR_CHANNEL_GROUP_MEMBER> members;
};

class HostedAddon {
 public:
  // Loads the host's libraries and the add-on library; throws CommandError naming the file.
  explicit HostedAddon(const HostOptions& options);
  HostedAddon(const HostedAddon&) = delete;
  HostedAddon& operator=(const HostedAddon&) = delete;

  // ADDON_Create with the host's base directory, the user directory and the add-on's directory;
  // answers its status code.
  int create();
  // Throws CommandError unless create() answered 0.
  void requireCreated() const;

  const PVRClient& pvr() const { return addon_->pvr(); }
  standin::HostServices& host() { return *host_; }
  const HostOptions& options() const { return options_; }
  const std::string& clientDir() const { return clientDir_; }

  // The requests; each throws CommandError when the entry answers an error code.
  std::vector<PVR_CHANNEL> channels(bool radio);
  std::vector<ChannelGroup> channelGroups(bool radio);  // with their members
  std::vector<standin::EpgTag> guide(const PVR_CHANNEL& channel, time_t from, time_t to);
  std::vector<PVR_RECORDING> recordings();
  std::vector<PVR_TIMER> timers();
  void addTimer(const PVR_TIMER& timer);
  void deleteTimer(const PVR_TIMER& timer, bool force);
  void updateTimer(const PVR_TIMER& timer);

  // Error lines the host and the add-on logged since the last call, in order.
  std::vector<std::string> takeNewErrors();
  // Forgets the records, requests and log lines gathered so far, so that a host that keeps
  // running (pvrhost serve) does not keep every answer; call takeNewErrors() first.
  void forgetAnswers();

 private:
  ADDON_HANDLE newRequest();
  // Throws when `result` is an error code, naming the entry and the first error logged since
  // `logsBefore` lines had been logged.
  void check(const char* entry, int result, size_t logsBefore) const;

  const HostOptions options_;
  std::string clientDir_;
  std::unique_ptr<standin::HostServices> host_;
  std::unique_ptr<standin::AddonLibrary> addon_;
  int createStatus_ = ADDON_STATUS_UNKNOWN;
  std::deque<ADDON_HANDLE_STRUCT> requests_;  // a deque keeps every handle's address
  size_t reportedLogs_ = 0;
};

}  // namespace pvrhost
