#pragma once
// The add-on shell: creation, status, settings and the PVR entries. The process-wide state it
// shares with the store is declared in AddonSettings.h and host/HostBindings.h, included here.
//
// The exported functions (client.cpp) never let an exception reach the host: one that ends an entry
// is logged at error level through the host ("<entry> - failed: <what>") and the entry answers its
// failure code (PVR_ERROR_FAILED, -1 for amounts, false, 0, an empty text; ADDON_STATUS_UNKNOWN for
// creation). Creation and destruction wait for the requests under way and requests that arrive
// meanwhile wait for them; a request after destruction answers the no-store default. A creation
// without destruction since the last one replaces it once its own bindings are bound; one whose
// binding fails leaves the earlier creation's store and bindings at work.

#include "AddonSettings.h"
#include "host/HostBindings.h"

// The guide shift in whole seconds for `fHours` of the "TimeZone" setting: the float's exact value
// times 3600, truncated toward zero. Answers false, with `iSeconds` 0, when that product is no
// number or does not fit an int (NaN, infinities, beyond about 596523 hours either way).
bool TimeZoneToShiftSeconds(float fHours, int& iSeconds);

class PVRIptvData;
// Makes the store at creation, once the settings are read; the shell owns what it answers. Tests
// point it at a maker of a store of their own, whose virtual operations replace the store's.
extern PVRIptvData* (*g_pfnMakeStore)(void);
