#include "client.h"

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "PVRIptvData.h"

using ADDON::CHelper_libXBMC_addon;

PVRIptvData* (*g_pfnMakeStore)(void) = []() -> PVRIptvData* { return new PVRIptvData; };

namespace {
PVRIptvData* m_data = nullptr;
ADDON_STATUS m_CurStatus = ADDON_STATUS_UNKNOWN;
bool m_bCreated = false;
bool m_bIsPlaying = false;
PVRIptvChannel m_currentChannel = {false, 0, 0, 0, 0, "", "", "", "", "", ""};
// Held over every read and write of the live-stream state: host threads open, switch, close and
// ask for the current channel at once.
std::mutex m_liveStreamMutex;

// Deletes the store and releases the bindings, so a host that creates the add-on again binds
// afresh and nothing is left behind.
void TearDown() {
  delete m_data;
  m_data = nullptr;
  ReleaseHostBindings();
  m_bCreated = false;
  m_CurStatus = ADDON_STATUS_UNKNOWN;
}

// Logs at error level that the exported function `strEntry` ended in an exception: through the
// host when the add-on library is bound, else on standard error as the binding's own messages.
void LogEntryFailure(const char* strEntry, const char* strWhat) {
  if (XBMC)
    XBMC->Log(ADDON::LOG_ERROR, "%s - failed: %s", strEntry, strWhat);
  else
    fprintf(stderr, "%s - failed: %s\n", strEntry, strWhat);
}

// Lets requests run side by side, and creation and destruction alone: a change of the store and
// the bindings waits for the requests under way, and requests that arrive meanwhile wait for it,
// so no request ever sees the store or a binding go under it. Not re-entrant: an entry never calls
// another entry.
class LifecycleGate {
 public:
  void EnterRequest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return !m_bChanging && m_iChangesWaiting == 0; });
    m_iRequests++;
  }
  void LeaveRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_iRequests == 0)
      m_condition.notify_all();
  }
  void EnterChange() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_iChangesWaiting++;
    m_condition.wait(lock, [this] { return !m_bChanging && m_iRequests == 0; });
    m_iChangesWaiting--;
    m_bChanging = true;
  }
  void LeaveChange() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bChanging = false;
    m_condition.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  int m_iRequests = 0;
  int m_iChangesWaiting = 0;
  bool m_bChanging = false;
};
LifecycleGate m_gate;

// What an entry holds of the gate while it runs; NoScope for a guard inside one that holds it.
struct RequestScope {
  RequestScope() { m_gate.EnterRequest(); }
  ~RequestScope() { m_gate.LeaveRequest(); }
};
struct ChangeScope {
  ChangeScope() { m_gate.EnterChange(); }
  ~ChangeScope() { m_gate.LeaveChange(); }
};
struct NoScope {};

// Runs the body of the exported function `strEntry` inside `Scope` and answers its result. An
// exception that reached the host would end the media center: one that leaves `call` is logged,
// still inside the scope so the binding cannot go meanwhile, and `failure` answered instead. Every
// exported function that calls anything runs this way; the others only answer or write fixed
// values.
template <typename Scope, typename Result, typename Call>
Result Guarded(const char* strEntry, Result failure, Call call) noexcept {
  try {
    [[maybe_unused]] Scope scope;
    try {
      return call();
    } catch (const std::exception& error) {
      LogEntryFailure(strEntry, error.what());
    } catch (...) {
      LogEntryFailure(strEntry, "an exception of unknown type");
    }
  } catch (...) {
    // Not even the log could be written; the failure is still answered.
  }
  return failure;
}

// A forwarded entry: `call` with the store, `noStore` when there is none, `failure` when an
// exception ended it.
template <typename Result, typename Call>
Result Forward(const char* strEntry, Result noStore, Result failure, Call call) noexcept {
  return Guarded<RequestScope>(strEntry, failure,
                               [&]() -> Result { return m_data ? call(*m_data) : noStore; });
}

// Closes the live stream, then opens `channel` from the store, if there is one: its fields become
// the current channel, which keeps its earlier content when the store does not know the channel.
bool OpenChannel(PVRIptvData* store, const PVR_CHANNEL& channel) {
  std::lock_guard<std::mutex> lock(m_liveStreamMutex);
  m_bIsPlaying = false;
  if (!store || !store->GetChannel(channel, m_currentChannel))
    return false;
  m_bIsPlaying = true;
  return true;
}

