#pragma once
// The add-on's binding of the host's PVR library: handing records to the host one at a time and
// asking it to refresh a list.

#include "xbmc_pvr_types.h"

class CHelper_libXBMC_pvr {
 public:
  CHelper_libXBMC_pvr();
  // Unregisters (when registered) and closes the library.
  ~CHelper_libXBMC_pvr();
  CHelper_libXBMC_pvr(const CHelper_libXBMC_pvr&) = delete;
  CHelper_libXBMC_pvr& operator=(const CHelper_libXBMC_pvr&) = delete;

  // Loads "<libBasePath>/library.xbmc.pvr/libXBMC_pvr-PLATFORM.so", resolves its 17 names and
  // registers with the host handle; failures as for the add-on library's binding.
  bool RegisterMe(void* handle);

  // The host copies each record before the call returns.
  void TransferEpgEntry(const ADDON_HANDLE handle, const EPG_TAG* entry);
  void TransferChannelEntry(const ADDON_HANDLE handle, const PVR_CHANNEL* entry);
  void TransferTimerEntry(const ADDON_HANDLE handle, const PVR_TIMER* entry);
  void TransferRecordingEntry(const ADDON_HANDLE handle, const PVR_RECORDING* entry);
  void TransferChannelGroup(const ADDON_HANDLE handle, const PVR_CHANNEL_GROUP* entry);
  void TransferChannelGroupMember(const ADDON_HANDLE handle, const PVR_CHANNEL_GROUP_MEMBER* entry);

  // Each schedules a later refresh of that list; none calls back into the add-on.
  void TriggerTimerUpdate();
  void TriggerRecordingUpdate();
  void TriggerChannelUpdate();
  void TriggerChannelGroupsUpdate();

 private:
  void* m_libXBMC_pvr;
  void* m_Handle;
  void* m_Callbacks;

  void* (*PVR_register_me)(void*);
  void (*PVR_unregister_me)(void*, void*);
  void (*PVR_transfer_epg_entry)(void*, void*, const ADDON_HANDLE, const EPG_TAG*);
  void (*PVR_transfer_channel_entry)(void*, void*, const ADDON_HANDLE, const PVR_CHANNEL*);
  void (*PVR_transfer_timer_entry)(void*, void*, const ADDON_HANDLE, const PVR_TIMER*);
  void (*PVR_transfer_recording_entry)(void*, void*, const ADDON_HANDLE, const PVR_RECORDING*);
  void (*PVR_add_menu_hook)(void*, void*, PVR_MENUHOOK*);
  void (*PVR_recording)(void*, void*, const char*, const char*, bool);
  void (*PVR_trigger_timer_update)(void*, void*);
  void (*PVR_trigger_recording_update)(void*, void*);
  void (*PVR_trigger_channel_update)(void*, void*);
  void (*PVR_trigger_channel_groups_update)(void*, void*);
  void (*PVR_trigger_epg_update)(void*, void*, unsigned int);
  void (*PVR_transfer_channel_group)(void*, void*, const ADDON_HANDLE, const PVR_CHANNEL_GROUP*);
  void (*PVR_transfer_channel_group_member)(void*, void*, const ADDON_HANDLE,
                                            const PVR_CHANNEL_GROUP_MEMBER*);
  void (*PVR_free_demux_packet)(void*, void*, DemuxPacket*);
  DemuxPacket* (*PVR_allocate_demux_packet)(void*, void*, int);
};
