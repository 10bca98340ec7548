// The stand-in host's add-on library (libXBMC_addon-PLATFORM.so): the log, notifications,
// settings and file access that the media center offers an add-on, working on the real file
// system and fetching http(s) URLs with libcurl. Every service is process-wide and may be called
// from several add-on threads at once.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HostLibraryState.h"
#include "HttpTransfer.h"
#include "SettingsFile.h"
#include "standin_host.h"
#include "standin/common/AsciiText.h"

namespace {

// ---- configuration, registrations and reports ------------------------------------------------

struct Configuration {
  std::string userPath;
  std::string clientPath;
  std::string logPath;
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 30000;
  long long replyLimitBytes = STANDIN_ADDON_DEFAULT_REPLY_LIMIT;
};

struct AddonHostState {
  std::mutex configurationMutex;
  Configuration configuration;
  std::atomic<bool> quiet{false};
  standin::RegistrationTable registrations;
  standin::SinkSlot<standin_addon_sink> sink;
  // Keeps lines whole on standard error and in the log file when threads log at once.
  std::mutex outputMutex;
};

AddonHostState& hostState() {
  static AddonHostState state;
  return state;
}

Configuration currentConfiguration() {
  AddonHostState& state = hostState();
  std::lock_guard<std::mutex> lock(state.configurationMutex);
  return state.configuration;
}

void report(int event, int value, const char* text) {
  hostState().sink.deliver(event, value, text);
}

const char* logLevelName(int level) {
  switch (level) {
    case 0:
      return "DEBUG";
    case 1:
      return "INFO";
    case 2:
      return "NOTICE";
    case 3:
      return "ERROR";
    default:
      return "LOG";
  }
}

const char* notificationTypeName(int type) {
  switch (type) {
    case 0:
      return "info";
    case 1:
      return "warning";
    case 2:
      return "error";
    default:
      return "unknown";
  }
}

// Writes one line to the log file (when configured) and to standard error (unless quiet).
void writeOutputLine(const std::string& line) {
  AddonHostState& state = hostState();
  const std::string logPath = currentConfiguration().logPath;
  std::lock_guard<std::mutex> lock(state.outputMutex);
  if (!logPath.empty()) {
    if (FILE* logFile = std::fopen(logPath.c_str(), "a")) {
      std::fwrite(line.data(), 1, line.size(), logFile);
      std::fclose(logFile);
    }
  }
  if (!state.quiet.load()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void hostLog(int level, const std::string& message) {
  writeOutputLine(std::string(logLevelName(level)) + ": " + message + "\n");
  report(STANDIN_ADDON_LOG, level, message.c_str());
}

// ---- settings --------------------------------------------------------------------------------

// The settings the host counts in the file at `path`, or nothing when the file is absent. A
// malformed file is logged as an error and reads as absent.
std::optional<std::vector<standin::SettingElement>> settingsIn(const std::string& path) {
  try {
    return standin::readSettingsFile(path);
  } catch (const standin::SettingsFileError& error) {
    hostLog(3, error.what());
    return std::nullopt;
  }
}

// The stored value of the setting `id`: the host stores each value under its description's id.
std::optional<std::string> storedValue(const std::string& userPath, const std::string& id) {
  if (const auto stored = settingsIn(userPath + "/settings.xml")) {
    for (const standin::SettingElement& setting : *stored) {
      if (setting.attribute("id") == id) {
        return setting.attribute("value");
      }
    }
  }
  return std::nullopt;
}

template <typename Value>
bool handOver(void* out, Value value) {
  std::memcpy(out, &value, sizeof value);
  return true;
}

// Hands the value of `name` over as the media center does: the setting's description in the
// package decides whether the host knows the setting and in which form its value goes, and a
// setting the user directory holds no value for has the description's default.
bool getSetting(const char* name, void* out) {
  if (name == nullptr || out == nullptr) {
    return false;
  }
  static const char* const kTextTypes[] = {"text",     "ipaddress", "folder", "action",  "music",
                                           "pictures", "programs",  "file",   "fileenum"};
  static const char* const kIntTypes[] = {"number", "enum", "labelenum"};
  const Configuration configuration = currentConfiguration();
  const auto description = settingsIn(configuration.clientPath + "/resources/settings.xml");
  const standin::SettingElement* described =
      description ? standin::findSetting(*description, name) : nullptr;
  if (described == nullptr) {
    return false;
  }
  const std::string text =
      storedValue(configuration.userPath, described->attribute("id").value_or(""))
          .value_or(described->attribute("default").value_or(""));
  const std::string type = described->attribute("type").value_or("");
  const auto isOneOf = [&type](const auto& types) {
    return std::any_of(std::begin(types), std::end(types),
                       [&type](const char* known) { return standin::equalNoCase(type, known); });
  };
  if (isOneOf(kTextTypes)) {
    // The whole text and its terminator, with no bound: the caller's buffer must hold it.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
  }
  if (isOneOf(kIntTypes)) {
    return handOver(out, std::atoi(text.c_str()));
  }
  if (standin::equalNoCase(type, "bool")) {
    return handOver(out, text == "true");
  }
  if (standin::equalNoCase(type, "slider")) {
    if (described->attribute("option") == std::optional<std::string>("int")) {
      return handOver(out, std::atoi(text.c_str()));
    }
    return handOver(out, static_cast<float>(std::atof(text.c_str())));
  }
  return false;
}

// ---- http(s) fetches -------------------------------------------------------------------------

standin::TransferLimits transferLimits() {
  const Configuration configuration = currentConfiguration();
  standin::TransferLimits limits;
  limits.connectTimeoutMs = configuration.connectTimeoutMs;
  limits.totalTimeoutMs = configuration.totalTimeoutMs;
  limits.replyLimitBytes = configuration.replyLimitBytes;
  return limits;
}

bool isHttpUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The file system path of a local path or file:// URL.
std::string localPath(const std::string& url) {
  static const std::string fileScheme = "file://";
  return url.rfind(fileScheme, 0) == 0 ? url.substr(fileScheme.size()) : url;
}

// ---- open files ------------------------------------------------------------------------------

// An open file of the host. Reads and writes work at the file's own position.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Bytes placed in `buffer` from the position on, which advances past them; 0 at the end, -1
  // when the read fails.
  virtual int64_t read(void* buffer, int64_t size) = 0;
  // Bytes written at the position, which advances past them; -1 on failure.
  virtual int64_t write(const void*, int64_t) { return -1; }
  virtual int64_t length() = 0;
  virtual bool truncate(int64_t) { return false; }
  virtual void flush() {}
  virtual int chunkSize() = 0;

  // False for a file whose reads cannot go back, as a decoded http(s) body.
  virtual bool seekable() const { return true; }

  int64_t seek(int64_t offset, int whence) {
    if (!seekable()) {
      return -1;
    }
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = position_;
    } else if (whence == SEEK_END) {
      base = length();
    } else if (whence != SEEK_SET) {
      return -1;
    }
    if (base < 0 || base + offset < 0) {
      return -1;
    }
    position_ = base + offset;
    return position_;
  }
  int64_t position() const { return position_; }

  // Reads one line without its line end ("\n" or "\r\n") into `buffer`, terminated; a line
  // longer than the buffer is answered in pieces. False at the end of the file.
  bool readLine(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
      return false;
    }
    buffer[0] = '\0';
    const int64_t start = position_;
    const int64_t placed = read(buffer, size - 1);
    if (placed <= 0) {
      return false;
    }
    int64_t lineLength = placed;
    int64_t consumed = placed;
    if (const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(placed))) {
      lineLength = static_cast<const char*>(newline) - buffer;
      consumed = lineLength + 1;
      if (lineLength > 0 && buffer[lineLength - 1] == '\r') {
        --lineLength;
      }
    }
    buffer[lineLength] = '\0';
    position_ = start + consumed;
    return true;
  }

  std::mutex mutex;  // one operation on a file at a time

 protected:
  int64_t position_ = 0;
};

