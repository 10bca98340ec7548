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
  STANDIN_ADDON_LOG = 0,           // value: log level (0 debug, 1 info, 2 notice, 3 error); text:
                                   // a line the add-on logged
  STANDIN_ADDON_NOTIFICATION = 1,  // value: notification type (0 info, 1 warning, 2 error)
  STANDIN_ADDON_FETCH = 2,         // value: 0; text: the URL or path that XBMC_open_file was
                                   // asked to open, reported also when the open fails
  STANDIN_ADDON_TRANSFER = 3,      // value: its outcome; transfer: what became of an http(s)
                                   // open, reported after its STANDIN_ADDON_FETCH once the open
                                   // failed or the file was closed
  STANDIN_ADDON_HOST_LOG = 4       // value: log level; text: a line the host logged itself
};

// What became of an http(s) transfer. Its reader cannot tell these apart: whatever happens once
// the body has begun, the body reads as one that ends.
enum standin_transfer_outcome {
  STANDIN_TRANSFER_ANSWERED = 0,     // the server answered `status`, and the whole body came
  STANDIN_TRANSFER_REFUSED = 1,      // nothing listens at the address
  STANDIN_TRANSFER_TIMED_OUT = 2,    // the connection or the transfer passed the host's timeout
  STANDIN_TRANSFER_CUT = 3,          // the connection ended before the body did
  STANDIN_TRANSFER_STALLED = 4,      // no data came for 10 s once the body had begun
  STANDIN_TRANSFER_UNDECODABLE = 5,  // the body claimed an encoding and did not decode
  STANDIN_TRANSFER_TOO_LARGE = 6,    // the body passed the host's reply limit
  STANDIN_TRANSFER_FAILED = 7,       // any other failure (a name that does not resolve, ...)
  STANDIN_TRANSFER_UNFINISHED = 8    // the file was closed before its body ended
};

struct standin_transfer {
  const char* url;    // the address, without the options after its "|"
  int outcome;        // a standin_transfer_outcome
  long status;        // the HTTP status of the last try, 0 when none came
  long long bytes;    // the body's bytes the add-on could read (decoded, when decoded)
  bool ranged;        // the last try asked for "Range: bytes=0-"
  bool retried;       // a first try with the range failed and the request was made again
  const char* error;  // what failed, in libcurl's or the host's words; "" when answered
  const char* reply;  // the start of the body (STANDIN_ADDON_REPLY_SHOWN bytes at most)
};
// A reply's start is enough for the driver to show the server's words of a command's answer;
// the documents themselves reach the add-on whole.
#define STANDIN_ADDON_REPLY_SHOWN 1024
// `transfer` is null for every event but STANDIN_ADDON_TRANSFER; it is valid during the call.
typedef void (*standin_addon_sink)(void* context, int event, int value, const char* text,
                                   const struct standin_transfer* transfer);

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
// How an http(s) open goes, as in the media center's file layer: it asks for "Range: bytes=0-"
// unless the URL's options say seekable=0, and asks once more without the range when that try
// ends in an HTTP error status or a range error. Reads answer the body's bytes as they arrive and
// then 0, whether the body ended, the transfer failed or was cut, or no data came for 10 s: a
// read of an http(s) file never fails. What became of the transfer is reported to the driver.
// The largest http(s) reply body a fetch accepts, in bytes (default
// STANDIN_ADDON_DEFAULT_REPLY_LIMIT). A reply that announces a longer body, or whose first piece
// passes it, is logged as an error naming the limit and the open answers null: the add-on sees a
// failed fetch; a body that passes it later reads as one that ends there.
#define STANDIN_ADDON_DEFAULT_REPLY_LIMIT (256LL * 1024 * 1024)
void standin_addon_set_reply_limit(long long max_bytes);
// When set, XBMC_register_me answers null, as a host that refuses the add-on does.
void standin_addon_refuse_registration(bool refuse);
// Registrations not yet unregistered, and file handles not yet closed.
int standin_addon_live_registrations(void);
// Host calls made with a registration value after it was unregistered, since the last time they
// were taken (each library counts its own); the media center would use freed memory for them.
int standin_addon_take_calls_after_unregistering(void);
int standin_addon_open_files(void);
// Receives every log line, notification, fetch and transfer; null stops the reports. Called on the
// thread that made the host call.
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
int standin_pvr_take_calls_after_unregistering(void);

#ifdef __cplusplus
}
#endif
