#pragma once
// The stand-in host's own C API, exported by its two libraries next to the host operations that
// the add-on binds. Whoever drives the host (the command-line host, the tests) opens the same two
// library files that the add-on opens, so both see one instance of the host's services, and uses
// these calls to configure them and to receive what the add-on handed to the host.

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- libXBMC_addon-PLATFORM.so --------------------------------------------------------------

// What the add-on library reports to its driver.
enum standin_addon_event {
  STANDIN_ADDON_LOG = 0,           // value: log level (0 debug, 1 info, 2 notice, 3 error)
  STANDIN_ADDON_NOTIFICATION = 1,  // value: notification type (0 info, 1 warning, 2 error)
  STANDIN_ADDON_FETCH = 2,         // value: 0; text: the URL or path that XBMC_open_file was
                                   // asked to open, reported also when the open fails
  STANDIN_ADDON_REPLY = 3          // value: 0; text: the start of the body an http(s) fetch
                                   // answered (STANDIN_ADDON_REPLY_SHOWN bytes at most),
                                   // reported after its STANDIN_ADDON_FETCH when it succeeds
};
// A reply's start is enough for the driver to show the server's words of a command's answer;
// the documents themselves reach the add-on whole.
#define STANDIN_ADDON_REPLY_SHOWN 1024
typedef void (*standin_addon_sink)(void* context, int event, int value, const char* text);

// Paths of the add-on being hosted: settings are read from <user_path>/settings.xml and handed
// over in the form their description in <client_path>/resources/settings.xml gives them, as the
// media center does (ids and types match in any letter case, among the settings of each
// top-level category, or of the root when it has none; a setting the description lacks, or of a
// type the host does not know, answers false; a setting without a stored value has the
// description's default; a text is copied whole, with no bound); log lines and
// notifications are appended to log_path (null: none) and written to standard error unless
// quiet. Strings are copied. Call before ADDON_Create.
void standin_addon_configure(const char* user_path, const char* client_path, const char* log_path);
// Connect and total timeouts of http(s) fetches in milliseconds (defaults 5000 and 30000).
void standin_addon_set_timeouts(long connect_timeout_ms, long total_timeout_ms);
// The largest http(s) reply body a fetch accepts, in bytes (default
// STANDIN_ADDON_DEFAULT_REPLY_LIMIT). A longer reply, or one that announces a longer body, is
// logged as an error naming the limit and the open answers null: the add-on sees a failed fetch.
#define STANDIN_ADDON_DEFAULT_REPLY_LIMIT (256LL * 1024 * 1024)
void standin_addon_set_reply_limit(long long max_bytes);
// When set, XBMC_register_me answers null, as a host that refuses the add-on does.
void standin_addon_refuse_registration(bool refuse);
// Registrations not yet unregistered, and file handles not yet closed.
int standin_addon_live_registrations(void);
int standin_addon_open_files(void);
// Receives every log line, notification and fetch; null stops the reports. Called on the thread
// that made the host call.
void standin_addon_set_sink(standin_addon_sink sink, void* context);
// When set, log lines are not copied to standard error (the driver shows them itself).
void standin_addon_quiet(bool quiet);

// ---- libXBMC_pvr-PLATFORM.so ----------------------------------------------------------------

enum standin_pvr_event {
  STANDIN_PVR_CHANNEL = 0,               // record: const PVR_CHANNEL*
  STANDIN_PVR_CHANNEL_GROUP = 1,         // record: const PVR_CHANNEL_GROUP*
  STANDIN_PVR_CHANNEL_GROUP_MEMBER = 2,  // record: const PVR_CHANNEL_GROUP_MEMBER*
  STANDIN_PVR_EPG_TAG = 3,               // record: const EPG_TAG*
  STANDIN_PVR_TIMER = 4,                 // record: const PVR_TIMER*
  STANDIN_PVR_RECORDING = 5,             // record: const PVR_RECORDING*
  STANDIN_PVR_TRIGGER_TIMERS = 6,        // record: null
  STANDIN_PVR_TRIGGER_RECORDINGS = 7,    // record: null
  STANDIN_PVR_TRIGGER_CHANNELS = 8,      // record: null
  STANDIN_PVR_TRIGGER_CHANNEL_GROUPS = 9,
  STANDIN_PVR_TRIGGER_EPG = 10  // record: const unsigned int* (the channel uid)
};
// `handle` is the request handle the add-on passed (null for triggers). The record is only valid
// during the call: the sink copies what it keeps, as the media center does.
typedef void (*standin_pvr_sink)(void* context, int event, const void* handle, const void* record);

void standin_pvr_set_sink(standin_pvr_sink sink, void* context);
void standin_pvr_refuse_registration(bool refuse);
int standin_pvr_live_registrations(void);

#ifdef __cplusplus
}
#endif