// The body of an http(s) URL, read as it arrives. Its length is the one the server announces, or 0
// (unknown) when it announces none or the body is decoded; a decoded body cannot seek.
class HttpFile : public HostFile {
 public:
  HttpFile(std::string url, std::unique_ptr<standin::HttpTransfer> transfer, bool decoded)
      : url_(std::move(url)), transfer_(std::move(transfer)), decoded_(decoded) {}
  ~HttpFile() override { report(STANDIN_ADDON_REPLY, 0, shown_.c_str()); }
  // As a local file's read: the whole `size` unless the body ends first. The bytes of the last
  // read stay, so that a line read (which moves the position back to the line's end) goes on
  // from there; the position cannot go back further than they reach.
  int64_t read(void* buffer, int64_t size) override {
    const int64_t lastStart = arrived_ - static_cast<int64_t>(last_.size());
    if (position_ < lastStart) {
      return -1;
    }
    char* const target = static_cast<char*>(buffer);
    int64_t placed = std::min(size, arrived_ - position_);
    std::memcpy(target, last_.data() + (position_ - lastStart), static_cast<size_t>(placed));
    const int64_t kept = placed;
    while (placed < size) {
      const int64_t step = transfer_->read(target + placed, size - placed);
      if (step < 0) {
        hostLog(3, "cannot fetch " + url_ + ": " + transfer_->error());
        return -1;
      }
      if (step == 0) {
        break;
      }
      placed += step;
    }
    const int64_t fresh = placed - kept;
    if (shown_.size() < STANDIN_ADDON_REPLY_SHOWN) {
      shown_.append(target + kept,
                    static_cast<size_t>(std::min<int64_t>(
                        fresh, static_cast<int64_t>(STANDIN_ADDON_REPLY_SHOWN - shown_.size()))));
    }
    if (fresh > 0) {
      last_.assign(target, static_cast<size_t>(placed));
      arrived_ += fresh;
    }
    position_ += placed;
    return placed;
  }
  int64_t length() override { return std::max(0LL, transfer_->contentLength()); }
  int chunkSize() override { return 0; }
  bool seekable() const override { return !decoded_; }

