/*
 * Defines both host pointers; nulling each after its delete makes a repeated release a no-op.
 */
#include "HostBindings.h"

ADDON::CHelper_libXBMC_addon* XBMC = nullptr;
CHelper_libXBMC_pvr* PVR = nullptr;

void ReleaseHostBindings() {
  delete PVR;
  PVR = nullptr;
  delete XBMC;
  XBMC = nullptr;
}
