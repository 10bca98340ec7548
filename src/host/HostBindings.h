#pragma once
// The add-on's bindings to the host's two libraries: process-wide, bound when the host creates
// the add-on (client.cpp) and used by every part of the add-on that logs, fetches or hands records
// to the host. Null while unbound.

#include "libXBMC_addon.h"
#include "libXBMC_pvr.h"

extern ADDON::CHelper_libXBMC_addon* XBMC;
extern CHelper_libXBMC_pvr* PVR;

// Releases both bindings, the PVR binding first, and leaves both null; either may be null
// already. The one release: the shell's teardown and the tests' bound hosts call it.
void ReleaseHostBindings();