 private:
  const std::string url_;  // the address, without the options
  std::unique_ptr<standin::HttpTransfer> transfer_;
  const bool decoded_;
  std::string shown_;    // the start of the body, for the driver once the file is closed
  std::string last_;     // the bytes of the last read, ending at `arrived_`
  int64_t arrived_ = 0;  // bytes taken from the transfer
};

class LocalFile : public HostFile {
 public:
  explicit LocalFile(int descriptor) : descriptor_(descriptor) {}
  ~LocalFile() override { ::close(descriptor_); }
  int64_t read(void* buffer, int64_t size) override {
    const ssize_t placed = ::pread64(descriptor_, buffer, static_cast<size_t>(size), position_);
    if (placed <= 0) {
      // The media center's file layer answers a failed read with -1, as its add-ons see it.
      return placed < 0 ? -1 : 0;
    }
    position_ += placed;
    return placed;
  }
  int64_t write(const void* buffer, int64_t size) override {
    int64_t written = 0;
    while (written < size) {
      const ssize_t step = ::pwrite64(descriptor_, static_cast<const char*>(buffer) + written,
                                      static_cast<size_t>(size - written), position_ + written);
      if (step < 0 && errno == EINTR) {
        continue;
      }
      if (step <= 0) {
        return written > 0 ? written : -1;
      }
      written += step;
    }
    position_ += written;
    return written;
  }
  int64_t length() override {
    struct stat64 status {};
    return ::fstat64(descriptor_, &status) == 0 ? status.st_size : -1;
  }
  bool truncate(int64_t size) override { return ::ftruncate64(descriptor_, size) == 0; }
  void flush() override { ::fsync(descriptor_); }
  int chunkSize() override {
    struct stat64 status {};
    return ::fstat64(descriptor_, &status) == 0 ? static_cast<int>(status.st_blksize) : 0;
  }
  // Start writing behind what the file holds.
  void moveToEnd() { position_ = length(); }

