#pragma once
// The host's records, codes and function table of PVR API "1.9.0" (GUI API "5.0.1"). Every record
// is packed: the host reads them byte for byte, so the layouts below are its ABI. Text fields are
// 1024 bytes unless noted; the add-on writes at most 1023 bytes into each and keeps it terminated.

#include <cstddef>
#include <cstdint>
#include <ctime>

// Current and minimum are equal in both pairs, so each pair names a single version, not a range.
#define XBMC_PVR_API_VERSION "1.9.0"
#define XBMC_PVR_MIN_API_VERSION "1.9.0"
#define XBMC_GUI_API_VERSION "5.0.1"
#define XBMC_GUI_MIN_API_VERSION "5.0.1"

// The lengths include the terminator, so an input format has room for 31 characters. They are part
// of the layout: a name length of 1025 would grow PVR_CHANNEL from 3118 to 3119 bytes and stop the
// build.
#define PVR_ADDON_NAME_STRING_LENGTH 1024
#define PVR_ADDON_URL_STRING_LENGTH 1024
#define PVR_ADDON_INPUT_FORMAT_STRING_LENGTH 32

// Removes the padding between fields, which leaves some of them misaligned: in PVR_CHANNEL the
// bool at offset 4 puts iChannelNumber at offset 5. Read and write such fields through the record
// and do not keep an int pointer to them.
#define PVR_PACKED __attribute__((packed))

