#include "HostedAddon.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace pvrhost {

namespace {

// While an entry of the add-on waits for the server, a line on standard error tells a person at
// a terminal what is awaited, once a second; it is wiped when the entry returns. Output that is
// no terminal gets nothing.
class ServerWait {
 public:
  explicit ServerWait(const standin::HostServices& host) : host_(host) {
    if (isatty(STDERR_FILENO)) {
      watcher_ = std::thread([this] { watch(); });
    }
  }
  ~ServerWait() {
    if (watcher_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      returned_.notify_all();
      watcher_.join();
    }
  }
  ServerWait(const ServerWait&) = delete;
  ServerWait& operator=(const ServerWait&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    bool shown = false;
    for (int seconds = 1;
         !returned_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; }); ++seconds) {
      const std::vector<std::string> fetches = host_.fetches();
      // The address alone: the host's options after a "|" are no part of it.
      const std::string waitingFor =
          fetches.empty() ? "the server" : fetches.back().substr(0, fetches.back().find('|'));
      std::cerr << "\rpvrhost: waiting for " << waitingFor << " (" << seconds << " s)\033[K"
                << std::flush;
      shown = true;
    }
    if (shown) {
      std::cerr << "\r\033[K" << std::flush;
    }
  }

  const standin::HostServices& host_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool done_ = false;
  std::thread watcher_;
};

// The records of `transfers` that came with `request`.
template <typename Record>
std::vector<Record> recordsOf(const std::vector<standin::Transfer<Record>>& transfers,
                              ADDON_HANDLE request) {
  std::vector<Record> records;
  for (const standin::Transfer<Record>& transfer : transfers) {
    if (transfer.handle == request) {
      records.push_back(transfer.record);
    }
  }
  return records;
}

}  // namespace

std::string pvrErrorText(int code) {
  const char* meaning = "unknown code";
  switch (code) {
    case PVR_ERROR_NO_ERROR:
      meaning = "no error";
      break;
    case PVR_ERROR_UNKNOWN:
      meaning = "unknown error";
      break;
    case PVR_ERROR_NOT_IMPLEMENTED:
      meaning = "not implemented";
      break;
    case PVR_ERROR_SERVER_ERROR:
      meaning = "server error";
      break;
    case PVR_ERROR_SERVER_TIMEOUT:
      meaning = "server timeout";
      break;
    case PVR_ERROR_REJECTED:
      meaning = "rejected";
      break;
    case PVR_ERROR_ALREADY_PRESENT:
      meaning = "already present";
      break;
    case PVR_ERROR_INVALID_PARAMETERS:
      meaning = "invalid parameters";
      break;
    case PVR_ERROR_RECORDING_RUNNING:
      meaning = "recording running";
      break;
    case PVR_ERROR_FAILED:
      meaning = "failed";
      break;
  }
  return std::to_string(code) + " (" + meaning + ")";
}

const char* addonStatusMeaning(int status) {
  switch (status) {
    case ADDON_STATUS_OK:
      return "working";
    case ADDON_STATUS_LOST_CONNECTION:
      return "lost connection";
    case ADDON_STATUS_NEED_RESTART:
      return "restart needed";
    case ADDON_STATUS_NEED_SETTINGS:
      return "settings needed";
    case ADDON_STATUS_UNKNOWN:
      return "state unknown";
    case ADDON_STATUS_NEED_SAVEDSETTINGS:
      return "saved settings needed";
    case ADDON_STATUS_PERMANENT_FAILURE:
      return "permanent failure";
    default:
      return "unknown status";
  }
}

namespace {

// Each timer state's name and, for those a timer the add-on hands over can be in, its meaning.
struct TimerStateText {
  int state;
  const char* name;
  const char* meaning;
};
const TimerStateText timerStateTexts[] = {
    {PVR_TIMER_STATE_NEW, "new", "the server has taken it but not yet scheduled it"},
    {PVR_TIMER_STATE_SCHEDULED, "scheduled", "it waits for its start"},
    {PVR_TIMER_STATE_RECORDING, "recording", "it records now"},
    {PVR_TIMER_STATE_COMPLETED, "completed", ""},
    {PVR_TIMER_STATE_ABORTED, "aborted", ""},
    {PVR_TIMER_STATE_CANCELLED, "cancelled", ""},
    {PVR_TIMER_STATE_CONFLICT_OK, "conflict (ok)", ""},
    {PVR_TIMER_STATE_CONFLICT_NOK, "conflict", ""},
    {PVR_TIMER_STATE_ERROR, "error",
     "the server could not record it; it stays listed until it is deleted"}};

const TimerStateText* timerStateText(int state) {
  for (const TimerStateText& text : timerStateTexts) {
    if (text.state == state) {
      return &text;
    }
  }
  return nullptr;
}

}  // namespace

