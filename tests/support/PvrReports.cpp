#include "PvrReports.h"

#include <dlfcn.h>

#include <stdexcept>

namespace testing_support {

PvrReports::PvrReports(const std::string& hostDir, Receiver receiver)
    : receiver_(std::move(receiver)) {
  const std::string path = hostDir + "/library.xbmc.pvr/libXBMC_pvr-i486-linux.so";
  // The very library the add-on and HostServices use: only a loaded one is taken.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library_)
    throw std::runtime_error("the host's PVR library " + path + " is not loaded");
  setSink_ = reinterpret_cast<decltype(setSink_)>(dlsym(library_, "standin_pvr_set_sink"));
  if (!setSink_) {
    dlclose(library_);
    throw std::runtime_error(path + " has no standin_pvr_set_sink");
  }
  setSink_(&PvrReports::deliver, this);
}

PvrReports::~PvrReports() {
  setSink_(nullptr, nullptr);
  dlclose(library_);
}

void PvrReports::deliver(void* context, int event, const void* handle, const void* record) {
  static_cast<PvrReports*>(context)->receiver_(event, handle, record);
}

}  // namespace testing_support