extern "C" {

// Host status codes answered by ADDON_Create and ADDON_GetStatus.
enum ADDON_STATUS {
  ADDON_STATUS_OK = 0,
  ADDON_STATUS_LOST_CONNECTION = 1,
  ADDON_STATUS_NEED_RESTART = 2,
  ADDON_STATUS_NEED_SETTINGS = 3,
  ADDON_STATUS_UNKNOWN = 4,
  ADDON_STATUS_NEED_SAVEDSETTINGS = 5,
  ADDON_STATUS_PERMANENT_FAILURE = 6
};

// Host result codes of the PVR entries.
enum PVR_ERROR {
  // Success is zero and each failure is negative. The numbers cross the library boundary, so they
  // must not be renumbered.
  PVR_ERROR_NO_ERROR = 0,
  PVR_ERROR_UNKNOWN = -1,
  PVR_ERROR_NOT_IMPLEMENTED = -2,
  PVR_ERROR_SERVER_ERROR = -3,
  PVR_ERROR_SERVER_TIMEOUT = -4,
  PVR_ERROR_REJECTED = -5,
  PVR_ERROR_ALREADY_PRESENT = -6,
  PVR_ERROR_INVALID_PARAMETERS = -7,
  PVR_ERROR_RECORDING_RUNNING = -8,
  PVR_ERROR_FAILED = -9
};

// Host timer states; the record list uses them for its records too.
enum PVR_TIMER_STATE {
  PVR_TIMER_STATE_NEW = 0,
  PVR_TIMER_STATE_SCHEDULED = 1,
  PVR_TIMER_STATE_RECORDING = 2,
  PVR_TIMER_STATE_COMPLETED = 3,
  PVR_TIMER_STATE_ABORTED = 4,
  PVR_TIMER_STATE_CANCELLED = 5,
  PVR_TIMER_STATE_CONFLICT_OK = 6,
  PVR_TIMER_STATE_CONFLICT_NOK = 7,
  PVR_TIMER_STATE_ERROR = 8
};

// Genre type that tells the host to show the genre description text instead of a genre number.
#define EPG_GENRE_USE_STRING 0x100

// The host's opaque request handle, passed through unchanged with every transfer.
struct ADDON_HANDLE_STRUCT {
  void* callerAddress;
  void* dataAddress;
  int dataIdentifier;
};
// The typedef hides a pointer, so "const ADDON_HANDLE" in the transfer calls makes the pointer
// constant, not the structure it points to.
typedef ADDON_HANDLE_STRUCT* ADDON_HANDLE;

// First argument of ADDON_Create: the add-on reads libBasePath only.
struct AddonHostHandle {
  // Must stay the first field: HostLibraryPath reads it through a cast from void*, which checks
  // nothing. A null here is taken as an empty base path.
  const char* libBasePath;
  void* addonData;
};

// Second argument of ADDON_Create.
struct PVR_PROPERTIES {
  const char* strUserPath;
  const char* strClientPath;
};

// One byte for each flag, told apart by position alone. Two swapped flags keep the size at 13 and
// pass the check below, yet announce the wrong abilities.
struct PVR_ADDON_CAPABILITIES {
  bool bSupportsEPG;
  bool bSupportsTV;
  bool bSupportsRadio;
  bool bSupportsRecordings;
  bool bSupportsTimers;
  bool bSupportsChannelGroups;
  bool bSupportsChannelScan;
  bool bHandlesInputStream;
  bool bHandlesDemuxing;
  bool bSupportsRecordingFolders;
  bool bSupportsRecordingPlayCount;
  bool bSupportsLastPlayedPosition;
  bool bSupportsRecordingEdl;
} PVR_PACKED;

struct PVR_SIGNAL_STATUS {
  char strAdapterName[PVR_ADDON_NAME_STRING_LENGTH];
  char strAdapterStatus[PVR_ADDON_NAME_STRING_LENGTH];
  char strServiceName[PVR_ADDON_NAME_STRING_LENGTH];
  char strProviderName[PVR_ADDON_NAME_STRING_LENGTH];
  char strMuxName[PVR_ADDON_NAME_STRING_LENGTH];
  int iSNR;
  int iSignal;
  // A long has 4 bytes on i386 and 8 on x86_64, which is why the record's size differs by 8
  // between the two.
  long iBER;
  long iUNC;
  double dVideoBitrate;
  double dAudioBitrate;
  double dDolbyBitrate;
} PVR_PACKED;

struct PVR_CHANNEL {
  unsigned int iUniqueId;
  bool bIsRadio;
  unsigned int iChannelNumber;
  char strChannelName[PVR_ADDON_NAME_STRING_LENGTH];
  char strInputFormat[PVR_ADDON_INPUT_FORMAT_STRING_LENGTH];
  char strStreamURL[PVR_ADDON_URL_STRING_LENGTH];
  unsigned int iEncryptionSystem;
  char strIconPath[PVR_ADDON_URL_STRING_LENGTH];
  bool bIsHidden;
} PVR_PACKED;

struct PVR_CHANNEL_GROUP {
  char strGroupName[PVR_ADDON_NAME_STRING_LENGTH];
  bool bIsRadio;
} PVR_PACKED;

struct PVR_CHANNEL_GROUP_MEMBER {
  // PVR_CHANNEL_GROUP carries no number, so this text is what ties a member to its group and has
  // to match the group's name exactly, including any cut to 1023 bytes.
  char strGroupName[PVR_ADDON_NAME_STRING_LENGTH];
  unsigned int iChannelUniqueId;
  unsigned int iChannelNumber;
} PVR_PACKED;

// The text pointers only need to live until the transfer call returns: the host copies the tag.
struct EPG_TAG {
  unsigned int iUniqueBroadcastId;
  const char* strTitle;
  unsigned int iChannelNumber;
  time_t startTime;
  time_t endTime;
  const char* strPlotOutline;
  const char* strPlot;
  const char* strIconPath;
  // With EPG_GENRE_USE_STRING (256) here, strGenreDescription is the text that the host shows.
  int iGenreType;
  int iGenreSubType;
  const char* strGenreDescription;
  time_t firstAired;
  int iParentalRating;
  int iStarRating;
  bool bNotify;
  int iSeriesNumber;
  int iEpisodeNumber;
  int iEpisodePartNumber;
  const char* strEpisodeName;
} PVR_PACKED;

struct PVR_TIMER {
  unsigned int iClientIndex;
  int iClientChannelUid;
  time_t startTime;
  time_t endTime;
  // An int and not the enum type, which pins the field to 4 bytes; it takes the PVR_TIMER_STATE
  // values.
  int state;
  char strTitle[PVR_ADDON_NAME_STRING_LENGTH];
  char strDirectory[PVR_ADDON_URL_STRING_LENGTH];
  char strSummary[PVR_ADDON_NAME_STRING_LENGTH];
  int iPriority;
  int iLifetime;
  bool bIsRepeating;
  time_t firstDay;
  int iWeekdays;
  int iEpgUid;
  unsigned int iMarginStart;
  unsigned int iMarginEnd;
  int iGenreType;
  int iGenreSubType;
} PVR_PACKED;

struct PVR_RECORDING {
  char strRecordingId[PVR_ADDON_NAME_STRING_LENGTH];
  char strTitle[PVR_ADDON_NAME_STRING_LENGTH];
  char strStreamURL[PVR_ADDON_URL_STRING_LENGTH];
  char strDirectory[PVR_ADDON_URL_STRING_LENGTH];
  char strPlotOutline[PVR_ADDON_NAME_STRING_LENGTH];
  char strPlot[PVR_ADDON_NAME_STRING_LENGTH];
  char strChannelName[PVR_ADDON_NAME_STRING_LENGTH];
  char strIconPath[PVR_ADDON_URL_STRING_LENGTH];
  char strThumbnailPath[PVR_ADDON_URL_STRING_LENGTH];
  char strFanartPath[PVR_ADDON_URL_STRING_LENGTH];
  // The ten texts before it take 10240 bytes. This time adds 4 or 8 and the seven ints 28, giving
  // 10272 on i386 and 10276 on x86_64.
  time_t recordingTime;
  int iDuration;
  int iPriority;
  int iLifetime;
  int iGenreType;
  int iGenreSubType;
  int iPlayCount;
  int iLastPlayedPosition;
} PVR_PACKED;

// Records the add-on only passes through or ignores.
struct PVR_MENUHOOK;
// Declared without a body, these types can be named in pointers and references, which is all the
// function table and the PVR binding need; creating one or taking its size does not compile.
struct PVR_MENUHOOK_DATA;
struct PVR_EDL_ENTRY;
struct PVR_STREAM_PROPERTIES;
struct DemuxPacket;
struct ADDON_StructSetting;

// The host's PVR client function table, filled by get_addon, in the host's order.
struct PVRClient {
  // The host finds an entry by its position, so one inserted in the middle would shift all later
  // ones. The check for 65 entries catches an added or lost pointer, but not two that were
  // exchanged.
  const char* (*GetPVRAPIVersion)();
  const char* (*GetMininumPVRAPIVersion)();
  const char* (*GetGUIAPIVersion)();
  const char* (*GetMininumGUIAPIVersion)();
  PVR_ERROR (*GetAddonCapabilities)(PVR_ADDON_CAPABILITIES*);
  PVR_ERROR (*GetStreamProperties)(PVR_STREAM_PROPERTIES*);
  const char* (*GetBackendName)();
  const char* (*GetBackendVersion)();
  const char* (*GetConnectionString)();
  PVR_ERROR (*GetDriveSpace)(long long*, long long*);
  PVR_ERROR (*CallMenuHook)(const PVR_MENUHOOK&, const PVR_MENUHOOK_DATA&);
  // Entries that take an ADDON_HANDLE answer only a code; the records themselves go out through
  // the Transfer calls, with this handle, before the entry returns.
  PVR_ERROR (*GetEPGForChannel)(ADDON_HANDLE, const PVR_CHANNEL&, time_t, time_t);
  // The amount entries answer a plain count instead of a PVR_ERROR; -1 is the add-on's answer for
  // a failure.
  int (*GetChannelGroupsAmount)();
  PVR_ERROR (*GetChannelGroups)(ADDON_HANDLE, bool);
  PVR_ERROR (*GetChannelGroupMembers)(ADDON_HANDLE, const PVR_CHANNEL_GROUP&);
  PVR_ERROR (*DialogChannelScan)();
  int (*GetChannelsAmount)();
  PVR_ERROR (*GetChannels)(ADDON_HANDLE, bool);
  PVR_ERROR (*DeleteChannel)(const PVR_CHANNEL&);
  PVR_ERROR (*RenameChannel)(const PVR_CHANNEL&);
  PVR_ERROR (*MoveChannel)(const PVR_CHANNEL&);
  PVR_ERROR (*DialogChannelSettings)(const PVR_CHANNEL&);
  PVR_ERROR (*DialogAddChannel)(const PVR_CHANNEL&);
  int (*GetRecordingsAmount)();
  PVR_ERROR (*GetRecordings)(ADDON_HANDLE);
  PVR_ERROR (*DeleteRecording)(const PVR_RECORDING&);
  PVR_ERROR (*RenameRecording)(const PVR_RECORDING&);
  PVR_ERROR (*SetRecordingPlayCount)(const PVR_RECORDING&, int);
  PVR_ERROR (*SetRecordingLastPlayedPosition)(const PVR_RECORDING&, int);
  int (*GetRecordingLastPlayedPosition)(const PVR_RECORDING&);
  PVR_ERROR (*GetRecordingEdl)(const PVR_RECORDING&, PVR_EDL_ENTRY[], int*);
  int (*GetTimersAmount)();
  PVR_ERROR (*GetTimers)(ADDON_HANDLE);
  PVR_ERROR (*AddTimer)(const PVR_TIMER&);
  PVR_ERROR (*DeleteTimer)(const PVR_TIMER&, bool);
  PVR_ERROR (*UpdateTimer)(const PVR_TIMER&);
  bool (*OpenLiveStream)(const PVR_CHANNEL&);
  void (*CloseLiveStream)();
  int (*ReadLiveStream)(unsigned char*, unsigned int);
  long long (*SeekLiveStream)(long long, int);
  long long (*PositionLiveStream)();
  long long (*LengthLiveStream)();
  int (*GetCurrentClientChannel)();
  bool (*SwitchChannel)(const PVR_CHANNEL&);
  PVR_ERROR (*SignalStatus)(PVR_SIGNAL_STATUS&);
  const char* (*GetLiveStreamURL)(const PVR_CHANNEL&);
  bool (*OpenRecordedStream)(const PVR_RECORDING&);
  void (*CloseRecordedStream)();
  int (*ReadRecordedStream)(unsigned char*, unsigned int);
  long long (*SeekRecordedStream)(long long, int);
  long long (*PositionRecordedStream)();
  long long (*LengthRecordedStream)();
  void (*DemuxReset)();
  void (*DemuxAbort)();
  void (*DemuxFlush)();
  DemuxPacket* (*DemuxRead)();
  unsigned int (*GetChannelSwitchDelay)();
  bool (*CanPauseStream)();
  void (*PauseStream)(bool);
  bool (*CanSeekStream)();
  bool (*SeekTime)(int, bool, double*);
  void (*SetSpeed)(int);
  time_t (*GetPlayingTime)();
  time_t (*GetBufferTimeStart)();
  time_t (*GetBufferTimeEnd)();
};

}  // extern "C"

