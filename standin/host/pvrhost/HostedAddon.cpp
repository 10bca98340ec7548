/*
 * Runs one add-on inside the host and turns its calls into answers or CommandErrors worded for the
 * user. A request takes a fresh handle, goes through checkedCall() to call() and run(), and
 * collect() then moves what reached the host into a CallRecords, from which the records carrying
 * that handle are picked. create() has to come before the requests, since its status, the
 * capabilities answer and the playlist transfer decide which calls are let through. Guides,
 * recordings and timers are kept between calls and dropped after timer commands or on the add-on's
 * triggers. Logs and transfers pile up until forgetAnswers(), with indices marking what was
 * already reported.
 */
#include "HostedAddon.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "TerminalText.h"

namespace pvrhost {

namespace {

// While an entry of the add-on waits for the server, a line on standard error tells a person at
// a terminal what is awaited, once a second; it is wiped when the entry returns. Output that is
// no terminal gets nothing.
class ServerWait {
 public:
  // Without a terminal no thread is started, and the destructor then has nothing to stop. escapes_
  // is set before the thread exists, so watch() may read it without the lock.
  explicit ServerWait(const standin::HostServices& host) : host_(host) {
    if (isatty(STDERR_FILENO)) {
      escapes_ = terminalTakesEscapes(std::getenv("TERM"));
      watcher_ = std::thread([this] { watch(); });
    }
  }
  // Runs also when the entry throws, since a std::thread destroyed while still joinable would end
  // the process.
  ~ServerWait() {
    if (watcher_.joinable()) {
      {
        // done_ changes under the mutex that watch() tests it with; otherwise the notification
        // could fall between the test and the wait, and the join would last until the next
        // one-second timeout.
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
  // wait_for() answers the predicate: false after a second without done_, which shows the line,
  // and true once done_ is set, which ends the loop. An entry that returns within the first second
  // therefore shows nothing. The lock is released just while waiting, so the destructor may have
  // to wait for a line being written.
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t shown = 0;  // the columns of the line shown
    for (int seconds = 1;
         !returned_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; }); ++seconds) {
      const std::vector<std::string> fetches = host_.fetches();
      // The address alone: the host's options after a "|" are no part of it.
      const std::string waitingFor =
          fetches.empty() ? "the server" : fetches.back().substr(0, fetches.back().find('|'));
      // A dumb terminal gets no escape codes: the line ends in spaces over what stood there.
      const std::string line =
          "pvrhost: waiting for " + waitingFor + " (" + std::to_string(seconds) + " s)";
      std::cerr << "\r" << line << (escapes_ ? "\033[K" : "  ") << std::flush;
      shown = line.size() + 2;
    }
    // shown is still 0 when the entry returned before the first line, and the terminal is then
    // left untouched.
    if (shown > 0) {
      std::cerr << "\r" << (escapes_ ? "\033[K" : std::string(shown, ' ') + "\r") << std::flush;
    }
  }

