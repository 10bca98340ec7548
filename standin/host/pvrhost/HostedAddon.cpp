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

HostedAddon::GuideRequestWindow HostedAddon::guideWindowAt(time_t now) {
  constexpr time_t hour = 3600;
  constexpr time_t dayBack = 24 * hour;
  constexpr time_t horizon = 7 * 24 * hour;
  const time_t hourStart = now - ((now % hour) + hour) % hour;
  return {hourStart - dayBack, hourStart + hour + horizon};
}

HostedAddon::HostedAddon(const HostOptions& options, std::function<time_t()> clock)
    : options_(options), clock_(std::move(clock)) {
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

int HostedAddon::recreate() {
  if (createStatus_ == ADDON_STATUS_OK) {
    addon_->destroy();
  }
  playlist_ = PlaylistRequest{};
  forgetKeptLists();
  return create();
}

bool HostedAddon::ready() const {
  return serverProblem().empty();
}

int HostedAddon::create() {
  lastAttempt_ = clock_();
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
    return "The add-on did not start, so it asked no server.";
  }
  if (!playlist_.made) {
    return "No server is set, so the add-on asks none; set it with pvrhost --server URL.";
  }
  if (!playlist_.answered || !playlist_.error.empty()) {
    return playlistFailureWords(playlist_.error);
  }
  return "";
}

std::string HostedAddon::serverProblemDetail() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    return "ADDON_Create answered " + std::to_string(createStatus_) + " (" +
           addonStatusMeaning(createStatus_) + ")";
  }
  if (!playlist_.made) {
    return "the setting ServerURL is empty";
  }
  if (!playlist_.answered || !playlist_.error.empty()) {
    return "the playlist request " + playlist_.url + " failed: " + playlist_.error;
  }
  return "";
}

bool HostedAddon::serverTimedOut() const {
  return createStatus_ == ADDON_STATUS_OK && playlist_.made && !playlist_.answered &&
         playlist_.error.find("timed out") != std::string::npos;
}

void HostedAddon::requireServer() const {
  if ((createStatus_ == ADDON_STATUS_OK && !playlist_.made) || serverTimedOut()) {
    throw CommandError(serverProblem(), "", serverProblemDetail());
  }
}

void HostedAddon::requireCreated() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    throw CommandError("The add-on " + options_.addonPath + " did not start.", "",
                       serverProblemDetail());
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
  const std::vector<standin::Trigger> asked = host_->triggers();
  // The add-on asks the host to reload a list when it knows the list changed.
  forgetChangedLists(asked);
  append(triggers_, asked);
  host_->clear();
  return collected;
}

template <typename Call>
HostedAddon::Collected HostedAddon::call(const char* entry, const std::string& action,
                                         Call entryCall, bool isCommand) {
  if (isCommand) {
    // A timer command changes the timers, and may end a recording, whatever it answers.
    forgetRecordsAndTimers();
  }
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
  check(entry, action, result, logsBefore, isCommand ? serverReply_ : "");
  return collected;
}

void HostedAddon::check(const char* entry, const std::string& action, int result, size_t logsBefore,
                        const std::string& reply) const {
  if (result == PVR_ERROR_NO_ERROR) {
    return;
  }
  std::string detail = std::string(entry) + " answered " + pvrErrorText(result);
  std::string firstError;
  for (size_t i = logsBefore; i < logs_.size(); ++i) {
    if (logs_[i].level == 3) {
      firstError = logs_[i].text;
      detail += ": " + firstError;
      break;
    }
  }
  if (!reply.empty()) {
    detail += "; the server answered: " + reply;  // the server's words beside the add-on's
  }
  throw CommandError(failureWords(action, firstError, reply), reply, detail);
}

std::vector<PVR_CHANNEL> HostedAddon::channels(bool radio) {
  const ADDON_HANDLE request = newRequest();
  return recordsOf(
      call("GetChannels", "load the channels", [&] { return pvr().GetChannels(request, radio); })
          .channels,
      request);
}