// The host copies a text setting into the caller's buffer with no bound, and neither its settings
// dialog nor a "text" setting's description limits what is entered. So the buffer is far larger
// than any server URL that can work: every URL handed to the host is cut to a 1024-byte field,
// and HTTP servers refuse request lines of more than a few kilobytes. It lives on the heap, as the
// host's thread may have a small stack.
const size_t kSettingTextSize = 64 * 1024;

// Asks the bound host for the two settings.
void ReadSettings() {
  std::vector<char> buffer(kSettingTextSize, '\0');
  if (XBMC->GetSetting("ServerURL", buffer.data())) {
    buffer.back() = '\0';
    g_ServerURL = buffer.data();
  }

  float fTimeZone = 0.0f;
  if (XBMC->GetSetting("TimeZone", &fTimeZone) &&
      !TimeZoneToShiftSeconds(fTimeZone, g_iEPGTimeShift)) {
    XBMC->Log(ADDON::LOG_ERROR,
              "Setting 'TimeZone' of %g hours is out of range; guide times are not shifted",
              static_cast<double>(fTimeZone));
  }
}

// The steps of creation once both bindings are bound: paths, settings and the store.
ADDON_STATUS CreateStore(const PVR_PROPERTIES& properties) {
  XBMC->Log(ADDON::LOG_DEBUG, "%s - Creating the PVR Nimbrel add-on", "ADDON_Create");

  m_CurStatus = ADDON_STATUS_UNKNOWN;
  g_strUserPath = properties.strUserPath ? properties.strUserPath : "";
  g_strClientPath = properties.strClientPath ? properties.strClientPath : "";

  if (!XBMC->DirectoryExists(g_strUserPath.c_str()))
    XBMC->CreateDirectory(g_strUserPath.c_str());

  ReadSettings();

  m_data = g_pfnMakeStore();
  m_CurStatus = ADDON_STATUS_OK;
  m_bCreated = true;
  return m_CurStatus;
}
}  // namespace

bool TimeZoneToShiftSeconds(float fHours, int& iSeconds) {
  // The float's exact value times 3600, truncated: 2.3 (stored a little below) gives 8279.
  const double fSeconds = static_cast<double>(fHours) * 3600.0;
  // Written so that NaN fails too; the truncated value of anything inside fits an int.
  if (!(fSeconds > static_cast<double>(INT_MIN) - 1.0 &&
        fSeconds < static_cast<double>(INT_MAX) + 1.0)) {
    iSeconds = 0;
    return false;
  }
  iSeconds = static_cast<int>(fSeconds);
  return true;
}