const char* timerStateName(int state) {
  const TimerStateText* text = timerStateText(state);
  return text != nullptr ? text->name : "unknown";
}

const int timerStates[4] = {PVR_TIMER_STATE_NEW, PVR_TIMER_STATE_SCHEDULED,
                            PVR_TIMER_STATE_RECORDING, PVR_TIMER_STATE_ERROR};

const char* timerStateMeaning(int state) {
  const TimerStateText* text = timerStateText(state);
  return text != nullptr ? text->meaning : "";
}

HostedAddon::HostedAddon(const HostOptions& options) : options_(options) {
  clientDir_ = std::filesystem::path(options.addonPath).parent_path().string();
  if (clientDir_.empty()) {
    clientDir_ = ".";
  }
  try {
    host_ = std::make_unique<standin::HostServices>(options.hostDir);
    host_->quiet(!options.verbose);
    host_->configure(options.userDir, clientDir_, options.logPath);
    if (options.timeoutSeconds > 0) {
      // Connecting takes no longer than the whole fetch may.
      const long totalMs = options.timeoutSeconds * 1000L;
      host_->setTimeouts(std::min(totalMs, 5000L), totalMs);
    }
    addon_ = std::make_unique<standin::AddonLibrary>(options.addonPath);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
}

int HostedAddon::create() {
  const size_t logsBefore = logs_.size();
  const size_t fetchesBefore = fetches_.size();
  {
    const ServerWait wait(*host_);
    createStatus_ = addon_->create(options_.hostDir, options_.userDir, clientDir_);
  }
  collect();
  // The add-on fetches "<ServerURL>xbmc.pvr/playlist" while it is created.
  const std::string playlistPath = "xbmc.pvr/playlist";
  for (size_t i = fetchesBefore; i < fetches_.size() && !playlist_.made; ++i) {
    const std::string& url = fetches_[i];
    if (url.size() >= playlistPath.size() &&
        url.compare(url.size() - playlistPath.size(), playlistPath.size(), playlistPath) == 0) {
      playlist_.made = true;
      playlist_.url = url;
    }
  }
  playlist_.answered = playlist_.made;
  for (size_t i = logsBefore; i < logs_.size(); ++i) {
    if (logs_[i].level != 3) {
      continue;
    }
    if (playlist_.error.empty()) {
      playlist_.error = logs_[i].text;
    }
    if (playlist_.made && logs_[i].text.rfind("cannot fetch " + playlist_.url + ":", 0) == 0) {
      playlist_.answered = false;
    }
  }
  return createStatus_;
}

std::string HostedAddon::serverProblem() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    return "the add-on did not start, so it asked no server";
  }
  if (!playlist_.made) {
    return "the setting ServerURL is empty, so the add-on asks no server; set it with "
           "pvrhost --server URL";
  }
  if (!playlist_.answered) {
    return "the server did not answer the playlist request: " + playlist_.error;
  }
  return "";
}

void HostedAddon::requireServer() const {
  if (createStatus_ == ADDON_STATUS_OK && !playlist_.made) {
    throw CommandError(serverProblem());
  }
}

void HostedAddon::requireCreated() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    throw CommandError("the add-on " + options_.addonPath +
                       " did not start: ADDON_Create answered " + std::to_string(createStatus_) +
                       " (" + addonStatusMeaning(createStatus_) + ")");
  }
}

ADDON_HANDLE HostedAddon::newRequest() {
  requests_.push_back(ADDON_HANDLE_STRUCT{this, nullptr, static_cast<int>(requests_.size())});
  return &requests_.back();
}

HostedAddon::Collected HostedAddon::collect() {
  Collected collected{host_->channels(), host_->channelGroups(), host_->groupMembers(),
                      host_->epgTags(),  host_->timers(),        host_->recordings(),
                      host_->replies()};
  const auto append = [](auto& history, auto taken) {
    history.insert(history.end(), std::make_move_iterator(taken.begin()),
                   std::make_move_iterator(taken.end()));
  };
  append(logs_, host_->logs());
  append(notifications_, host_->notifications());
  append(fetches_, host_->fetches());
  append(triggers_, host_->triggers());
  host_->clear();
  return collected;
}

