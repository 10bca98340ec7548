#include "HostedAddon.h"

#include <filesystem>

namespace pvrhost {

namespace {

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

const char* timerStateName(int state) {
  switch (state) {
    case PVR_TIMER_STATE_NEW:
      return "new";
    case PVR_TIMER_STATE_SCHEDULED:
      return "scheduled";
    case PVR_TIMER_STATE_RECORDING:
      return "recording";
    case PVR_TIMER_STATE_COMPLETED:
      return "completed";
    case PVR_TIMER_STATE_ABORTED:
      return "aborted";
    case PVR_TIMER_STATE_CANCELLED:
      return "cancelled";
    case PVR_TIMER_STATE_CONFLICT_OK:
      return "conflict (ok)";
    case PVR_TIMER_STATE_CONFLICT_NOK:
      return "conflict";
    case PVR_TIMER_STATE_ERROR:
      return "error";
    default:
      return "unknown";
  }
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
    addon_ = std::make_unique<standin::AddonLibrary>(options.addonPath);
  } catch (const standin::HostError& error) {
    throw CommandError(error.what());
  }
}

int HostedAddon::create() {
  createStatus_ = addon_->create(options_.hostDir, options_.userDir, clientDir_);
  return createStatus_;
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

void HostedAddon::check(const char* entry, int result, size_t logsBefore) const {
  if (result == PVR_ERROR_NO_ERROR) {
    return;
  }
  std::string message = std::string(entry) + " answered " + pvrErrorText(result);
  const std::vector<standin::LogLine> logs = host_->logs();
  for (size_t i = logsBefore; i < logs.size(); ++i) {
    if (logs[i].level == 3) {
      message += ": " + logs[i].text;
      break;
    }
  }
  throw CommandError(message);
}

std::vector<PVR_CHANNEL> HostedAddon::channels(bool radio) {
  const ADDON_HANDLE request = newRequest();
  const size_t logsBefore = host_->logs().size();
  check("GetChannels", pvr().GetChannels(request, radio), logsBefore);
  return recordsOf(host_->channels(), request);
}

std::vector<ChannelGroup> HostedAddon::channelGroups(bool radio) {
  const ADDON_HANDLE request = newRequest();
  const size_t logsBefore = host_->logs().size();
  check("GetChannelGroups", pvr().GetChannelGroups(request, radio), logsBefore);
  std::vector<ChannelGroup> groups;
  for (const PVR_CHANNEL_GROUP& group : recordsOf(host_->channelGroups(), request)) {
    const ADDON_HANDLE membersRequest = newRequest();
    check("GetChannelGroupMembers", pvr().GetChannelGroupMembers(membersRequest, group),
          logsBefore);
    groups.push_back({group, recordsOf(host_->groupMembers(), membersRequest)});
  }
  return groups;
}

std::vector<standin::EpgTag> HostedAddon::guide(const PVR_CHANNEL& channel, time_t from,
                                                time_t to) {
  const ADDON_HANDLE request = newRequest();
  const size_t logsBefore = host_->logs().size();
  check("GetEPGForChannel", pvr().GetEPGForChannel(request, channel, from, to), logsBefore);
  std::vector<standin::EpgTag> tags;
  for (const standin::EpgTag& tag : host_->epgTags()) {
    if (tag.handle == request) {
      tags.push_back(tag);
    }
  }
  return tags;
}

std::vector<PVR_RECORDING> HostedAddon::recordings() {
  const ADDON_HANDLE request = newRequest();
  const size_t logsBefore = host_->logs().size();
  check("GetRecordings", pvr().GetRecordings(request), logsBefore);
  return recordsOf(host_->recordings(), request);
}

std::vector<PVR_TIMER> HostedAddon::timers() {
  const ADDON_HANDLE request = newRequest();
  const size_t logsBefore = host_->logs().size();
  check("GetTimers", pvr().GetTimers(request), logsBefore);
  return recordsOf(host_->timers(), request);
}

void HostedAddon::addTimer(const PVR_TIMER& timer) {
  const size_t logsBefore = host_->logs().size();
  check("AddTimer", pvr().AddTimer(timer), logsBefore);
}

void HostedAddon::deleteTimer(const PVR_TIMER& timer, bool force) {
  const size_t logsBefore = host_->logs().size();
  check("DeleteTimer", pvr().DeleteTimer(timer, force), logsBefore);
}

void HostedAddon::updateTimer(const PVR_TIMER& timer) {
  const size_t logsBefore = host_->logs().size();
  check("UpdateTimer", pvr().UpdateTimer(timer), logsBefore);
}

std::vector<std::string> HostedAddon::takeNewErrors() {
  const std::vector<standin::LogLine> logs = host_->logs();
  std::vector<std::string> errors;
  for (size_t i = reportedLogs_; i < logs.size(); ++i) {
    if (logs[i].level == 3) {
      errors.push_back(logs[i].text);
    }
  }
  reportedLogs_ = logs.size();
  return errors;
}

void HostedAddon::forgetAnswers() {
  host_->clear();
  requests_.clear();
  reportedLogs_ = 0;
}

}  // namespace pvrhost
