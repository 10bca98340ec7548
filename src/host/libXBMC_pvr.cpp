/*
 * Binds the host's PVR library and carries records and refresh requests from the add-on to the
 * host. Once RegisterMe has answered true, a Transfer method is called for one record at a time
 * with the handle of the request being answered, and a Trigger method asks for a list to be read
 * again. Both kinds put m_Handle and m_Callbacks first and return nothing, so a caller learns of
 * no failure from them.
 */
#include "libXBMC_pvr.h"

#include "HostLibrary.h"

using ADDON::HostSymbol;

CHelper_libXBMC_pvr::CHelper_libXBMC_pvr()
    : m_libXBMC_pvr(nullptr),
      m_Handle(nullptr),
      m_Callbacks(nullptr),
      PVR_register_me(nullptr),
      PVR_unregister_me(nullptr),
      PVR_transfer_epg_entry(nullptr),
      PVR_transfer_channel_entry(nullptr),
      PVR_transfer_timer_entry(nullptr),
      PVR_transfer_recording_entry(nullptr),
      PVR_add_menu_hook(nullptr),
      PVR_recording(nullptr),
      PVR_trigger_timer_update(nullptr),
      PVR_trigger_recording_update(nullptr),
      PVR_trigger_channel_update(nullptr),
      PVR_trigger_channel_groups_update(nullptr),
      PVR_trigger_epg_update(nullptr),
      PVR_transfer_channel_group(nullptr),
      PVR_transfer_channel_group_member(nullptr),
      PVR_free_demux_packet(nullptr),
      PVR_allocate_demux_packet(nullptr) {}

// When RegisterMe was never called or the library did not open, m_libXBMC_pvr is null and the host
// is not called.
CHelper_libXBMC_pvr::~CHelper_libXBMC_pvr() {
  ADDON::ReleaseHostLibrary(m_libXBMC_pvr, PVR_unregister_me, m_Handle, m_Callbacks);
}

bool CHelper_libXBMC_pvr::RegisterMe(void* handle) {
  m_Handle = handle;
  // The array may end with this call: the binding writes through the slot addresses into the
  // members and keeps no pointer to the list. A new entry needs its member, its null in the
  // constructor and its line here.
  const HostSymbol symbols[] = {
      {"PVR_register_me", &PVR_register_me},
      {"PVR_unregister_me", &PVR_unregister_me},
      {"PVR_transfer_epg_entry", &PVR_transfer_epg_entry},
      {"PVR_transfer_channel_entry", &PVR_transfer_channel_entry},
      {"PVR_transfer_timer_entry", &PVR_transfer_timer_entry},
      {"PVR_transfer_recording_entry", &PVR_transfer_recording_entry},
      {"PVR_add_menu_hook", &PVR_add_menu_hook},
      {"PVR_recording", &PVR_recording},
      {"PVR_trigger_timer_update", &PVR_trigger_timer_update},
      {"PVR_trigger_recording_update", &PVR_trigger_recording_update},
      {"PVR_trigger_channel_update", &PVR_trigger_channel_update},
      {"PVR_trigger_channel_groups_update", &PVR_trigger_channel_groups_update},
      {"PVR_trigger_epg_update", &PVR_trigger_epg_update},
      {"PVR_transfer_channel_group", &PVR_transfer_channel_group},
      {"PVR_transfer_channel_group_member", &PVR_transfer_channel_group_member},
      {"PVR_free_demux_packet", &PVR_free_demux_packet},
      {"PVR_allocate_demux_packet", &PVR_allocate_demux_packet},
  };
  return ADDON::RegisterWithHostLibrary(
      handle, "/library.xbmc.pvr/libXBMC_pvr-" HOST_LIBRARY_PLATFORM ".so", symbols,
      sizeof(symbols) / sizeof(symbols[0]), PVR_register_me, m_libXBMC_pvr, m_Callbacks);
}

// Two handles travel together: m_Handle stands for the add-on since RegisterMe, while handle
// belongs to one request. The host's first parameter is a void*, so swapping in the request handle
// there would compile.
void CHelper_libXBMC_pvr::TransferEpgEntry(const ADDON_HANDLE handle, const EPG_TAG* entry) {
  PVR_transfer_epg_entry(m_Handle, m_Callbacks, handle, entry);
}

void CHelper_libXBMC_pvr::TransferChannelEntry(const ADDON_HANDLE handle,
                                               const PVR_CHANNEL* entry) {
  PVR_transfer_channel_entry(m_Handle, m_Callbacks, handle, entry);
}

void CHelper_libXBMC_pvr::TransferTimerEntry(const ADDON_HANDLE handle, const PVR_TIMER* entry) {
  PVR_transfer_timer_entry(m_Handle, m_Callbacks, handle, entry);
}

void CHelper_libXBMC_pvr::TransferRecordingEntry(const ADDON_HANDLE handle,
                                                 const PVR_RECORDING* entry) {
  PVR_transfer_recording_entry(m_Handle, m_Callbacks, handle, entry);
}

void CHelper_libXBMC_pvr::TransferChannelGroup(const ADDON_HANDLE handle,
                                               const PVR_CHANNEL_GROUP* entry) {
  PVR_transfer_channel_group(m_Handle, m_Callbacks, handle, entry);
}

// Membership is sent one pair at a time, so a channel that is in three groups takes three calls.
void CHelper_libXBMC_pvr::TransferChannelGroupMember(const ADDON_HANDLE handle,
                                                     const PVR_CHANNEL_GROUP_MEMBER* entry) {
  PVR_transfer_channel_group_member(m_Handle, m_Callbacks, handle, entry);
}

// Change the list before calling this: the refresh it schedules reads whatever the add-on holds by
// then.
void CHelper_libXBMC_pvr::TriggerTimerUpdate() {
  PVR_trigger_timer_update(m_Handle, m_Callbacks);
}

void CHelper_libXBMC_pvr::TriggerRecordingUpdate() {
  PVR_trigger_recording_update(m_Handle, m_Callbacks);
}

void CHelper_libXBMC_pvr::TriggerChannelUpdate() {
  PVR_trigger_channel_update(m_Handle, m_Callbacks);
}

void CHelper_libXBMC_pvr::TriggerChannelGroupsUpdate() {
  PVR_trigger_channel_groups_update(m_Handle, m_Callbacks);
}
