#pragma once
// State that both host libraries keep the same way: the add-on's registrations and the driver's
// report sink. Each library has its own instances (the libraries are built with hidden
// visibility, so nothing here is shared between them).

#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

namespace standin {

// The registration values handed to the add-on. A value is the address of an object that this
// table owns until the add-on unregisters it.
class RegistrationTable {
 public:
  RegistrationTable() = default;
  RegistrationTable(const RegistrationTable&) = delete;
  RegistrationTable& operator=(const RegistrationTable&) = delete;

  // A new non-null registration value, or null while registrations are refused.
  void* add(const void* hostHandle) {
    if (refused_.load()) {
      return nullptr;
    }
    auto* registration = new Registration{hostHandle};
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(registration);
    released_.erase(registration);  // an address used again
    return registration;
  }
  // Releases `value`; values never handed out, or already released, are left alone.
  void remove(void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.erase(value) > 0) {
      delete static_cast<Registration*>(value);
      released_.insert(value);
    }
  }
  // Notes a host call made with `value`. The media center frees its table when the add-on
  // unregisters, so a call with a value released (and not handed out again) would use freed
  // memory there: such calls are counted.
  void use(const void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value != nullptr && live_.count(value) == 0 && released_.count(value) > 0) {
      ++callsAfterRelease_;
    }
  }
  // The calls counted by use() since the last time they were taken.
  int takeCallsAfterRelease() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int calls = callsAfterRelease_;
    callsAfterRelease_ = 0;
    return calls;
  }
  int live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(live_.size());
  }
  void refuse(bool refuse) { refused_ = refuse; }

 private:
  struct Registration {
    const void* hostHandle;
  };
  std::atomic<bool> refused_{false};
  mutable std::mutex mutex_;
  std::set<const void*> live_;
  std::set<const void*> released_;
  int callsAfterRelease_ = 0;
};

// Where a library sends its reports. A report is delivered under a shared lock, so replacing
// the sink waits for the reports in flight and a driver may go away right after clearing it.
template <typename Sink>
class SinkSlot {
 public:
  void set(Sink sink, void* context) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    sink_ = sink;
    context_ = context;
  }
  template <typename... Arguments>
  void deliver(Arguments... arguments) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (sink_ != nullptr) {
      sink_(context_, arguments...);
    }
  }

 private:
  std::shared_mutex mutex_;
  Sink sink_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace standin
