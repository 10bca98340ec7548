// The top of the store: its construction, which copies the settings and loads the playlist at
// once, and its destruction. Everything it calls lies below it: the playlist's load
// (PVRIptvPlaylist.cpp) on the fetch (PVRIptvData.cpp).

#include "PVRIptvData.h"

#include "AddonSettings.h"
#include "host/HostBindings.h"

using ADDON::QUEUE_INFO;

PVRIptvData::PVRIptvData(void) {
  m_strServerUrl = g_ServerURL;
  m_iEpgStart = 0;
  m_iEpgEnd = 0;
  m_bEpgLoaded = false;
  m_iShiftSeconds = g_iEPGTimeShift;
  m_bShiftOverride = g_bTSOverride;

  if (LoadPlayList())
    XBMC->QueueNotification(QUEUE_INFO, "%d channels loaded.",
                            static_cast<int>(m_vecChannels.size()));
}

PVRIptvData::~PVRIptvData(void) {
  m_vecChannels.clear();
  m_vecGroups.clear();
  m_vecEpgChannels.clear();
}

void* PVRIptvData::Process(void) {
  return nullptr;
}