std::vector<ChannelGroup> HostedAddon::channelGroups(bool radio) {
  const ADDON_HANDLE request = newRequest();
  const Collected collected = call("GetChannelGroups", "load the channel groups",
                                   [&] { return pvr().GetChannelGroups(request, radio); });
  std::vector<ChannelGroup> groups;
  for (const PVR_CHANNEL_GROUP& group : recordsOf(collected.groups, request)) {
    const ADDON_HANDLE membersRequest = newRequest();
    groups.push_back(
        {group, recordsOf(call("GetChannelGroupMembers",
                               "load the channels of the group " +
                                   quotedTitle(fieldText(group.strGroupName)),
                               [&] { return pvr().GetChannelGroupMembers(membersRequest, group); })
                              .members,
                          membersRequest)});
  }
  return groups;
}

const std::vector<standin::EpgTag>& HostedAddon::heldGuide(const PVR_CHANNEL& channel) {
  const GuideRequestWindow asked = guideWindowAt(clock_());
  HeldGuide& held = guides_[channel.iUniqueId];
  if (held.loaded && held.window.from == asked.from && held.window.to == asked.to) {
    return held.tags;
  }
  const ADDON_HANDLE request = newRequest();
  std::vector<standin::EpgTag> tags =
      call("GetEPGForChannel",
           "load the guide of " + std::to_string(channel.iChannelNumber) + " " +
               fieldText(channel.strChannelName),
           [&] { return pvr().GetEPGForChannel(request, channel, asked.from, asked.to); })
          .epgTags;
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) { return tag.handle != request; }),
             tags.end());
  held = {true, asked, std::move(tags)};
  return held.tags;
}

void HostedAddon::forgetChangedLists(const std::vector<standin::Trigger>& asked) {
  const auto askedFor = [&asked](standin::Trigger trigger) {
    return std::find(asked.begin(), asked.end(), trigger) != asked.end();
  };
  if (askedFor(standin::Trigger::Timers)) {
    timers_.loaded = false;
  }
  if (askedFor(standin::Trigger::Recordings)) {
    recordings_.loaded = false;
  }
  if (askedFor(standin::Trigger::Epg)) {
    guides_.clear();
  }
}

std::vector<PVR_RECORDING> HostedAddon::recordings() {
  return recordings_.get([this] {
    const ADDON_HANDLE request = newRequest();
    return recordsOf(
        call("GetRecordings", "load the recordings", [&] { return pvr().GetRecordings(request); })
            .recordings,
        request);
  });
}

std::vector<PVR_TIMER> HostedAddon::timers() {
  return timers_.get([this] {
    const ADDON_HANDLE request = newRequest();
    return recordsOf(
        call("GetTimers", "load the timers", [&] { return pvr().GetTimers(request); }).timers,
        request);
  });
}

void HostedAddon::forgetKeptLists() {
  forgetRecordsAndTimers();
  guides_.clear();
}

void HostedAddon::forgetRecordsAndTimers() {
  timers_.loaded = false;
  recordings_.loaded = false;
}

void HostedAddon::addTimer(const PVR_TIMER& timer) {
  call(
      "AddTimer", "record " + quotedTitle(fieldText(timer.strTitle)),
      [&] { return pvr().AddTimer(timer); }, true);
}

void HostedAddon::deleteTimer(const PVR_TIMER& timer, bool force) {
  call(
      "DeleteTimer", "delete the timer " + quotedTitle(fieldText(timer.strTitle)),
      [&] { return pvr().DeleteTimer(timer, force); }, true);
}

void HostedAddon::updateTimer(const PVR_TIMER& timer) {
  call(
      "UpdateTimer",
      (timer.state == PVR_TIMER_STATE_CANCELLED ? "stop the recording " : "change the timer ") +
          quotedTitle(fieldText(timer.strTitle)),
      [&] { return pvr().UpdateTimer(timer); }, true);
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