  const standin::HostServices& host_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool done_ = false;
  bool escapes_ = true;
  std::thread watcher_;
};

// The records of `transfers` that came with `request`.
template <typename Record>
std::vector<Record> recordsOf(const std::vector<standin::Transfer<Record>>& transfers,
                              ADDON_HANDLE request) {
  // Handles are compared by address, which tells requests apart because each has its own element
  // in requests_. The order in which the add-on handed the records over is kept.
  std::vector<Record> records;
  for (const standin::Transfer<Record>& transfer : transfers) {
    if (transfer.handle == request) {
      records.push_back(transfer.record);
    }
  }
  return records;
}

}  // namespace

// Rounds down to the full hour, so that all calls within one hour give equal windows and
// heldGuide() can compare them exactly. For now = 7300 the hour starts at 7200, and the window
// runs from 7200 - 86400 = -79200 to 7200 + 3600 + 604800 = 615600. The extra hour at the end
// keeps a full week ahead even in the last second of the hour.
HostedAddon::GuideRequestWindow HostedAddon::guideWindowAt(time_t now) {
  constexpr time_t hour = 3600;
  constexpr time_t dayBack = 24 * hour;
  constexpr time_t horizon = 7 * 24 * hour;
  // Adding an hour before the second remainder keeps the rounding downwards for times before 1970:
  // -100 gives a remainder of 3500 and so -3600, where a plain remainder would round up to 0.
  const time_t hourStart = now - ((now % hour) + hour) % hour;
  return {hourStart - dayBack, hourStart + hour + horizon};
}

// The host's services are configured before the add-on library is loaded. A HostError from either
// step leaves as a CommandError, the one failure type callers of this class have to expect here.
HostedAddon::HostedAddon(const HostOptions& options, std::function<time_t()> clock)
    : options_(options), clock_(std::move(clock)) {
  clientDir_ = std::filesystem::path(options.addonPath).parent_path().string();
  // A bare file name such as "addon.so" has an empty parent path; "." names the same directory
  // explicitly.
  if (clientDir_.empty()) {
    clientDir_ = ".";
  }
  try {
    host_ = std::make_unique<standin::HostServices>(options.hostDir);
    host_->quiet(!options.verbose);
    host_->configure(options.userDir, clientDir_, options.logPath);
    // Zero or less leaves the host's own timeouts in place. With 3 seconds both limits become 3000
    // ms; with 30 the connection gets 5000 ms and the whole fetch 30000 ms.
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
  // As the media center does: the add-on is destroyed and unloaded, then loaded and created anew.
  addon_.reset();
  try {
    addon_ = std::make_unique<standin::AddonLibrary>(options_.addonPath);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
  // create() records a playlist request just while made is false, and serverStored is never set
  // back there. Without this reset the outcome of the previous creation would stand for the new
  // one.
  playlist_ = PlaylistRequest{};
  forgetKeptLists();
  return create();
}

bool HostedAddon::ready() const {
  return serverProblem().empty();
}

std::string CallRecords::firstError() const {
  for (const standin::LogLine& line : logs) {
    if (line.level == standin::LogLevel::Error) {
      return line.text;
    }
  }
  return "";
}

// Gathers everything that serverProblem(), requireServer() and requireCreated() later judge by. A
// failed creation is not thrown here but answered as the status, so the caller chooses whether it
// matters.
int HostedAddon::create() {
  lastAttempt_ = clock_();
  CallRecords created;
  {
    const ServerWait wait(*host_);
    createStatus_ = addon_->create(options_.hostDir, options_.userDir, clientDir_);
  }
  // Taken right after the creation, because leftUnused() and through it run() decide by this
  // answer whether PVR calls are made at all.
  capabilitiesResult_ = addon_->creationAnswers().capabilitiesResult;
  created = collect();
  // The add-on fetches "<ServerURL>xbmc.pvr/playlist" while it is created.
  const std::string playlistPath = "xbmc.pvr/playlist";
  for (const standin::TransferRecord& transfer : created.transfers) {
    const std::string& url = transfer.url;
    // The first URL that ends in the path counts; later ones are passed over. The length is tested
    // first, as the subtraction would wrap around for a shorter URL.
    if (!playlist_.made && url.size() >= playlistPath.size() &&
        url.compare(url.size() - playlistPath.size(), playlistPath.size(), playlistPath) == 0) {
      playlist_.made = true;
      playlist_.url = url;
      playlist_.transfer = transfer;
    }
  }
  playlist_.answered = playlist_.made && failedTransfer({playlist_.transfer}) == nullptr;
  playlist_.error = created.firstError();
  try {
    // A ServerURL that is stored but empty counts as not stored.
    for (const auto& [name, value] : standin::readSettings(options_.userDir)) {
      playlist_.serverStored = playlist_.serverStored || (name == "ServerURL" && !value.empty());
    }
  } catch (const standin::HostError&) {
    // The host has read the same file and logged why it could not.
  }
  return createStatus_;
}

// False before create(), since createStatus_ starts as ADDON_STATUS_UNKNOWN.
bool HostedAddon::leftUnused() const {
  return createStatus_ == ADDON_STATUS_OK && capabilitiesResult_ != PVR_ERROR_NO_ERROR;
}

// The tests go from the earliest failure to the latest, and each relies on those before it: the
// playlist fields mean something once the add-on was created, and the transfer once the request
// was made. serverProblemDetail() follows the same order, so that both speak of the same failure.
std::string HostedAddon::serverProblem() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    return "The add-on did not start, so it asked no server.";
  }
  if (leftUnused()) {
    return unusedWords;
  }
  if (!playlist_.made) {
    return "No server is set, so the add-on asks none; set it with pvrhost --server URL.";
  }
  if (!playlist_.answered || !playlist_.error.empty()) {
    if (!playlist_.serverStored) {
      const std::string base = playlist_.url.substr(0, playlist_.url.rfind("xbmc.pvr/"));
      return "No server is set; set it with pvrhost --server URL (the add-on tried its default, " +
             base + ").";
    }
    return playlistFailureWords(failureCause({playlist_.transfer}, playlist_.error));
  }
  return "";
}

std::string HostedAddon::serverProblemDetail() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    return "ADDON_Create answered " + std::to_string(createStatus_) + " (" +
           addonStatusMeaning(createStatus_) + ")";
  }
  if (leftUnused()) {
    return unusedDetail();
  }
  if (!playlist_.made) {
    return "the setting ServerURL is empty";
  }
  if (!playlist_.answered) {
    return "the playlist request " + playlist_.url +
           " failed: " + transferFailureText(playlist_.transfer) +
           (playlist_.error.empty() ? "" : "; the add-on logged: " + playlist_.error);
  }
  // The server answered in full, yet the add-on logged an error during its creation, which counts
  // as a playlist it could not use.
  if (!playlist_.error.empty()) {
    return "the playlist request " + playlist_.url + " failed: " + playlist_.error;
  }
  return "";
}