 private:
  const int descriptor_;
};

// Open files by handle. Operations hold a shared pointer, so a close on another thread does not
// pull the file away under a read in progress.
struct OpenFiles {
  std::mutex mutex;
  std::map<const void*, std::shared_ptr<HostFile>> files;
};

OpenFiles& openFiles() {
  static OpenFiles files;
  return files;
}

void* addOpenFile(std::shared_ptr<HostFile> file) {
  void* handle = file.get();
  OpenFiles& registry = openFiles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.files.emplace(handle, std::move(file));
  return handle;
}

std::shared_ptr<HostFile> findOpenFile(const void* handle) {
  OpenFiles& registry = openFiles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.files.find(handle);
  return found == registry.files.end() ? nullptr : found->second;
}

// Runs `operation` on the open file `handle` under its lock, or answers `unknown` for a handle
// that is not open.
template <typename Result, typename Operation>
Result withOpenFile(const void* handle, Result unknown, Operation operation) {
  const std::shared_ptr<HostFile> file = findOpenFile(handle);
  if (!file) {
    return unknown;
  }
  std::lock_guard<std::mutex> lock(file->mutex);
  return operation(*file);
}

// Opens a local file; directories are refused, as they cannot be read as files.
std::shared_ptr<LocalFile> openLocalFile(const std::string& path, int flags) {
  const int descriptor = ::open64(path.c_str(), flags | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return nullptr;
  }
  struct stat64 status {};
  if (::fstat64(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int cause = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    errno = cause;
    return nullptr;
  }
  return std::make_shared<LocalFile>(descriptor);
}

void* openFile(const char* url) {
  if (url == nullptr) {
    return nullptr;
  }
  report(STANDIN_ADDON_FETCH, 0, url);
  if (isHttpUrl(url)) {
    const standin::OptionedUrl split = standin::splitProtocolOptions(url);
    auto transfer = std::make_unique<standin::HttpTransfer>(split.address, split.options,
                                                            transferLimits(), false);
    if (!transfer->start()) {
      hostLog(3, "cannot fetch " + split.address + ": " + transfer->error());
      return nullptr;
    }
    return addOpenFile(std::make_shared<HttpFile>(split.address, std::move(transfer),
                                                  !split.options.encoding.empty()));
  }
  std::shared_ptr<LocalFile> file = openLocalFile(localPath(url), O_RDONLY);
  if (!file) {
    hostLog(0, std::string("cannot open ") + url + ": " + std::strerror(errno));
    return nullptr;
  }
  return addOpenFile(std::move(file));
}

void* openFileForWrite(const char* path, bool overwrite) {
  if (path == nullptr) {
    return nullptr;
  }
  std::shared_ptr<LocalFile> file =
      openLocalFile(localPath(path), O_RDWR | O_CREAT | (overwrite ? O_TRUNC : 0));
  if (!file) {
    hostLog(3, std::string("cannot open ") + path + " for writing: " + std::strerror(errno));
    return nullptr;
  }
  if (!overwrite) {
    file->moveToEnd();
  }
  return addOpenFile(std::move(file));
}

void closeFile(const void* handle) {
  OpenFiles& registry = openFiles();
  std::shared_ptr<HostFile> file;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.files.find(handle);
    if (found == registry.files.end()) {
      return;
    }
    file = std::move(found->second);
    registry.files.erase(found);
  }
  // The file closes here, or when the last operation still using it ends.
}

// ---- paths -----------------------------------------------------------------------------------

