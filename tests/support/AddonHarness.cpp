#include "AddonHarness.h"

#include <gtest/gtest.h>

namespace testing_support {

AddonHarness::AddonHarness(const std::string& hostDir) : hostDir_(hostDir) {
  host_ = std::make_unique<standin::HostServices>(hostDir_);
  host_->configure(userDir(), standin::test::AddonDir(), userDir_.file("host.log"));
  host_->quiet(true);
  // The host's services are process-wide: a refusal set by an earlier test must not carry over.
  host_->refuseAddonRegistration(false);
  host_->refusePvrRegistration(false);
  addon_ = std::make_unique<standin::AddonLibrary>(standin::test::AddonLibraryPath());
}

AddonHarness::~AddonHarness() {
  // Destroyed, then unloaded, as the media center does; no host call may follow the add-on's
  // unregistering.
  addon_.reset();
  EXPECT_EQ(0, host_->takeCallsAfterUnregistering()) << "a host call after unregistering";
  host_.reset();
}

int AddonHarness::create(std::optional<std::string> serverUrl,
                         std::optional<std::string> timeZone) {
  std::vector<std::pair<std::string, std::string>> settings;
  if (serverUrl)
    settings.emplace_back("ServerURL", *serverUrl);
  if (timeZone)
    settings.emplace_back("TimeZone", *timeZone);
  standin::writeSettings(userDir(), settings);
  return addon_->create(hostDir_, userDir(), standin::test::AddonDir());
}

void AddonHarness::destroy() {
  addon_->destroy();
}

}  // namespace testing_support
