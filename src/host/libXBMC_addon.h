#pragma once
// The add-on's binding of the host's add-on library: log, settings, notifications and file access.

#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>

namespace ADDON {

enum addon_log { LOG_DEBUG = 0, LOG_INFO = 1, LOG_NOTICE = 2, LOG_ERROR = 3 };
enum queue_msg { QUEUE_INFO = 0, QUEUE_WARNING = 1, QUEUE_ERROR = 2 };

class CHelper_libXBMC_addon {
 public:
  CHelper_libXBMC_addon();
  // Unregisters (when registered) and closes the library.
  ~CHelper_libXBMC_addon();
  CHelper_libXBMC_addon(const CHelper_libXBMC_addon&) = delete;
  CHelper_libXBMC_addon& operator=(const CHelper_libXBMC_addon&) = delete;

  // Loads "<libBasePath>/library.xbmc.addon/libXBMC_addon-PLATFORM.so", resolves its 29 names
  // and registers with the host handle. Answers false, with the cause on standard error for a
  // library or name that is missing, and silently for a refused registration.
  bool RegisterMe(void* handle);

  // Formats into a 16384-byte buffer (a longer text is cut) and hands the text to the host. Text
  // from outside the add-on is always an argument of the format, never the format.
  void Log(addon_log loglevel, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void QueueNotification(queue_msg type, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // True when the host wrote the setting into `settingValue` (text: a 1024-byte buffer).
  bool GetSetting(const char* settingName, void* settingValue);

  void* OpenFile(const char* strFileName, unsigned int flags);  // null on failure
  void* OpenFileForWrite(const char* strFileName, bool bOverWrite);
  unsigned int ReadFile(void* file, void* lpBuf, int64_t uiBufSize);  // 0 at the end
  int64_t GetFileLength(void* file);  // 0 or less when the host does not know it
  int WriteFile(void* file, const void* lpBuf, int64_t uiBufSize);
  void CloseFile(void* file);
  bool FileExists(const char* strFileName, bool bUseCache);
  int StatFile(const char* strFileName, struct stat64* buffer);
  bool CreateDirectory(const char* strPath);
  bool DirectoryExists(const char* strPath);

 private:
  // Formats one log line or notification and hands it to the host operation.
  void Deliver(void (*hostOperation)(void*, void*, int, const char*), int kind, const char* format,
               va_list args) __attribute__((format(printf, 4, 0)));

  void* m_libXBMC_addon;
  void* m_Handle;
  void* m_Callbacks;

  void* (*XBMC_register_me)(void*);
  void (*XBMC_unregister_me)(void*, void*);
  void (*XBMC_log)(void*, void*, int, const char*);
  bool (*XBMC_get_setting)(void*, void*, const char*, void*);
  void (*XBMC_queue_notification)(void*, void*, int, const char*);
  bool (*XBMC_wake_on_lan)(void*, void*, const char*);
  char* (*XBMC_unknown_to_utf8)(void*, void*, const char*);
  char* (*XBMC_get_localized_string)(void*, void*, int);
  void (*XBMC_free_string)(void*, void*, char*);
  char* (*XBMC_get_dvd_menu_language)(void*, void*);
  void* (*XBMC_open_file)(void*, void*, const char*, unsigned int);
  void* (*XBMC_open_file_for_write)(void*, void*, const char*, bool);
  unsigned int (*XBMC_read_file)(void*, void*, void*, void*, int64_t);
  bool (*XBMC_read_file_string)(void*, void*, void*, char*, int);
  int (*XBMC_write_file)(void*, void*, void*, const void*, int64_t);
  void (*XBMC_flush_file)(void*, void*, void*);
  int64_t (*XBMC_seek_file)(void*, void*, void*, int64_t, int);
  int (*XBMC_truncate_file)(void*, void*, void*, int64_t);
  int64_t (*XBMC_get_file_position)(void*, void*, void*);
  int64_t (*XBMC_get_file_length)(void*, void*, void*);
  void (*XBMC_close_file)(void*, void*, void*);
  int (*XBMC_get_file_chunk_size)(void*, void*, void*);
  bool (*XBMC_file_exists)(void*, void*, const char*, bool);
  int (*XBMC_stat_file)(void*, void*, const char*, struct stat64*);
  bool (*XBMC_delete_file)(void*, void*, const char*);
  bool (*XBMC_can_open_directory)(void*, void*, const char*);
  bool (*XBMC_create_directory)(void*, void*, const char*);
  bool (*XBMC_directory_exists)(void*, void*, const char*);
  bool (*XBMC_remove_directory)(void*, void*, const char*);
};

}  // namespace ADDON
