/*
 * Loads the host's two libraries and an add-on library at run time and records what passes between
 * them. HostServices resolves the driver functions by name, then registers itself as the sink of
 * both libraries; their events arrive in two static callbacks, which copy the data into lists
 * guarded by one mutex, and the getters return copies of those lists. AddonLibrary loads the
 * add-on, has its function table filled, and runs the version check, creation and first questions
 * in order. The settings functions at the end write and read the settings file, turning its errors
 * into HostError.
 */
#include "HostDriver.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "../common/HostLibraryPaths.h"
#include "SettingsFile.h"
#include "standin_host.h"

namespace standin {

namespace {

// Building a std::string from a null pointer is undefined, so texts from the C interfaces that may
// be null pass through here.
std::string textOrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// The tag's texts are pointers into memory the add-on owns, so they have to be copied before the
// host call returns. A null text and an empty one both become "", and the Null flags keep them
// apart.
EpgTag copyEpgTag(const void* handle, const EPG_TAG& tag) {
  EpgTag copy;
  copy.handle = handle;
  copy.uniqueBroadcastId = tag.iUniqueBroadcastId;
  copy.channelNumber = tag.iChannelNumber;
  copy.startTime = tag.startTime;
  copy.endTime = tag.endTime;
  copy.genreType = tag.iGenreType;
  copy.genreSubType = tag.iGenreSubType;
  copy.firstAired = tag.firstAired;
  copy.parentalRating = tag.iParentalRating;
  copy.starRating = tag.iStarRating;
  copy.notify = tag.bNotify;
  copy.seriesNumber = tag.iSeriesNumber;
  copy.episodeNumber = tag.iEpisodeNumber;
  copy.episodePartNumber = tag.iEpisodePartNumber;
  copy.title = textOrEmpty(tag.strTitle);
  copy.plotOutline = textOrEmpty(tag.strPlotOutline);
  copy.plot = textOrEmpty(tag.strPlot);
  copy.iconPath = textOrEmpty(tag.strIconPath);
  copy.genreDescription = textOrEmpty(tag.strGenreDescription);
  copy.episodeName = textOrEmpty(tag.strEpisodeName);
  copy.titleNull = tag.strTitle == nullptr;
  copy.plotOutlineNull = tag.strPlotOutline == nullptr;
  copy.plotNull = tag.strPlot == nullptr;
  copy.iconPathNull = tag.strIconPath == nullptr;
  copy.genreDescriptionNull = tag.strGenreDescription == nullptr;
  copy.episodeNameNull = tag.strEpisodeName == nullptr;
  return copy;
}

// A byte copy of a packed host record, which may sit at any address.
template <typename Record>
Transfer<Record> copyTransfer(const void* handle, const void* record) {
  Transfer<Record> transfer{handle, {}};
  // The record must point to at least sizeof(Record) readable bytes; pointers inside it are copied
  // as pointers, not followed.
  std::memcpy(&transfer.record, record, sizeof(Record));
  return transfer;
}

}  // namespace

// The driver's API of both libraries, resolved by name.
struct HostServices::Api {
  // Taking each type from the declaration in standin_host.h keeps the pointers in step with it
  // without linking to the libraries, since decltype does not evaluate its operand.
  decltype(&standin_addon_configure) configure = nullptr;
  decltype(&standin_addon_set_timeouts) setTimeouts = nullptr;
  decltype(&standin_addon_set_reply_limit) setReplyLimit = nullptr;
  decltype(&standin_addon_refuse_registration) refuseAddonRegistration = nullptr;
  decltype(&standin_addon_live_registrations) addonLiveRegistrations = nullptr;
  decltype(&standin_addon_open_files) openFiles = nullptr;
  decltype(&standin_addon_set_sink) setAddonSink = nullptr;
  decltype(&standin_addon_quiet) quiet = nullptr;
  decltype(&standin_pvr_set_sink) setPvrSink = nullptr;
  decltype(&standin_pvr_refuse_registration) refusePvrRegistration = nullptr;
  decltype(&standin_pvr_live_registrations) pvrLiveRegistrations = nullptr;
  decltype(&standin_addon_take_calls_after_unregistering) addonCallsAfterUnregistering = nullptr;
  decltype(&standin_pvr_take_calls_after_unregistering) pvrCallsAfterUnregistering = nullptr;
};

// Both libraries are opened and every function resolved before the sinks are set, so no event
// arrives while the object is half built. Any failure on the way releases what was acquired and
// passes the exception on.
HostServices::HostServices(const std::string& baseDir) : baseDir_(baseDir), api_(new Api) {
  const std::string addonPath = baseDir + addonLibraryFile();
  const std::string pvrPath = baseDir + pvrLibraryFile();
  try {
    addonLibrary_ = openLibrary(addonPath);
    pvrLibrary_ = openLibrary(pvrPath);
    resolve(addonLibrary_, addonPath, "standin_addon_configure", api_->configure);
    resolve(addonLibrary_, addonPath, "standin_addon_set_timeouts", api_->setTimeouts);
    resolve(addonLibrary_, addonPath, "standin_addon_set_reply_limit", api_->setReplyLimit);
    resolve(addonLibrary_, addonPath, "standin_addon_refuse_registration",
            api_->refuseAddonRegistration);
    resolve(addonLibrary_, addonPath, "standin_addon_live_registrations",
            api_->addonLiveRegistrations);
    resolve(addonLibrary_, addonPath, "standin_addon_open_files", api_->openFiles);
    resolve(addonLibrary_, addonPath, "standin_addon_set_sink", api_->setAddonSink);
    resolve(addonLibrary_, addonPath, "standin_addon_quiet", api_->quiet);
    resolve(pvrLibrary_, pvrPath, "standin_pvr_set_sink", api_->setPvrSink);
    resolve(pvrLibrary_, pvrPath, "standin_pvr_refuse_registration", api_->refusePvrRegistration);
    resolve(pvrLibrary_, pvrPath, "standin_pvr_live_registrations", api_->pvrLiveRegistrations);
    resolve(addonLibrary_, addonPath, "standin_addon_take_calls_after_unregistering",
            api_->addonCallsAfterUnregistering);
    resolve(pvrLibrary_, pvrPath, "standin_pvr_take_calls_after_unregistering",
            api_->pvrCallsAfterUnregistering);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the cleanup is done
    // here. A handle is still null if its library was not reached: when the add-on library fails
    // to open, both are.
    if (pvrLibrary_ != nullptr) {
      dlclose(pvrLibrary_);
    }
    if (addonLibrary_ != nullptr) {
      dlclose(addonLibrary_);
    }
    delete api_;
    throw;
  }
  // The libraries keep this object's address as the context of their callbacks, which is why the
  // class is not copyable and the destructor has to clear both sinks.
  api_->setAddonSink(&HostServices::onAddonEvent, this);
  api_->setPvrSink(&HostServices::onPvrEvent, this);
  // Counted from here on: the libraries stay loaded from one driver to the next.
  takeCallsAfterUnregistering();
}

HostServices::~HostServices() {
  // Clearing a sink waits for reports in flight, so none reaches this object afterwards.
  api_->setAddonSink(nullptr, nullptr);
  // Both sinks have to be cleared before the libraries are closed and api_ is deleted, because the
  // clearing itself calls through api_ into the libraries.
  api_->setPvrSink(nullptr, nullptr);
  dlclose(pvrLibrary_);
  dlclose(addonLibrary_);
  delete api_;
}

void HostServices::configure(const std::string& userPath, const std::string& clientPath,
                             const std::string& logPath) {
  // An empty log path is passed on as null, not as an empty name.
  api_->configure(userPath.c_str(), clientPath.c_str(),
                  logPath.empty() ? nullptr : logPath.c_str());
}

void HostServices::setTimeouts(long connectTimeoutMs, long totalTimeoutMs) {
  api_->setTimeouts(connectTimeoutMs, totalTimeoutMs);
}

void HostServices::setReplyLimit(long long maxBytes) {
  api_->setReplyLimit(maxBytes);
}

void HostServices::refuseAddonRegistration(bool refuse) {
  api_->refuseAddonRegistration(refuse);
}

void HostServices::refusePvrRegistration(bool refuse) {
  api_->refusePvrRegistration(refuse);
}

void HostServices::quiet(bool quiet) {
  api_->quiet(quiet);
}

int HostServices::liveRegistrations() const {
  return api_->addonLiveRegistrations() + api_->pvrLiveRegistrations();
}

// Taking also restarts the count, so a second call right after reports only what came in between.
// The constructor uses this to drop what an earlier driver left behind.
int HostServices::takeCallsAfterUnregistering() {
  return api_->addonCallsAfterUnregistering() + api_->pvrCallsAfterUnregistering();
}

int HostServices::openFiles() const {
  return api_->openFiles();
}

// The list is copied under the lock, so the caller can go through it while add-on threads keep
// reporting. The getters below work the same way; two of them called in turn may show different
// moments.
std::vector<LogLine> HostServices::logs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

std::vector<Notification> HostServices::notifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::vector<std::string> HostServices::fetches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fetches_;
}

