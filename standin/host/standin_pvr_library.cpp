// The stand-in host's PVR library (libXBMC_pvr-PLATFORM.so): the add-on hands its records to
// the host here one at a time and asks for list refreshes. Every record and trigger goes to the
// driver's sink on the calling thread; the driver copies what it keeps during the call.

#include "xbmc_pvr_types.h"
#include "HostLibraryState.h"
#include "standin_host.h"

namespace {

struct PvrHostState {
  standin::RegistrationTable registrations;
  standin::SinkSlot<standin_pvr_sink> sink;
};

PvrHostState& hostState() {
  static PvrHostState state;
  return state;
}

void report(int event, const void* handle, const void* record) {
  hostState().sink.deliver(event, handle, record);
}

}  // namespace

// The library is built with hidden visibility; only the host operations and the driver's API are
// exported.
#pragma GCC visibility push(default)
extern "C" {

void* PVR_register_me(void* hostHandle) {
  return hostState().registrations.add(hostHandle);
}

void PVR_unregister_me(void*, void* registrationValue) {
  // A second unregistering is a call after unregistering as well.
  hostState().registrations.use(registrationValue);
  hostState().registrations.remove(registrationValue);
}

void PVR_transfer_epg_entry(void*, void* registration, const ADDON_HANDLE handle,
                            const EPG_TAG* tag) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_EPG_TAG, handle, tag);
}

void PVR_transfer_channel_entry(void*, void* registration, const ADDON_HANDLE handle,
                                const PVR_CHANNEL* channel) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_CHANNEL, handle, channel);
}

void PVR_transfer_timer_entry(void*, void* registration, const ADDON_HANDLE handle,
                              const PVR_TIMER* timer) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TIMER, handle, timer);
}

void PVR_transfer_recording_entry(void*, void* registration, const ADDON_HANDLE handle,
                                  const PVR_RECORDING* recording) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_RECORDING, handle, recording);
}

// The stand-in host has no menus to hook into.
void PVR_add_menu_hook(void*, void* registration, PVR_MENUHOOK*) {
  hostState().registrations.use(registration);
}

// Recording notices are shown by a media center's interface only.
void PVR_recording(void*, void* registration, const char*, const char*, bool) {
  hostState().registrations.use(registration);
}

void PVR_trigger_timer_update(void*, void* registration) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TRIGGER_TIMERS, nullptr, nullptr);
}

void PVR_trigger_recording_update(void*, void* registration) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TRIGGER_RECORDINGS, nullptr, nullptr);
}

void PVR_trigger_channel_update(void*, void* registration) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TRIGGER_CHANNELS, nullptr, nullptr);
}

void PVR_trigger_channel_groups_update(void*, void* registration) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TRIGGER_CHANNEL_GROUPS, nullptr, nullptr);
}

void PVR_trigger_epg_update(void*, void* registration, unsigned int channelUid) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_TRIGGER_EPG, nullptr, &channelUid);
}

void PVR_transfer_channel_group(void*, void* registration, const ADDON_HANDLE handle,
                                const PVR_CHANNEL_GROUP* group) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_CHANNEL_GROUP, handle, group);
}

void PVR_transfer_channel_group_member(void*, void* registration, const ADDON_HANDLE handle,
                                       const PVR_CHANNEL_GROUP_MEMBER* member) {
  hostState().registrations.use(registration);
  report(STANDIN_PVR_CHANNEL_GROUP_MEMBER, handle, member);
}

// No packet is ever allocated, so there is nothing to free.
void PVR_free_demux_packet(void*, void* registration, DemuxPacket*) {
  hostState().registrations.use(registration);
}

// The variant without this entry is the host whose PVR library an add-on cannot fully bind.
#ifndef STANDIN_PVR_WITHOUT_DEMUX_ALLOCATION
// The stand-in host does not demultiplex streams.
DemuxPacket* PVR_allocate_demux_packet(void*, void* registration, int) {
  hostState().registrations.use(registration);
  return nullptr;
}
#endif

void standin_pvr_set_sink(standin_pvr_sink sink, void* context) {
  hostState().sink.set(sink, context);
}

void standin_pvr_refuse_registration(bool refuse) {
  hostState().registrations.refuse(refuse);
}

int standin_pvr_live_registrations(void) {
  return hostState().registrations.live();
}

int standin_pvr_take_calls_after_unregistering(void) {
  return hostState().registrations.takeCallsAfterRelease();
}

}  // extern "C"
#pragma GCC visibility pop