// The host reads these records byte for byte; a wrong size is a wrong ABI. 32-bit ARM Linux (EABI:
// a 4-byte time_t, enums of the size of int) has the layouts of 32-bit x86.
#if defined(__i386__) || defined(__ARMEL__)
static_assert(sizeof(EPG_TAG) == 73, "EPG_TAG layout");
static_assert(sizeof(PVR_CHANNEL) == 3118, "PVR_CHANNEL layout");
static_assert(sizeof(PVR_CHANNEL_GROUP) == 1025, "PVR_CHANNEL_GROUP layout");
static_assert(sizeof(PVR_CHANNEL_GROUP_MEMBER) == 1032, "PVR_CHANNEL_GROUP_MEMBER layout");
static_assert(sizeof(PVR_TIMER) == 3129, "PVR_TIMER layout");
static_assert(sizeof(PVR_RECORDING) == 10272, "PVR_RECORDING layout");
static_assert(sizeof(PVR_SIGNAL_STATUS) == 5160, "PVR_SIGNAL_STATUS layout");
#elif defined(__x86_64__)
static_assert(sizeof(EPG_TAG) == 109, "EPG_TAG layout");
static_assert(sizeof(PVR_CHANNEL) == 3118, "PVR_CHANNEL layout");
static_assert(sizeof(PVR_CHANNEL_GROUP) == 1025, "PVR_CHANNEL_GROUP layout");
static_assert(sizeof(PVR_CHANNEL_GROUP_MEMBER) == 1032, "PVR_CHANNEL_GROUP_MEMBER layout");
static_assert(sizeof(PVR_TIMER) == 3141, "PVR_TIMER layout");
static_assert(sizeof(PVR_RECORDING) == 10276, "PVR_RECORDING layout");
static_assert(sizeof(PVR_SIGNAL_STATUS) == 5168, "PVR_SIGNAL_STATUS layout");
#else
#error "the host's record layouts are known for x86, x86_64 and little-endian ARM only"
#endif
static_assert(sizeof(PVR_ADDON_CAPABILITIES) == 13, "PVR_ADDON_CAPABILITIES layout");
static_assert(sizeof(PVRClient) == 65 * sizeof(void*), "PVRClient holds 65 entries");