extern "C" {

// ---- Add-on lifecycle -------------------------------------------------------------------------

ADDON_STATUS ADDON_Create(void* hdl, void* props) {
  const char* strEntry = __FUNCTION__;
  return Guarded<ChangeScope>(strEntry, ADDON_STATUS_UNKNOWN, [&] {
    if (!hdl || !props)
      return ADDON_STATUS_UNKNOWN;

    // Bound apart from the globals: a creation whose binding fails leaves the store and the
    // bindings of an earlier creation as they are, and releases its own (the PVR binding first).
    std::unique_ptr<CHelper_libXBMC_addon> addon(new CHelper_libXBMC_addon);
    if (!addon->RegisterMe(hdl))
      return ADDON_STATUS_PERMANENT_FAILURE;
    std::unique_ptr<CHelper_libXBMC_pvr> pvr(new CHelper_libXBMC_pvr);
    if (!pvr->RegisterMe(hdl))
      return ADDON_STATUS_PERMANENT_FAILURE;

    // A creation without destruction since the last one replaces it: the earlier store and
    // bindings go before this creation's take their place.
    TearDown();
    XBMC = addon.release();
    PVR = pvr.release();

    ADDON_STATUS status = Guarded<NoScope>(strEntry, ADDON_STATUS_UNKNOWN, [&] {
      return CreateStore(*static_cast<PVR_PROPERTIES*>(props));
    });
    // A creation that failed after binding keeps no binding; its error reached the host's log.
    if (status != ADDON_STATUS_OK)
      ReleaseHostBindings();
    return status;
  });
}

ADDON_STATUS ADDON_GetStatus() {
  return Guarded<RequestScope>(__FUNCTION__, ADDON_STATUS_UNKNOWN, [] { return m_CurStatus; });
}

void ADDON_Destroy() {
  Guarded<ChangeScope>(__FUNCTION__, 0, [] {
    TearDown();
    return 0;
  });
}

void ADDON_ReadSettings(void) {
  Guarded<ChangeScope>(__FUNCTION__, 0, [] {
    // Before creation there is no host to ask.
    if (XBMC)
      ReadSettings();
    return 0;
  });
}

bool ADDON_HasSettings() {
  return true;
}

unsigned int ADDON_GetSettings(ADDON_StructSetting*** /*sSet*/) {
  return 0;
}

ADDON_STATUS ADDON_SetSetting(const char* /*settingName*/, const void* /*settingValue*/) {
  // Settings are read at creation only: the host has to create the add-on again.
  return ADDON_STATUS_NEED_RESTART;
}

void ADDON_Stop() {}

void ADDON_FreeSettings() {}

void ADDON_Announce(const char* /*flag*/, const char* /*sender*/, const char* /*message*/,
                    const void* /*data*/) {}

// ---- PVR client entries -----------------------------------------------------------------------

const char* GetPVRAPIVersion(void) {
  return XBMC_PVR_API_VERSION;
}

const char* GetMininumPVRAPIVersion(void) {
  return XBMC_PVR_MIN_API_VERSION;
}

const char* GetGUIAPIVersion(void) {
  return XBMC_GUI_API_VERSION;
}

const char* GetMininumGUIAPIVersion(void) {
  return XBMC_GUI_MIN_API_VERSION;
}

PVR_ERROR GetAddonCapabilities(PVR_ADDON_CAPABILITIES* pCapabilities) {
  pCapabilities->bSupportsEPG = true;
  pCapabilities->bSupportsTV = true;
  pCapabilities->bSupportsRadio = false;
  pCapabilities->bSupportsRecordings = true;
  pCapabilities->bSupportsTimers = true;
  pCapabilities->bSupportsChannelGroups = true;
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR GetStreamProperties(PVR_STREAM_PROPERTIES* /*pProperties*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

const char* GetBackendName(void) {
  return "Quellvar PVR Add-on";
}

const char* GetBackendVersion(void) {
  return Guarded<RequestScope>(__FUNCTION__, "", [] {
    // Lives until the library is unloaded, so the pointer the host keeps stays valid.
    static const std::string strBackendVersion = "0.0.2";
    return strBackendVersion.c_str();
  });
}

const char* GetConnectionString(void) {
  return Guarded<RequestScope>(__FUNCTION__, "", [] {
    static const std::string strConnectionString = "connected";
    return strConnectionString.c_str();
  });
}

PVR_ERROR GetDriveSpace(long long* iTotal, long long* iUsed) {
  *iTotal = 0;
  *iUsed = 0;
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR CallMenuHook(const PVR_MENUHOOK& /*menuhook*/, const PVR_MENUHOOK_DATA& /*item*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR GetEPGForChannel(ADDON_HANDLE handle, const PVR_CHANNEL& channel, time_t iStart,
                           time_t iEnd) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED, [&](PVRIptvData& store) {
    return store.GetEPGForChannel(handle, channel, iStart, iEnd);
  });
}

int GetChannelGroupsAmount(void) {
  return Forward(__FUNCTION__, -1, -1,
                 [&](PVRIptvData& store) { return store.GetChannelGroupsAmount(); });
}

PVR_ERROR GetChannelGroups(ADDON_HANDLE handle, bool bRadio) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.GetChannelGroups(handle, bRadio); });
}

PVR_ERROR GetChannelGroupMembers(ADDON_HANDLE handle, const PVR_CHANNEL_GROUP& group) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.GetChannelGroupMembers(handle, group); });
}

PVR_ERROR DialogChannelScan(void) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

int GetChannelsAmount(void) {
  return Forward(__FUNCTION__, -1, -1,
                 [&](PVRIptvData& store) { return store.GetChannelsAmount(); });
}

PVR_ERROR GetChannels(ADDON_HANDLE handle, bool bRadio) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.GetChannels(handle, bRadio); });
}

PVR_ERROR DeleteChannel(const PVR_CHANNEL& /*channel*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR RenameChannel(const PVR_CHANNEL& /*channel*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR MoveChannel(const PVR_CHANNEL& /*channel*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR DialogChannelSettings(const PVR_CHANNEL& /*channel*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR DialogAddChannel(const PVR_CHANNEL& /*channel*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

int GetRecordingsAmount(void) {
  return Forward(__FUNCTION__, -1, -1,
                 [&](PVRIptvData& store) { return store.GetRecordingAmount(); });
}

PVR_ERROR GetRecordings(ADDON_HANDLE handle) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.GetRecordings(handle); });
}

PVR_ERROR DeleteRecording(const PVR_RECORDING& /*recording*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR RenameRecording(const PVR_RECORDING& /*recording*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR SetRecordingPlayCount(const PVR_RECORDING& /*recording*/, int /*count*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

PVR_ERROR SetRecordingLastPlayedPosition(const PVR_RECORDING& /*recording*/,
                                         int /*lastplayedposition*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

int GetRecordingLastPlayedPosition(const PVR_RECORDING& /*recording*/) {
  return -1;
}

PVR_ERROR GetRecordingEdl(const PVR_RECORDING& /*recording*/, PVR_EDL_ENTRY[], int* /*size*/) {
  return PVR_ERROR_NOT_IMPLEMENTED;
}

int GetTimersAmount(void) {
  return Forward(__FUNCTION__, -1, -1, [&](PVRIptvData& store) { return store.GetTimersAmount(); });
}

PVR_ERROR GetTimers(ADDON_HANDLE handle) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.GetTimers(handle); });
}