bool HostedAddon::serverTimedOut() const {
  return createStatus_ == ADDON_STATUS_OK && playlist_.made &&
         playlist_.transfer.outcome == standin::TransferOutcome::TimedOut;
}

// A stored server that answered with an error, or refused at once, passes: later requests may fail
// too, but without waiting out the timeout, and then report their own failure. An add-on that was
// not created passes as well, as that is for requireCreated() to tell.
void HostedAddon::requireServer() const {
  const bool failed = !playlist_.answered || !playlist_.error.empty();
  if ((createStatus_ == ADDON_STATUS_OK &&
       (!playlist_.made || (failed && !playlist_.serverStored))) ||
      serverTimedOut()) {
    throw CommandError(serverProblem(), "", serverProblemDetail());
  }
}

void HostedAddon::requireCreated() const {
  if (createStatus_ != ADDON_STATUS_OK) {
    throw CommandError("The add-on " + options_.addonPath + " did not start.", "",
                       serverProblemDetail());
  }
  if (leftUnused()) {
    throw CommandError(unusedWords, "", unusedDetail());
  }
}

std::string HostedAddon::unusedDetail() const {
  return "GetAddonCapabilities answered " + pvrErrorText(capabilitiesResult_) +
         " right after ADDON_Create";
}

// The number is the count of handles before this one, so it starts at 0 again after
// forgetAnswers(). The pointer stays valid until then, as push_back on a deque moves no element.
ADDON_HANDLE HostedAddon::newRequest() {
  requests_.push_back(ADDON_HANDLE_STRUCT{this, nullptr, static_cast<int>(requests_.size())});
  return &requests_.back();
}

