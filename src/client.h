#pragma once
// The add-on shell: the process-wide state of the loaded library, shared with the store.
//
// The exported functions (client.cpp) never let an exception reach the host: one that ends an entry
// is logged at error level through the host ("<entry> - failed: <what>") and the entry answers its
// failure code (PVR_ERROR_FAILED, -1 for amounts, false, 0, an empty text; ADDON_STATUS_UNKNOWN for
// creation). Creation and destruction wait for the requests under way and requests that arrive
// meanwhile wait for them; a request after destruction answers the no-store default. A creation
// without destruction since the last one replaces it once its own bindings are bound; one whose
// binding fails leaves the earlier creation's store and bindings at work.

#include <string>

#include "host/libXBMC_addon.h"
#include "host/libXBMC_pvr.h"

// Settings, read once at creation ("ServerURL" as entered; "TimeZone" hours as whole seconds).
extern std::string g_ServerURL;
extern int g_iEPGTimeShift;
// Guide times use the configured shift alone; nothing changes it.
extern bool g_bTSOverride;
extern std::string g_strUserPath;
extern std::string g_strClientPath;

// The guide shift in whole seconds for `fHours` of the "TimeZone" setting: the float's exact value
// times 3600, truncated toward zero. Answers false, with `iSeconds` 0, when that product is no
// number or does not fit an int (NaN, infinities, beyond about 596523 hours either way).
bool TimeZoneToShiftSeconds(float fHours, int& iSeconds);

class PVRIptvData;
// Makes the store at creation, once the settings are read; the shell owns what it answers. Tests
// point it at a maker of a store of their own, whose virtual operations replace the store's.
extern PVRIptvData* (*g_pfnMakeStore)(void);

// The host's two libraries, bound at creation.
extern ADDON::CHelper_libXBMC_addon* XBMC;
extern CHelper_libXBMC_pvr* PVR;

// `strPath` and `strFileName` with one "/" between them, unless the path already ends in "/" or
// a backslash.
std::string PathCombine(const std::string& strPath, const std::string& strFileName);
std::string GetUserFilePath(const std::string& strFileName);
std::string GetClientFilePath(const std::string& strFileName);