PVR_ERROR AddTimer(const PVR_TIMER& timer) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.AddTimer(timer); });
}

PVR_ERROR DeleteTimer(const PVR_TIMER& timer, bool /*bForceDelete*/) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.DeleteTimer(timer); });
}

PVR_ERROR UpdateTimer(const PVR_TIMER& timer) {
  return Forward(__FUNCTION__, PVR_ERROR_SERVER_ERROR, PVR_ERROR_FAILED,
                 [&](PVRIptvData& store) { return store.UpdateTimer(timer); });
}

void CloseLiveStream(void) {
  Guarded<RequestScope>(__FUNCTION__, 0, [] {
    std::lock_guard<std::mutex> lock(m_liveStreamMutex);
    m_bIsPlaying = false;
    return 0;
  });
}

bool OpenLiveStream(const PVR_CHANNEL& channel) {
  return Forward(__FUNCTION__, false, false,
                 [&](PVRIptvData& store) { return OpenChannel(&store, channel); });
}

int ReadLiveStream(unsigned char* /*pBuffer*/, unsigned int /*iBufferSize*/) {
  return 0;
}

long long SeekLiveStream(long long /*iPosition*/, int /*iWhence*/) {
  return -1;
}

long long PositionLiveStream(void) {
  return -1;
}

long long LengthLiveStream(void) {
  return -1;
}

int GetCurrentClientChannel(void) {
  return Guarded<RequestScope>(__FUNCTION__, 0, [] {
    std::lock_guard<std::mutex> lock(m_liveStreamMutex);
    return m_currentChannel.iServerId;
  });
}

bool SwitchChannel(const PVR_CHANNEL& channel) {
  // Closed also when there is no store to open the channel from.
  return Guarded<RequestScope>(__FUNCTION__, false, [&] { return OpenChannel(m_data, channel); });
}

PVR_ERROR SignalStatus(PVR_SIGNAL_STATUS& signalStatus) {
  CopyHostText(signalStatus.strAdapterName, "Quellvar Adapter 1");
  CopyHostText(signalStatus.strAdapterStatus, "OK");
  return PVR_ERROR_NO_ERROR;
}

const char* GetLiveStreamURL(const PVR_CHANNEL& /*channel*/) {
  return "";
}

bool OpenRecordedStream(const PVR_RECORDING& /*recording*/) {
  return false;
}

void CloseRecordedStream(void) {}

int ReadRecordedStream(unsigned char* /*pBuffer*/, unsigned int /*iBufferSize*/) {
  return 0;
}

long long SeekRecordedStream(long long /*iPosition*/, int /*iWhence*/) {
  return 0;
}

long long PositionRecordedStream(void) {
  return -1;
}

long long LengthRecordedStream(void) {
  return 0;
}

void DemuxReset(void) {}

void DemuxAbort(void) {}

void DemuxFlush(void) {}

DemuxPacket* DemuxRead(void) {
  return nullptr;
}

unsigned int GetChannelSwitchDelay(void) {
  return 0;
}

bool CanPauseStream(void) {
  return false;
}

void PauseStream(bool /*bPaused*/) {}

bool CanSeekStream(void) {
  return false;
}

bool SeekTime(int /*time*/, bool /*backwards*/, double* /*startpts*/) {
  return false;
}