// Everything has to be read before host_->clear(), which empties the host's lists. Lines the host
// logged itself are dropped, so firstError() speaks for the add-on alone. The logs and transfers
// of this call end up last in logs_ and transfers_, which markTold() counts on.
CallRecords HostedAddon::collect() {
  CallRecords collected;
  for (standin::LogLine& line : host_->logs()) {
    if (!line.fromHost) {
      collected.logs.push_back(std::move(line));
    }
  }
  collected.transfers = host_->transfers();
  collected.triggers = host_->triggers();
  collected.channels = host_->channels();
  collected.groups = host_->channelGroups();
  collected.members = host_->groupMembers();
  collected.epgTags = host_->epgTags();
  collected.timers = host_->timers();
  collected.recordings = host_->recordings();
  const auto append = [](auto& history, const auto& taken) {
    history.insert(history.end(), taken.begin(), taken.end());
  };
  append(logs_, collected.logs);
  append(notifications_, host_->notifications());
  append(fetches_, host_->fetches());
  append(transfers_, collected.transfers);
  // The add-on asks the host to reload a list when it knows the list changed.
  forgetChangedLists(collected.triggers);
  append(triggers_, collected.triggers);
  host_->clear();
  return collected;
}

CallRecords HostedAddon::run(const std::function<void(const PVRClient&)>& entry) {
  // As in the media center, an add-on that could not say what it supports gets no PVR call.
  if (leftUnused()) {
    throw CommandError(unusedWords, "", unusedDetail());
  }
  {
    // The inner scope ends the wait, and wipes its line, before the records are collected.
    const ServerWait wait(*host_);
    entry(addon_->pvr());
  }
  return collect();
}

template <typename Entry>
CallRecords HostedAddon::checkedCall(const char* name, const std::string& action, Entry entry,
                                     bool isCommand) {
  // Done before the call, so that the lists are dropped even when the command fails or throws.
  if (isCommand) {
    // A timer command changes the timers, and may end a recording, whatever it answers.
    forgetRecordsAndTimers();
  }
  CallAnswer<int> answer = call([&](const PVRClient& pvr) { return static_cast<int>(entry(pvr)); });
  if (isCommand) {
    // The command's reply is the body of the last fetch, when it was answered.
    const standin::TransferRecord* last =
        answer.transfers.empty() ? nullptr : &answer.transfers.back();
    // A query leaves serverReply_ alone, so it still holds the reply to the last timer command. A
    // command without a fetch, or whose last fetch failed, empties it.
    serverReply_ = last != nullptr && failedTransfer({*last}) == nullptr ? last->reply : "";
  }
  try {
    // Just a failure that was thrown is marked as told: its CommandError carries the log line and
    // transfer, and takeNewErrors() would otherwise report them a second time.
    check(name, action, answer.result, answer, isCommand ? serverReply_ : "");
  } catch (const CommandError&) {
    markTold(answer);
    throw;
  }
  return std::move(static_cast<CallRecords&>(answer));
}

void HostedAddon::markTold(const CallRecords& records) {
  // collect() appended the call's lines and transfers last.
  for (size_t i = logs_.size() - records.logs.size(); i < logs_.size(); ++i) {
    toldLogs_.insert(i);
  }
  for (size_t i = transfers_.size() - records.transfers.size(); i < transfers_.size(); ++i) {
    toldTransfers_.insert(i);
  }
}

void HostedAddon::check(const char* entry, const std::string& action, int result,
                        const CallRecords& records, const std::string& reply) const {
  if (result == PVR_ERROR_NO_ERROR) {
    return;
  }
  // Builds the detail from the most telling cause on: a failed transfer comes first with the
  // add-on's first error after it, and that error stands alone when no transfer failed.
  std::string detail = std::string(entry) + " answered " + pvrErrorText(result);
  const std::string firstError = records.firstError();
  if (const standin::TransferRecord* failed = failedTransfer(records.transfers)) {
    detail += ": " + transferFailureText(*failed);
    if (!firstError.empty()) {
      detail += "; the add-on logged: " + firstError;
    }
  } else if (!firstError.empty()) {
    detail += ": " + firstError;
  }
  if (!reply.empty()) {
    detail += "; the server answered: " + reply;  // the server's words beside the add-on's
  }
  throw CommandError(failureWords(action, records.transfers, firstError, reply), reply, detail);
}

