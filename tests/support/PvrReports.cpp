#include "PvrReports.h"

#include "standin/common/HostLibraryPaths.h"

namespace testing_support {

PvrReports::PvrReports(const std::string& hostDir, Receiver receiver)
    : receiver_(std::move(receiver)),
      // The very library the add-on and HostServices use: only a loaded one is taken.
      library_(hostDir + standin::pvrLibraryFile(), RTLD_NOW | RTLD_NOLOAD) {
  library_.resolve("standin_pvr_set_sink", setSink_);
  setSink_(&PvrReports::deliver, this);
}

PvrReports::~PvrReports() {
  setSink_(nullptr, nullptr);
}

void PvrReports::deliver(void* context, int event, const void* handle, const void* record) {
  static_cast<PvrReports*>(context)->receiver_(event, handle, record);
}

}  // namespace testing_support