std::vector<TransferRecord> HostServices::transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

std::vector<Transfer<PVR_CHANNEL>> HostServices::channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_;
}

std::vector<Transfer<PVR_CHANNEL_GROUP>> HostServices::channelGroups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channelGroups_;
}

std::vector<Transfer<PVR_CHANNEL_GROUP_MEMBER>> HostServices::groupMembers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return groupMembers_;
}

std::vector<EpgTag> HostServices::epgTags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return epgTags_;
}

std::vector<Transfer<PVR_TIMER>> HostServices::timers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_;
}

std::vector<Transfer<PVR_RECORDING>> HostServices::recordings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordings_;
}

std::vector<Trigger> HostServices::triggers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return triggers_;
}

// A plain, case-sensitive search for part of a line. With level 3 only Error lines count; any
// negative level accepts every line.
bool HostServices::logged(const std::string& text, int level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LogLine& line : logs_) {
    if ((level < 0 || static_cast<int>(line.level) == level) &&
        line.text.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// All lists are emptied under one lock, so no reader sees some cleared and others not. The choice
// made with keepGuideTags stays as it is.
void HostServices::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  logs_.clear();
  notifications_.clear();
  fetches_.clear();
  transfers_.clear();
  channels_.clear();
  channelGroups_.clear();
  groupMembers_.clear();
  epgTags_.clear();
  timers_.clear();
  recordings_.clear();
  triggers_.clear();
  guideTagCount_ = 0;
}

// Applies to tags that arrive from now on; those already kept remain until clear().
void HostServices::keepGuideTags(bool keep) {
  keepGuideTags_ = keep;
}

// The counter is atomic, so it is read without the mutex.
int HostServices::guideTagCount() const {
  return guideTagCount_.load();
}

// Called by the add-on library, possibly on several threads at once. The meaning of value depends
// on the event: the level for a log line, the type for a notification.
void HostServices::onAddonEvent(void* context, int event, int value, const char* text,
                                const standin_transfer* transfer) {
  auto* self = static_cast<HostServices*>(context);
  // Copied before the lock is taken, so that other reporting threads do not wait for the copy.
  const std::string copied = textOrEmpty(text);
  std::lock_guard<std::mutex> lock(self->mutex_);
  switch (event) {
    case STANDIN_ADDON_LOG:
    case STANDIN_ADDON_HOST_LOG:
      // Both log events share one list, which keeps their order of arrival; the last field tells
      // the host's own lines from the add-on's.
      self->logs_.push_back(
          {static_cast<LogLevel>(value), copied, event == STANDIN_ADDON_HOST_LOG});
      break;
    case STANDIN_ADDON_NOTIFICATION:
      self->notifications_.push_back({value, copied});
      break;
    case STANDIN_ADDON_FETCH:
      self->fetches_.push_back(copied);
      break;
    case STANDIN_ADDON_TRANSFER:
      // Only this event reads the transfer details; without them there is nothing to record and
      // the event is dropped.
      if (transfer != nullptr) {
        // The values are matched to the fields of TransferRecord by position, so a change of order
        // there has to be made here too.
        self->transfers_.push_back(
            {textOrEmpty(transfer->url), static_cast<TransferOutcome>(transfer->outcome),
             transfer->status, transfer->bytes, transfer->ranged, transfer->retried,
             textOrEmpty(transfer->error), textOrEmpty(transfer->reply)});
      }
      break;
    default:
      break;
  }
}

// The PVR counterpart of onAddonEvent. The event decides which record type the untyped pointer is
// read as, so each case has to name the type that belongs to its event.
void HostServices::onPvrEvent(void* context, int event, const void* handle, const void* record) {
  auto* self = static_cast<HostServices*>(context);
  // Guide tags are counted before the lock, and when they are not kept the call ends without
  // taking the mutex or copying anything: 1000 tags then give a guideTagCount() of 1000 and leave
  // epgTags() empty.
  if (event == STANDIN_PVR_EPG_TAG) {
    // Relaxed order is enough, because no other data is published through the counter.
    self->guideTagCount_.fetch_add(1, std::memory_order_relaxed);
    if (!self->keepGuideTags_.load(std::memory_order_relaxed)) {
      return;
    }
  }
  std::lock_guard<std::mutex> lock(self->mutex_);
  switch (event) {
    case STANDIN_PVR_CHANNEL:
      self->channels_.push_back(copyTransfer<PVR_CHANNEL>(handle, record));
      break;
    case STANDIN_PVR_CHANNEL_GROUP:
      self->channelGroups_.push_back(copyTransfer<PVR_CHANNEL_GROUP>(handle, record));
      break;
    case STANDIN_PVR_CHANNEL_GROUP_MEMBER:
      self->groupMembers_.push_back(copyTransfer<PVR_CHANNEL_GROUP_MEMBER>(handle, record));
      break;
    case STANDIN_PVR_EPG_TAG: {
      // The packed record is first copied into a properly aligned local, because copyEpgTag reads
      // its fields through a reference. The text pointers in the copy still lead to the add-on's
      // memory, so the texts are copied here, within the call.
      EPG_TAG tag;
      std::memcpy(&tag, record, sizeof tag);
      self->epgTags_.push_back(copyEpgTag(handle, tag));
      break;
    }
    case STANDIN_PVR_TIMER:
      self->timers_.push_back(copyTransfer<PVR_TIMER>(handle, record));
      break;
    case STANDIN_PVR_RECORDING:
      self->recordings_.push_back(copyTransfer<PVR_RECORDING>(handle, record));
      break;
    // The trigger events only note that they were called, in order; handle and record are not
    // read.
    case STANDIN_PVR_TRIGGER_TIMERS:
      self->triggers_.push_back(Trigger::Timers);
      break;
    case STANDIN_PVR_TRIGGER_RECORDINGS:
      self->triggers_.push_back(Trigger::Recordings);
      break;
    case STANDIN_PVR_TRIGGER_CHANNELS:
      self->triggers_.push_back(Trigger::Channels);
      break;
    case STANDIN_PVR_TRIGGER_CHANNEL_GROUPS:
      self->triggers_.push_back(Trigger::ChannelGroups);
      break;
    case STANDIN_PVR_TRIGGER_EPG:
      self->triggers_.push_back(Trigger::Epg);
      break;
    // Events not listed here are ignored.
    default:
      break;
  }
}

// ---- the add-on library -----------------------------------------------------------------------

AddonLibrary::AddonLibrary(const std::string& libraryPath) {
  // Opened outside the try block: if this throws there is no handle yet that the catch block could
  // close.
  library_ = openLibrary(libraryPath);
  try {
    resolve(library_, libraryPath, "ADDON_Create", Create);
    resolve(library_, libraryPath, "ADDON_GetStatus", GetStatus);
    resolve(library_, libraryPath, "ADDON_Destroy", Destroy);
    resolve(library_, libraryPath, "ADDON_ReadSettings", ReadSettings);
    resolve(library_, libraryPath, "ADDON_HasSettings", HasSettings);
    resolve(library_, libraryPath, "ADDON_GetSettings", GetSettings);
    resolve(library_, libraryPath, "ADDON_SetSetting", SetSetting);
    resolve(library_, libraryPath, "ADDON_Stop", Stop);
    resolve(library_, libraryPath, "ADDON_FreeSettings", FreeSettings);
    resolve(library_, libraryPath, "ADDON_Announce", Announce);
    // Needed only once, to fill the table, so it is not kept as a member.
    void (*getAddon)(PVRClient*) = nullptr;
    resolve(library_, libraryPath, "get_addon", getAddon);
    // The table is zeroed beforehand, so an entry the add-on does not fill stays null; askText and
    // createRaw check for that before calling.
    getAddon(&table_);
  } catch (...) {
    dlclose(library_);
    throw;
  }
}

AddonLibrary::~AddonLibrary() {
  // The add-on has to be destroyed while its code is still loaded, so this comes before dlclose.
  if (created_) {
    destroy();
  }
  dlclose(library_);
}

// The handle and the properties hold only pointers, so the paths are first copied into members
// that live as long as this object. Another call replaces those strings, and pointers from the
// earlier creation no longer hold, so call destroy() in between.
int AddonLibrary::create(const std::string& hostBaseDir, const std::string& userPath,
                         const std::string& clientPath) {
  hostBaseDir_ = hostBaseDir;
  userPath_ = userPath;
  clientPath_ = clientPath;
  // The pointers are taken only after all three strings are assigned, because an assignment may
  // move a string's buffer.
  hostHandle_ = AddonHostHandle{hostBaseDir_.c_str(), nullptr};
  properties_ = PVR_PROPERTIES{userPath_.c_str(), clientPath_.c_str()};
  return createRaw(&hostHandle_, &properties_);
}

std::string AddonLibrary::askText(const char* name, const char* (*entry)()) {
  // Noted before the check for null, so hostCalls() shows the question even when the add-on has no
  // such entry.
  hostCalls_.emplace_back(name);
  const char* text = entry != nullptr ? entry() : nullptr;
  return text != nullptr ? text : "";
}

int AddonLibrary::createRaw(void* hostHandle, void* properties) {
  // Answers from an earlier creation are dropped at once, so inUse() cannot rest on them if this
  // attempt stops early. The list of host calls is not reset and grows over all creations.
  answers_ = CreationAnswers{};
  answers_.pvrApiVersion = askText("GetPVRAPIVersion", table_.GetPVRAPIVersion);
  answers_.guiApiVersion = askText("GetGUIAPIVersion", table_.GetGUIAPIVersion);
  // The versions are compared as exact texts, and a mismatch in either ends here, before
  // ADDON_Create is called or noted.
  if (answers_.pvrApiVersion != XBMC_PVR_API_VERSION ||
      answers_.guiApiVersion != XBMC_GUI_API_VERSION) {
    return ADDON_STATUS_PERMANENT_FAILURE;
  }
  hostCalls_.emplace_back("ADDON_Create");
  const int status = Create(hostHandle, properties);
  // A further creation that fails does not undo an earlier success, so the destructor still
  // destroys the add-on.
  created_ = created_ || status == ADDON_STATUS_OK;
  if (status == ADDON_STATUS_OK) {
    hostCalls_.emplace_back("GetAddonCapabilities");
    // Without this entry the result stays at PVR_ERROR_UNKNOWN, and the add-on counts as not in
    // use.
    if (table_.GetAddonCapabilities != nullptr) {
      answers_.capabilitiesResult = table_.GetAddonCapabilities(&answers_.capabilities);
    }
    if (!inUse()) {
      // The media center leaves an add-on that cannot say what it supports unused.
      return status;
    }
    answers_.backendName = askText("GetBackendName", table_.GetBackendName);
    answers_.connectionString = askText("GetConnectionString", table_.GetConnectionString);
    answers_.backendVersion = askText("GetBackendVersion", table_.GetBackendVersion);
  }
  return status;
}

// Both parts matter: after a failed second creation created_ may still be true, but the reset
// answers hold PVR_ERROR_UNKNOWN, so the result is false.
bool AddonLibrary::inUse() const {
  return created_ && answers_.capabilitiesResult == PVR_ERROR_NO_ERROR;
}

// Calls ADDON_Destroy whether or not a creation succeeded; the check on created_ is made only in
// the destructor. The flag is cleared first, so the destructor does not destroy again. The
// creation answers stay readable.
void AddonLibrary::destroy() {
  created_ = false;
  hostCalls_.emplace_back("ADDON_Destroy");
  Destroy();
}

int AddonLibrary::status() {
  return GetStatus();
}

void* AddonLibrary::symbol(const char* name) const {
  return dlsym(library_, name);
}

// ---- settings ---------------------------------------------------------------------------------

void writeSettings(const std::string& userPath,
                   const std::vector<std::pair<std::string, std::string>>& settings) {
  // With an error code the call reports failure without throwing, so the message can name the
  // path. A directory that already exists is no error.
  std::error_code error;
  std::filesystem::create_directories(userPath, error);
  if (error) {
    throw HostError("cannot create " + userPath + ": " + error.message());
  }
  try {
    writeSettingsFile(userPath + "/settings.xml", settings);
  } catch (const SettingsFileError& failure) {
    // Callers have only HostError to catch; the text of the original error is kept.
    throw HostError(failure.what());
  }
}

std::vector<std::pair<std::string, std::string>> readSettings(const std::string& userPath) {
  // Stays empty when there is no settings file, which is different from a file without settings,
  // though both give an empty list in the end.
  std::optional<std::vector<SettingElement>> stored;
  try {
    stored = readSettingsFile(userPath + "/settings.xml");
  } catch (const SettingsFileError& failure) {
    throw HostError(failure.what());
  }
  std::vector<std::pair<std::string, std::string>> settings;
  // value_or returns a new vector, which the range-based for keeps alive for the whole loop.
  for (const SettingElement& setting : stored.value_or(std::vector<SettingElement>{})) {
    const std::optional<std::string> id = setting.attribute("id");
    const std::optional<std::string> value = setting.attribute("value");
    // A setting lacking either attribute is skipped without an error. An id that occurs twice
    // appears twice, in file order.
    if (id && value) {
      settings.emplace_back(*id, *value);
    }
  }
  return settings;
}

}  // namespace standin