std::vector<PVR_CHANNEL> HostedAddon::channels(bool radio) {
  const ADDON_HANDLE request = newRequest();
  return recordsOf(
      checkedCall("GetChannels", "load the channels",
                  [&](const PVRClient& pvr) { return pvr.GetChannels(request, radio); })
          .channels,
      request);
}

// Makes one call for the groups and one more for each group, every one with its own handle. When
// the members of one group cannot be loaded, the exception drops the groups gathered so far.
std::vector<ChannelGroup> HostedAddon::channelGroups(bool radio) {
  const ADDON_HANDLE request = newRequest();
  const CallRecords collected =
      checkedCall("GetChannelGroups", "load the channel groups",
                  [&](const PVRClient& pvr) { return pvr.GetChannelGroups(request, radio); });
  std::vector<ChannelGroup> groups;
  for (const PVR_CHANNEL_GROUP& group : recordsOf(collected.groups, request)) {
    const ADDON_HANDLE membersRequest = newRequest();
    groups.push_back({group, recordsOf(checkedCall("GetChannelGroupMembers",
                                                   "load the channels of the group " +
                                                       quotedTitle(fieldText(group.strGroupName)),
                                                   [&](const PVRClient& pvr) {
                                                     return pvr.GetChannelGroupMembers(
                                                         membersRequest, group);
                                                   })
                                           .members,
                                       membersRequest)});
  }
  return groups;
}

const std::vector<standin::EpgTag>& HostedAddon::heldGuide(const PVR_CHANNEL& channel) {
  const GuideRequestWindow asked = guideWindowAt(clock_());
  HeldGuide& held = guides_[channel.iUniqueId];
  // Both ends must match exactly. Within the hour they do; the first call after the full hour asks
  // the add-on again.
  if (held.loaded && held.window.from == asked.from && held.window.to == asked.to) {
    return held.tags;
  }
  const ADDON_HANDLE request = newRequest();
  const CallRecords records =
      checkedCall("GetEPGForChannel",
                  "load the guide of " + std::to_string(channel.iChannelNumber) + " " +
                      fieldText(channel.strChannelName),
                  [&](const PVRClient& pvr) {
                    return pvr.GetEPGForChannel(request, channel, asked.from, asked.to);
                  });
  std::vector<standin::EpgTag> tags = records.epgTags;
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [&](const standin::EpgTag& tag) { return tag.handle != request; }),
             tags.end());
  // The add-on answers no error for a guide it could not fetch: it hands over the one it kept,
  // or nothing at all. Nothing is then no empty guide but the fetch's failure, which every other
  // channel would meet again.
  const standin::TransferRecord* failed = failedTransfer(records.transfers);
  // An empty guide without a failed transfer is a real answer and is kept. This throw comes before
  // the guide is stored, so the next call asks again.
  if (tags.empty() && failed != nullptr) {
    markTold(records);
    const std::string logged = records.firstError();
    throw CommandError(failureWords("load the guide", records.transfers, logged, ""), "",
                       "GetEPGForChannel answered " + pvrErrorText(PVR_ERROR_NO_ERROR) +
                           " and handed over no programmes: " + transferFailureText(*failed) +
                           (logged.empty() ? "" : "; the add-on logged: " + logged));
  }
  held = {true, asked, std::move(tags)};
  return held.tags;
}