template <typename Call>
HostedAddon::Collected HostedAddon::call(const char* entry, Call entryCall, bool isCommand) {
  const size_t logsBefore = logs_.size();
  int result = PVR_ERROR_NO_ERROR;
  {
    const ServerWait wait(*host_);
    result = entryCall();
  }
  Collected collected = collect();
  if (isCommand) {
    serverReply_ = collected.replies.empty() ? "" : collected.replies.back();
  }
  check(entry, result, logsBefore, isCommand ? serverReply_ : "");
  return collected;
}

void HostedAddon::check(const char* entry, int result, size_t logsBefore,
                        const std::string& reply) const {
  if (result == PVR_ERROR_NO_ERROR) {
    return;
  }
  std::string message = std::string(entry) + " answered " + pvrErrorText(result);
  for (size_t i = logsBefore; i < logs_.size(); ++i) {
    if (logs_[i].level == 3) {
      message += ": " + logs_[i].text;
      break;
    }
  }
  if (!reply.empty()) {
    message += "; the server answered: " + reply;  // the server's words beside the add-on's
  }
  throw CommandError(message, reply);
}

std::vector<PVR_CHANNEL> HostedAddon::channels(bool radio) {
  const ADDON_HANDLE request = newRequest();
  return recordsOf(call("GetChannels", [&] { return pvr().GetChannels(request, radio); }).channels,
                   request);
}

std::vector<ChannelGroup> HostedAddon::channelGroups(bool radio) {
  const ADDON_HANDLE request = newRequest();
  const Collected collected =
      call("GetChannelGroups", [&] { return pvr().GetChannelGroups(request, radio); });
  std::vector<ChannelGroup> groups;
  for (const PVR_CHANNEL_GROUP& group : recordsOf(collected.groups, request)) {
    const ADDON_HANDLE membersRequest = newRequest();
    groups.push_back(
        {group, recordsOf(call("GetChannelGroupMembers",
                               [&] { return pvr().GetChannelGroupMembers(membersRequest, group); })
                              .members,
                          membersRequest)});
  }
  return groups;
}

GuideRequestWindow guideWindowAt(time_t now) {
  constexpr time_t hour = 3600;
  constexpr time_t dayBack = 24 * hour;
  constexpr time_t horizon = 7 * 24 * hour;
  const time_t hourStart = now - ((now % hour) + hour) % hour;
  return {hourStart - dayBack, hourStart + hour + horizon};
}

std::vector<standin::EpgTag> HostedAddon::guide(const PVR_CHANNEL& channel, time_t from,
                                                time_t to) {
  const GuideRequestWindow asked = guideWindowAt(std::time(nullptr));
  const ADDON_HANDLE request = newRequest();
  std::vector<standin::EpgTag> tags =
      call("GetEPGForChannel", [&] {
        return pvr().GetEPGForChannel(request, channel, asked.from, asked.to);
      }).epgTags;
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) {
                              return tag.handle != request || tag.endTime <= from ||
                                     tag.startTime >= to;
                            }),
             tags.end());
  return tags;
}

std::vector<PVR_RECORDING> HostedAddon::recordings() {
  const ADDON_HANDLE request = newRequest();
  return recordsOf(call("GetRecordings", [&] { return pvr().GetRecordings(request); }).recordings,
                   request);
}

std::vector<PVR_TIMER> HostedAddon::timers() {
  const ADDON_HANDLE request = newRequest();
  return recordsOf(call("GetTimers", [&] { return pvr().GetTimers(request); }).timers, request);
}

void HostedAddon::addTimer(const PVR_TIMER& timer) {
  call(
      "AddTimer", [&] { return pvr().AddTimer(timer); }, true);
}

void HostedAddon::deleteTimer(const PVR_TIMER& timer, bool force) {
  call(
      "DeleteTimer", [&] { return pvr().DeleteTimer(timer, force); }, true);
}

void HostedAddon::updateTimer(const PVR_TIMER& timer) {
  call(
      "UpdateTimer", [&] { return pvr().UpdateTimer(timer); }, true);
}

std::vector<std::string> HostedAddon::takeNewErrors() {
  collect();
  std::vector<std::string> errors;
  for (size_t i = reportedLogs_; i < logs_.size(); ++i) {
    if (logs_[i].level == 3) {
      errors.push_back(logs_[i].text);
    }
  }
  reportedLogs_ = logs_.size();
  return errors;
}

void HostedAddon::forgetAnswers() {
  collect();
  logs_.clear();
  notifications_.clear();
  fetches_.clear();
  triggers_.clear();
  requests_.clear();
  reportedLogs_ = 0;
}

}  // namespace pvrhost