void SetSpeed(int /*speed*/) {}

time_t GetPlayingTime(void) {
  return 0;
}

time_t GetBufferTimeStart(void) {
  return 0;
}

time_t GetBufferTimeEnd(void) {
  return 0;
}

void get_addon(PVRClient* pClient) {
  pClient->GetPVRAPIVersion = GetPVRAPIVersion;
  pClient->GetMininumPVRAPIVersion = GetMininumPVRAPIVersion;
  pClient->GetGUIAPIVersion = GetGUIAPIVersion;
  pClient->GetMininumGUIAPIVersion = GetMininumGUIAPIVersion;
  pClient->GetAddonCapabilities = GetAddonCapabilities;
  pClient->GetStreamProperties = GetStreamProperties;
  pClient->GetBackendName = GetBackendName;
  pClient->GetBackendVersion = GetBackendVersion;
  pClient->GetConnectionString = GetConnectionString;
  pClient->GetDriveSpace = GetDriveSpace;
  pClient->CallMenuHook = CallMenuHook;
  pClient->GetEPGForChannel = GetEPGForChannel;
  pClient->GetChannelGroupsAmount = GetChannelGroupsAmount;
  pClient->GetChannelGroups = GetChannelGroups;
  pClient->GetChannelGroupMembers = GetChannelGroupMembers;
  pClient->DialogChannelScan = DialogChannelScan;
  pClient->GetChannelsAmount = GetChannelsAmount;
  pClient->GetChannels = GetChannels;
  pClient->DeleteChannel = DeleteChannel;
  pClient->RenameChannel = RenameChannel;
  pClient->MoveChannel = MoveChannel;
  pClient->DialogChannelSettings = DialogChannelSettings;
  pClient->DialogAddChannel = DialogAddChannel;
  pClient->GetRecordingsAmount = GetRecordingsAmount;
  pClient->GetRecordings = GetRecordings;
  pClient->DeleteRecording = DeleteRecording;
  pClient->RenameRecording = RenameRecording;
  pClient->SetRecordingPlayCount = SetRecordingPlayCount;
  pClient->SetRecordingLastPlayedPosition = SetRecordingLastPlayedPosition;
  pClient->GetRecordingLastPlayedPosition = GetRecordingLastPlayedPosition;
  pClient->GetRecordingEdl = GetRecordingEdl;
  pClient->GetTimersAmount = GetTimersAmount;
  pClient->GetTimers = GetTimers;
  pClient->AddTimer = AddTimer;
  pClient->DeleteTimer = DeleteTimer;
  pClient->UpdateTimer = UpdateTimer;
  pClient->OpenLiveStream = OpenLiveStream;
  pClient->CloseLiveStream = CloseLiveStream;
  pClient->ReadLiveStream = ReadLiveStream;
  pClient->SeekLiveStream = SeekLiveStream;
  pClient->PositionLiveStream = PositionLiveStream;
  pClient->LengthLiveStream = LengthLiveStream;
  pClient->GetCurrentClientChannel = GetCurrentClientChannel;
  pClient->SwitchChannel = SwitchChannel;
  pClient->SignalStatus = SignalStatus;
  pClient->GetLiveStreamURL = GetLiveStreamURL;
  pClient->OpenRecordedStream = OpenRecordedStream;
  pClient->CloseRecordedStream = CloseRecordedStream;
  pClient->ReadRecordedStream = ReadRecordedStream;
  pClient->SeekRecordedStream = SeekRecordedStream;
  pClient->PositionRecordedStream = PositionRecordedStream;
  pClient->LengthRecordedStream = LengthRecordedStream;
  pClient->DemuxReset = DemuxReset;
  pClient->DemuxAbort = DemuxAbort;
  pClient->DemuxFlush = DemuxFlush;
  pClient->DemuxRead = DemuxRead;
  pClient->GetChannelSwitchDelay = GetChannelSwitchDelay;
  pClient->CanPauseStream = CanPauseStream;
  pClient->PauseStream = PauseStream;
  pClient->CanSeekStream = CanSeekStream;
  pClient->SeekTime = SeekTime;
  pClient->SetSpeed = SetSpeed;
  pClient->GetPlayingTime = GetPlayingTime;
  pClient->GetBufferTimeStart = GetBufferTimeStart;
  pClient->GetBufferTimeEnd = GetBufferTimeEnd;
}

}  // extern "C"