void HostedAddon::forgetChangedLists(const std::vector<standin::Trigger>& asked) {
  const auto askedFor = [&asked](standin::Trigger trigger) {
    return std::find(asked.begin(), asked.end(), trigger) != asked.end();
  };
  // Any trigger raises the count, even one that drops none of the three lists below, since users
  // of the count may hold copies of other lists. Several triggers in one collection raise it once.
  if (!asked.empty()) {
    ++keptGeneration_;  // a list the host keeps a copy of changed
  }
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

// When the request throws, Kept::get() has not yet touched its records, flag or time, so a failure
// is not kept and the next call asks again.
std::vector<PVR_RECORDING> HostedAddon::recordings() {
  return recordings_.get([this] {
    const ADDON_HANDLE request = newRequest();
    return recordsOf(checkedCall("GetRecordings", "load the recordings",
                                 [&](const PVRClient& pvr) { return pvr.GetRecordings(request); })
                         .recordings,
                     request);
  });
}

std::vector<PVR_TIMER> HostedAddon::timers() {
  return timers_.get([this] {
    const ADDON_HANDLE request = newRequest();
    return recordsOf(checkedCall("GetTimers", "load the timers",
                                 [&](const PVRClient& pvr) { return pvr.GetTimers(request); })
                         .timers,
                     request);
  });
}

// Raises keptGeneration_ once, through forgetRecordsAndTimers(). References that heldGuide()
// answered earlier are invalid after the guides are cleared.
void HostedAddon::forgetKeptLists() {
  forgetRecordsAndTimers();
  guides_.clear();
}

void HostedAddon::forgetRecordsAndTimers() {
  ++keptGeneration_;
  renewRecordsAndTimers();
}

void HostedAddon::renewRecordsAndTimers() {
  // The records themselves stay in memory until get() replaces them; the flag alone makes the next
  // request load.
  timers_.loaded = false;
  recordings_.loaded = false;
}

void HostedAddon::addTimer(const PVR_TIMER& timer) {
  checkedCall(
      "AddTimer", "record " + quotedTitle(fieldText(timer.strTitle)),
      [&](const PVRClient& pvr) { return pvr.AddTimer(timer); }, true);
}

void HostedAddon::deleteTimer(const PVR_TIMER& timer, bool force) {
  checkedCall(
      "DeleteTimer", "delete the timer " + quotedTitle(fieldText(timer.strTitle)),
      [&](const PVRClient& pvr) { return pvr.DeleteTimer(timer, force); }, true);
}

// The state changes just the words of a possible failure; the add-on gets the same call either
// way.
void HostedAddon::updateTimer(const PVR_TIMER& timer) {
  checkedCall(
      "UpdateTimer",
      (timer.state == PVR_TIMER_STATE_CANCELLED ? "stop the recording " : "change the timer ") +
          quotedTitle(fieldText(timer.strTitle)),
      [&](const PVRClient& pvr) { return pvr.UpdateTimer(timer); }, true);
}

NewErrors HostedAddon::takeNewErrors(bool told) {
  collect();
  NewErrors errors;
  for (size_t i = reportedLogs_; i < logs_.size(); ++i) {
    if (logs_[i].level == standin::LogLevel::Error && (told || toldLogs_.count(i) == 0)) {
      errors.lines.push_back(logs_[i].text);
    }
  }
  for (size_t i = reportedTransfers_; i < transfers_.size(); ++i) {
    if (failedTransfer({transfers_[i]}) != nullptr && (told || toldTransfers_.count(i) == 0)) {
      errors.failedTransfers.push_back(transfers_[i]);
    }
  }
  reportedLogs_ = logs_.size();
  reportedTransfers_ = transfers_.size();
  return errors;
}

// The collection empties the host's lists and still heeds pending triggers before the history
// goes. The counts and told sets are indices into logs_ and transfers_, so they must be reset
// together with them. Handles from newRequest() dangle afterwards, so no request may be under way.
// The playlist outcome, the last server reply and the kept lists remain, apart from lists a
// pending trigger drops.
void HostedAddon::forgetAnswers() {
  collect();
  logs_.clear();
  notifications_.clear();
  fetches_.clear();
  transfers_.clear();
  triggers_.clear();
  requests_.clear();
  reportedLogs_ = 0;
  reportedTransfers_ = 0;
  toldLogs_.clear();
  toldTransfers_.clear();
}

}  // namespace pvrhost
