#pragma once
// What the add-on hands to the stand-in host's PVR library, received by a function of the test's
// own instead of HostServices, which keeps a copy of every record: for runs whose records would
// not fit in memory as copies, or that sort them by request handle as they arrive.

#include <functional>
#include <string>

#include "standin/common/LoadedLibrary.h"
#include "standin_host.h"

namespace testing_support {

class PvrReports {
 public:
  // `event` is a standin_pvr_event, `handle` the request handle the add-on passed (null for
  // triggers), `record` the host record, valid during the call only. Called on the thread of the
  // host call, so several at once when host threads ask at once.
  using Receiver = std::function<void(int event, const void* handle, const void* record)>;

  // Takes the reports of the PVR library below `hostDir`, which a HostServices of the process has
  // loaded; throws standin::HostError naming the library when it is not loaded. From then on
  // HostServices collects no PVR records.
  PvrReports(const std::string& hostDir, Receiver receiver);
  // Stops the reports, after those in flight; nobody receives them afterwards.
  ~PvrReports();
  PvrReports(const PvrReports&) = delete;
  PvrReports& operator=(const PvrReports&) = delete;

 private:
  static void deliver(void* context, int event, const void* handle, const void* record);

  Receiver receiver_;
  standin::LoadedLibrary library_;
  decltype(&standin_pvr_set_sink) setSink_ = nullptr;
};

}  // namespace testing_support
