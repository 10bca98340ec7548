/*
 * Binds two host libraries to typed function pointers, so that tests can call them through the
 * same entry points an add-on uses. Each struct loads its library under the host directory and
 * looks up its functions by name while it is constructed. A caller first passes its host handle to
 * register_me, then hands that handle and the returned registration value to the other operations,
 * and ends with unregister_me. The two libraries are registered with separately, and each
 * registration value goes back only to the library that gave it.
 */
#pragma once
// The host operations as an add-on binds them: resolved by name from the library files under a
// host base directory. Opening the same files as HostServices gives the same instance.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE
#endif

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "../../common/HostLibraryPaths.h"
#include "../../common/LoadedLibrary.h"
#include "xbmc_pvr_types.h"

namespace standin::test {

// The lookup goes by symbol name alone, so nothing compares the parameter lists below with the
// exported functions. A signature that changes in the library must be changed here by hand, or the
// call passes its arguments wrongly without a compile error.
struct AddonLibraryCalls {
  explicit AddonLibraryCalls(const std::string& hostDir) : library(hostDir + addonLibraryFile()) {
    library.resolve("XBMC_register_me", register_me);
    library.resolve("XBMC_unregister_me", unregister_me);
    library.resolve("XBMC_log", log);
    library.resolve("XBMC_get_setting", get_setting);
    library.resolve("XBMC_queue_notification", queue_notification);
    library.resolve("XBMC_open_file", open_file);
    library.resolve("XBMC_open_file_for_write", open_file_for_write);
    library.resolve("XBMC_read_file", read_file);
    library.resolve("XBMC_read_file_string", read_file_string);
    library.resolve("XBMC_write_file", write_file);
    library.resolve("XBMC_seek_file", seek_file);
    library.resolve("XBMC_truncate_file", truncate_file);
    library.resolve("XBMC_get_file_position", get_file_position);
    library.resolve("XBMC_get_file_length", get_file_length);
    library.resolve("XBMC_close_file", close_file);
    library.resolve("XBMC_file_exists", file_exists);
    library.resolve("XBMC_stat_file", stat_file);
    library.resolve("XBMC_delete_file", delete_file);
    library.resolve("XBMC_can_open_directory", can_open_directory);
    library.resolve("XBMC_create_directory", create_directory);
    library.resolve("XBMC_directory_exists", directory_exists);
    library.resolve("XBMC_remove_directory", remove_directory);
  }

  // The pointers lead into the code of this library, so the struct has to outlive every call made
  // through them, unregister_me included.
  LoadedLibrary library;
  void* (*register_me)(void*) = nullptr;
  void (*unregister_me)(void*, void*) = nullptr;
  void (*log)(void*, void*, int, const char*) = nullptr;
  bool (*get_setting)(void*, void*, const char*, void*) = nullptr;
  void (*queue_notification)(void*, void*, int, const char*) = nullptr;
  void* (*open_file)(void*, void*, const char*, unsigned int) = nullptr;
  void* (*open_file_for_write)(void*, void*, const char*, bool) = nullptr;
  // The result is the number of bytes placed in the buffer, and HostFixture::readAll takes 0 as
  // the end of the file.
  unsigned int (*read_file)(void*, void*, void*, void*, int64_t) = nullptr;
  bool (*read_file_string)(void*, void*, void*, char*, int) = nullptr;
  int (*write_file)(void*, void*, void*, const void*, int64_t) = nullptr;
  int64_t (*seek_file)(void*, void*, void*, int64_t, int) = nullptr;
  int (*truncate_file)(void*, void*, void*, int64_t) = nullptr;
  int64_t (*get_file_position)(void*, void*, void*) = nullptr;
  int64_t (*get_file_length)(void*, void*, void*) = nullptr;
  void (*close_file)(void*, void*, void*) = nullptr;
  bool (*file_exists)(void*, void*, const char*, bool) = nullptr;
  // glibc declares stat64 under _LARGEFILE64_SOURCE, which is why that macro is defined ahead of
  // the system headers.
  int (*stat_file)(void*, void*, const char*, struct stat64*) = nullptr;
  bool (*delete_file)(void*, void*, const char*) = nullptr;
  bool (*can_open_directory)(void*, void*, const char*) = nullptr;
  bool (*create_directory)(void*, void*, const char*) = nullptr;
  bool (*directory_exists)(void*, void*, const char*) = nullptr;
  bool (*remove_directory)(void*, void*, const char*) = nullptr;
};

struct PvrLibraryCalls {
  explicit PvrLibraryCalls(const std::string& hostDir) : library(hostDir + pvrLibraryFile()) {
    library.resolve("PVR_register_me", register_me);
    library.resolve("PVR_unregister_me", unregister_me);
    library.resolve("PVR_transfer_epg_entry", transfer_epg_entry);
    library.resolve("PVR_transfer_channel_entry", transfer_channel_entry);
    library.resolve("PVR_transfer_timer_entry", transfer_timer_entry);
    library.resolve("PVR_trigger_timer_update", trigger_timer_update);
    library.resolve("PVR_trigger_recording_update", trigger_recording_update);
    library.resolve("PVR_trigger_epg_update", trigger_epg_update);
    library.resolve("PVR_free_demux_packet", free_demux_packet);
    // One host variant lacks this symbol. Its test therefore looks names up with
    // LoadedLibrary::find and does not construct this struct.
    library.resolve("PVR_allocate_demux_packet", allocate_demux_packet);
  }

  LoadedLibrary library;
  void* (*register_me)(void*) = nullptr;
  void (*unregister_me)(void*, void*) = nullptr;
  // The handle identifies the request that a record answers and is kept with it. The record itself
  // belongs to the caller, who may refill it as soon as the call returns.
  void (*transfer_epg_entry)(void*, void*, const ADDON_HANDLE, const EPG_TAG*) = nullptr;
  void (*transfer_channel_entry)(void*, void*, const ADDON_HANDLE, const PVR_CHANNEL*) = nullptr;
  void (*transfer_timer_entry)(void*, void*, const ADDON_HANDLE, const PVR_TIMER*) = nullptr;
  void (*trigger_timer_update)(void*, void*) = nullptr;
  void (*trigger_recording_update)(void*, void*) = nullptr;
  void (*trigger_epg_update)(void*, void*, unsigned int) = nullptr;
  void (*free_demux_packet)(void*, void*, DemuxPacket*) = nullptr;
  DemuxPacket* (*allocate_demux_packet)(void*, void*, int) = nullptr;
};

}  // namespace standin::test