// Fills `status` for a local path, or for an http(s) URL from its headers (size and
// modification time, 0 when the server does not say).
bool statPath(const std::string& url, struct stat64* status) {
  if (isHttpUrl(url)) {
    const standin::OptionedUrl split = standin::splitProtocolOptions(url);
    standin::HttpTransfer transfer(split.address, split.options, transferLimits(), true);
    if (!transfer.start()) {
      return false;
    }
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFREG | 0444;
    status->st_size = transfer.contentLength() > 0 ? transfer.contentLength() : 0;
    status->st_mtime = static_cast<time_t>(transfer.lastModified());
    return true;
  }
  return ::stat64(localPath(url).c_str(), status) == 0;
}

std::filesystem::path filesystemPath(const char* path) {
  return std::filesystem::path(localPath(path));
}

// A copy the add-on releases with XBMC_free_string.
char* hostString(const char* text) {
  return ::strdup(text != nullptr ? text : "");
}

}  // namespace

// ---- the host operations, as the add-on binds them --------------------------------------------

// The library is built with hidden visibility; only the host operations and the driver's API are
// exported.
#pragma GCC visibility push(default)
extern "C" {

void* XBMC_register_me(void* hostHandle) {
  return hostState().registrations.add(hostHandle);
}

void XBMC_unregister_me(void*, void* registrationValue) {
  hostState().registrations.remove(registrationValue);
}

void XBMC_log(void*, void*, int level, const char* message) {
  hostLog(level, message != nullptr ? message : "");
}

bool XBMC_get_setting(void*, void*, const char* name, void* value) {
  return getSetting(name, value);
}

void XBMC_queue_notification(void*, void*, int type, const char* message) {
  const std::string text = message != nullptr ? message : "";
  writeOutputLine(std::string("NOTIFICATION (") + notificationTypeName(type) + "): " + text + "\n");
  report(STANDIN_ADDON_NOTIFICATION, type, text.c_str());
}

// The stand-in host sends no network packets beyond loopback fetches.
bool XBMC_wake_on_lan(void*, void*, const char*) {
  return false;
}

char* XBMC_unknown_to_utf8(void*, void*, const char* text) {
  return hostString(text);
}

char* XBMC_get_localized_string(void*, void*, int code) {
  return hostString(("String " + std::to_string(code)).c_str());
}

void XBMC_free_string(void*, void*, char* text) {
  std::free(text);
}

char* XBMC_get_dvd_menu_language(void*, void*) {
  return hostString("en");
}

void* XBMC_open_file(void*, void*, const char* url, unsigned int) {
  // Nothing may be thrown into the add-on: a fetch that fails this way is a failed fetch.
  try {
    return openFile(url);
  } catch (const std::exception& error) {
    hostLog(3, std::string("cannot open ") + (url != nullptr ? url : "") + ": " + error.what());
    return nullptr;
  }
}

void* XBMC_open_file_for_write(void*, void*, const char* path, bool overwrite) {
  return openFileForWrite(path, overwrite);
}

unsigned int XBMC_read_file(void*, void*, void* file, void* buffer, int64_t size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  const int64_t wanted = std::min<int64_t>(size, UINT32_MAX);
  // A failed read's -1 reaches the add-on as the largest unsigned number, as from the media center.
  return withOpenFile(file, 0u, [&](HostFile& open) {
    return static_cast<unsigned int>(open.read(buffer, wanted));
  });
}

bool XBMC_read_file_string(void*, void*, void* file, char* buffer, int size) {
  return withOpenFile(file, false, [&](HostFile& open) { return open.readLine(buffer, size); });
}

int XBMC_write_file(void*, void*, void* file, const void* buffer, int64_t size) {
  if (buffer == nullptr || size < 0) {
    return -1;
  }
  const int64_t wanted = std::min<int64_t>(size, INT32_MAX);
  return withOpenFile(file, -1,
                      [&](HostFile& open) { return static_cast<int>(open.write(buffer, wanted)); });
}

void XBMC_flush_file(void*, void*, void* file) {
  withOpenFile(file, 0, [](HostFile& open) {
    open.flush();
    return 0;
  });
}

int64_t XBMC_seek_file(void*, void*, void* file, int64_t position, int whence) {
  return withOpenFile(file, int64_t{-1},
                      [&](HostFile& open) { return open.seek(position, whence); });
}

int XBMC_truncate_file(void*, void*, void* file, int64_t size) {
  return withOpenFile(file, -1, [&](HostFile& open) { return open.truncate(size) ? 0 : -1; });
}

// An unknown or null handle has position and length 0, as in the media center's file layer.
int64_t XBMC_get_file_position(void*, void*, void* file) {
  return withOpenFile(file, int64_t{0}, [](HostFile& open) { return open.position(); });
}

int64_t XBMC_get_file_length(void*, void*, void* file) {
  return withOpenFile(file, int64_t{0}, [](HostFile& open) { return open.length(); });
}

void XBMC_close_file(void*, void*, void* file) {
  closeFile(file);
}

int XBMC_get_file_chunk_size(void*, void*, void* file) {
  return withOpenFile(file, 0, [](HostFile& open) { return open.chunkSize(); });
}

bool XBMC_file_exists(void*, void*, const char* path, bool) {
  struct stat64 status {};
  return path != nullptr && statPath(path, &status);
}

int XBMC_stat_file(void*, void*, const char* path, struct stat64* status) {
  return path != nullptr && status != nullptr && statPath(path, status) ? 0 : -1;
}

bool XBMC_delete_file(void*, void*, const char* path) {
  return path != nullptr && ::unlink(localPath(path).c_str()) == 0;
}

bool XBMC_can_open_directory(void*, void*, const char* url) {
  if (url == nullptr) {
    return false;
  }
  DIR* directory = ::opendir(localPath(url).c_str());
  if (directory == nullptr) {
    return false;
  }
  ::closedir(directory);
  return true;
}

bool XBMC_create_directory(void*, void*, const char* path) {
  if (path == nullptr) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(filesystemPath(path), error);
  return std::filesystem::is_directory(filesystemPath(path), error);
}

bool XBMC_directory_exists(void*, void*, const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_directory(filesystemPath(path), error);
}

bool XBMC_remove_directory(void*, void*, const char* path) {
  return path != nullptr && ::rmdir(localPath(path).c_str()) == 0;
}

// ---- the driver's API ------------------------------------------------------------------------

void standin_addon_configure(const char* user_path, const char* client_path, const char* log_path) {
  AddonHostState& state = hostState();
  std::lock_guard<std::mutex> lock(state.configurationMutex);
  state.configuration.userPath = user_path != nullptr ? user_path : "";
  state.configuration.clientPath = client_path != nullptr ? client_path : "";
  state.configuration.logPath = log_path != nullptr ? log_path : "";
}

void standin_addon_set_timeouts(long connect_timeout_ms, long total_timeout_ms) {
  AddonHostState& state = hostState();
  std::lock_guard<std::mutex> lock(state.configurationMutex);
  state.configuration.connectTimeoutMs = connect_timeout_ms;
  state.configuration.totalTimeoutMs = total_timeout_ms;
}

void standin_addon_set_reply_limit(long long max_bytes) {
  AddonHostState& state = hostState();
  std::lock_guard<std::mutex> lock(state.configurationMutex);
  state.configuration.replyLimitBytes = max_bytes;
}

void standin_addon_refuse_registration(bool refuse) {
  hostState().registrations.refuse(refuse);
}

int standin_addon_live_registrations(void) {
  return hostState().registrations.live();
}

int standin_addon_open_files(void) {
  OpenFiles& registry = openFiles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return static_cast<int>(registry.files.size());
}

void standin_addon_set_sink(standin_addon_sink sink, void* context) {
  hostState().sink.set(sink, context);
}

void standin_addon_quiet(bool quiet) {
  hostState().quiet = quiet;
}

}  // extern "C"
#pragma GCC visibility pop
