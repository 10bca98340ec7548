#pragma once
// The media center's side of a test: the stand-in host's services, the built pvr.nimbrel.so
// loaded as the media center loads it, a user directory with the host's settings file, and a
// stand-in Quellvar server on loopback serving a scratch copy of the bundled sample.

#include <memory>
#include <optional>
#include <string>

#include "HostDriver.h"
#include "SampleServer.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"

namespace testing_support {

// One at a time: the add-on library and the host's services are process-wide, as in the media
// center.
class AddonHarness {
 public:
  explicit AddonHarness(const std::string& hostDir = standin::test::HostDir());
  ~AddonHarness();  // destroys the add-on if it is still created

  // Writes settings.xml and calls ADDON_Create. An absent value is not written, so the host hands
  // over the package's default for it; an empty one is written as empty.
  int create(std::optional<std::string> serverUrl, std::optional<std::string> timeZone = {});
  void destroy();

  standin::HostServices& host() { return *host_; }
  standin::AddonLibrary& addon() { return *addon_; }
  const PVRClient& pvr() const { return addon_->pvr(); }
  const std::string& hostDir() const { return hostDir_; }
  std::string userDir() const { return userDir_.file("user"); }

 private:
  std::string hostDir_;
  standin::test::ScratchDirectory userDir_;
  std::unique_ptr<standin::HostServices> host_;
  std::unique_ptr<standin::AddonLibrary> addon_;
};

}  // namespace testing_support
