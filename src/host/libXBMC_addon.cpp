/*
 * Binds the host's add-on library and forwards calls to it. RegisterMe fills the function pointers
 * by name and obtains the registration value; from then on each forwarding method puts the host
 * handle and that value before its own arguments and returns the host's answer unchanged. The
 * pointers are called without a check, so RegisterMe must have answered true first. Log and
 * QueueNotification meet in Deliver, which turns format and arguments into one text.
 */
#include "libXBMC_addon.h"

#include <cstdarg>
#include <cstdio>

#include "HostLibrary.h"

namespace ADDON {

namespace {
// Room for one formatted log line or notification, terminator included.
const size_t kMessageBufferSize = 16384;
}  // namespace

// The null values let the destructor run at any stage: without a library it does nothing, and with
// a library whose unregister name did not resolve it closes without that call.
CHelper_libXBMC_addon::CHelper_libXBMC_addon()
    : m_libXBMC_addon(nullptr),
      m_Handle(nullptr),
      m_Callbacks(nullptr),
      XBMC_register_me(nullptr),
      XBMC_unregister_me(nullptr),
      XBMC_log(nullptr),
      XBMC_get_setting(nullptr),
      XBMC_queue_notification(nullptr),
      XBMC_wake_on_lan(nullptr),
      XBMC_unknown_to_utf8(nullptr),
      XBMC_get_localized_string(nullptr),
      XBMC_free_string(nullptr),
      XBMC_get_dvd_menu_language(nullptr),
      XBMC_open_file(nullptr),
      XBMC_open_file_for_write(nullptr),
      XBMC_read_file(nullptr),
      XBMC_read_file_string(nullptr),
      XBMC_write_file(nullptr),
      XBMC_flush_file(nullptr),
      XBMC_seek_file(nullptr),
      XBMC_truncate_file(nullptr),
      XBMC_get_file_position(nullptr),
      XBMC_get_file_length(nullptr),
      XBMC_close_file(nullptr),
      XBMC_get_file_chunk_size(nullptr),
      XBMC_file_exists(nullptr),
      XBMC_stat_file(nullptr),
      XBMC_delete_file(nullptr),
      XBMC_can_open_directory(nullptr),
      XBMC_create_directory(nullptr),
      XBMC_directory_exists(nullptr),
      XBMC_remove_directory(nullptr) {}

CHelper_libXBMC_addon::~CHelper_libXBMC_addon() {
  ReleaseHostLibrary(m_libXBMC_addon, XBMC_unregister_me, m_Handle, m_Callbacks);
}

bool CHelper_libXBMC_addon::RegisterMe(void* handle) {
  // Stored before the binding, because the destructor hands m_Handle to the unregister entry even
  // when a later step here fails.
  m_Handle = handle;
  // Order matters: if XBMC_log were missing, the binding would stop at index 2 with
  // XBMC_unregister_me already set, and the destructor would call it with a null registration
  // value. Each slot is a void*, so the compiler cannot compare a name with its pointer; a
  // mismatched pair compiles and goes wrong only when called.
  const HostSymbol symbols[] = {
      {"XBMC_register_me", &XBMC_register_me},
      {"XBMC_unregister_me", &XBMC_unregister_me},
      {"XBMC_log", &XBMC_log},
      {"XBMC_get_setting", &XBMC_get_setting},
      {"XBMC_queue_notification", &XBMC_queue_notification},
      {"XBMC_wake_on_lan", &XBMC_wake_on_lan},
      {"XBMC_unknown_to_utf8", &XBMC_unknown_to_utf8},
      {"XBMC_get_localized_string", &XBMC_get_localized_string},
      {"XBMC_free_string", &XBMC_free_string},
      {"XBMC_get_dvd_menu_language", &XBMC_get_dvd_menu_language},
      {"XBMC_open_file", &XBMC_open_file},
      {"XBMC_open_file_for_write", &XBMC_open_file_for_write},
      {"XBMC_read_file", &XBMC_read_file},
      {"XBMC_read_file_string", &XBMC_read_file_string},
      {"XBMC_write_file", &XBMC_write_file},
      {"XBMC_flush_file", &XBMC_flush_file},
      {"XBMC_seek_file", &XBMC_seek_file},
      {"XBMC_truncate_file", &XBMC_truncate_file},
      {"XBMC_get_file_position", &XBMC_get_file_position},
      {"XBMC_get_file_length", &XBMC_get_file_length},
      {"XBMC_close_file", &XBMC_close_file},
      {"XBMC_get_file_chunk_size", &XBMC_get_file_chunk_size},
      {"XBMC_file_exists", &XBMC_file_exists},
      {"XBMC_stat_file", &XBMC_stat_file},
      {"XBMC_delete_file", &XBMC_delete_file},
      {"XBMC_can_open_directory", &XBMC_can_open_directory},
      {"XBMC_create_directory", &XBMC_create_directory},
      {"XBMC_directory_exists", &XBMC_directory_exists},
      {"XBMC_remove_directory", &XBMC_remove_directory},
  };
  // The literals join at compile time, on x86_64 to
  // "/library.xbmc.addon/libXBMC_addon-x86_64-linux.so". The leading slash is needed because
  // HostLibraryPath adds none. The count is computed from the array, so it follows the list.
  return RegisterWithHostLibrary(
      handle, "/library.xbmc.addon/libXBMC_addon-" HOST_LIBRARY_PLATFORM ".so", symbols,
      sizeof(symbols) / sizeof(symbols[0]), XBMC_register_me, m_libXBMC_addon, m_Callbacks);
}

// A variadic function cannot pass its "..." on directly, so Deliver takes a va_list. It is read
// once there and ended here, in the function that started it.
void CHelper_libXBMC_addon::Log(addon_log loglevel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(XBMC_log, loglevel, format, args);
  va_end(args);
}

// Takes the same way as Log, but the number means something else to the host: 2 is QUEUE_ERROR
// here and LOG_NOTICE there.
void CHelper_libXBMC_addon::QueueNotification(queue_msg type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(XBMC_queue_notification, type, format, args);
  va_end(args);
}

void CHelper_libXBMC_addon::Deliver(void (*hostOperation)(void*, void*, int, const char*), int kind,
                                    const char* format, va_list args) {
  // Each call has its own buffer, so host threads may log at once.
  char buffer[kMessageBufferSize];
  // Writes at most 16383 characters and the terminator, so a text of 20000 characters loses its
  // last 3617 and still reaches the host terminated.
  vsnprintf(buffer, sizeof(buffer), format, args);
  hostOperation(m_Handle, m_Callbacks, kind, buffer);
}

// No size or type goes along with settingValue, so the caller must supply storage that suits the
// kind of setting asked for.
bool CHelper_libXBMC_addon::GetSetting(const char* settingName, void* settingValue) {
  return XBMC_get_setting(m_Handle, m_Callbacks, settingName, settingValue);
}

void* CHelper_libXBMC_addon::OpenFile(const char* strFileName, unsigned int flags) {
  return XBMC_open_file(m_Handle, m_Callbacks, strFileName, flags);
}

void* CHelper_libXBMC_addon::OpenFileForWrite(const char* strFileName, bool bOverWrite) {
  return XBMC_open_file_for_write(m_Handle, m_Callbacks, strFileName, bOverWrite);
}

// The answer is unsigned, so a test for less than zero never holds; a read loop has to end on 0.
unsigned int CHelper_libXBMC_addon::ReadFile(void* file, void* lpBuf, int64_t uiBufSize) {
  return XBMC_read_file(m_Handle, m_Callbacks, file, lpBuf, uiBufSize);
}

int64_t CHelper_libXBMC_addon::GetFileLength(void* file) {
  return XBMC_get_file_length(m_Handle, m_Callbacks, file);
}

int CHelper_libXBMC_addon::WriteFile(void* file, const void* lpBuf, int64_t uiBufSize) {
  return XBMC_write_file(m_Handle, m_Callbacks, file, lpBuf, uiBufSize);
}

void CHelper_libXBMC_addon::CloseFile(void* file) {
  XBMC_close_file(m_Handle, m_Callbacks, file);
}

bool CHelper_libXBMC_addon::FileExists(const char* strFileName, bool bUseCache) {
  return XBMC_file_exists(m_Handle, m_Callbacks, strFileName, bUseCache);
}

// The caller must declare a struct stat64, not a struct stat: its file size is 64 bits wide in a
// 32-bit build too.
int CHelper_libXBMC_addon::StatFile(const char* strFileName, struct stat64* buffer) {
  return XBMC_stat_file(m_Handle, m_Callbacks, strFileName, buffer);
}

bool CHelper_libXBMC_addon::CreateDirectory(const char* strPath) {
  return XBMC_create_directory(m_Handle, m_Callbacks, strPath);
}

bool CHelper_libXBMC_addon::DirectoryExists(const char* strPath) {
  return XBMC_directory_exists(m_Handle, m_Callbacks, strPath);
}

}  // namespace ADDON
