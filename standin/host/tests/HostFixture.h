#pragma once
// A host as an add-on meets it: HostServices on the built host libraries, a fresh user and
// add-on directory, and the host operations resolved from the same library files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "HostDriver.h"
#include "HostLibraryCalls.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "TextFile.h"

namespace standin::test {

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = std::make_unique<ScratchDirectory>("standin-host");
    root = scratch->path();
    userDir = root / "userdata";
    clientDir = root / "pvr.nimbrel";
    logFile = root / "host.log";
    std::filesystem::create_directories(userDir);
    std::filesystem::create_directories(clientDir / "resources");

    host = std::make_unique<HostServices>(hostDir);
    host->quiet(true);
    host->refuseAddonRegistration(false);
    host->refusePvrRegistration(false);
    host->setTimeouts(5000, 30000);
    host->setReplyLimit(STANDIN_ADDON_DEFAULT_REPLY_LIMIT);
    host->configure(userDir.string(), clientDir.string(), logFile.string());
    addon = std::make_unique<AddonLibraryCalls>(hostDir);
    pvr = std::make_unique<PvrLibraryCalls>(hostDir);
    addonRegistration = addon->register_me(&hostHandle);
    pvrRegistration = pvr->register_me(&hostHandle);
    ASSERT_NE(addonRegistration, nullptr);
    ASSERT_NE(pvrRegistration, nullptr);
  }

  void TearDown() override {
    if (addon) {
      addon->unregister_me(&hostHandle, addonRegistration);
    }
    if (pvr) {
      pvr->unregister_me(&hostHandle, pvrRegistration);
    }
    if (host) {
      EXPECT_EQ(host->takeCallsAfterUnregistering(), 0) << "a host call after unregistering";
    }
    pvr.reset();
    addon.reset();
    host.reset();
    scratch.reset();
  }

  // Calls as the add-on makes them: host handle and registration value first.
  void* open(const std::string& url) {
    return addon->open_file(&hostHandle, addonRegistration, url.c_str(), 0);
  }
  // Reads an open file to its end in chunks of `chunk` bytes, as the add-on's fetch does.
  std::string readAll(void* file, int chunk = 1024) {
    std::string content;
    std::string buffer(static_cast<size_t>(chunk), '\0');
    while (unsigned int placed =
               addon->read_file(&hostHandle, addonRegistration, file, buffer.data(), chunk)) {
      content.append(buffer.data(), placed);
    }
    return content;
  }
  void close(void* file) { addon->close_file(&hostHandle, addonRegistration, file); }

  std::unique_ptr<ScratchDirectory> scratch;
  std::filesystem::path root, userDir, clientDir, logFile;
  const std::string hostDir = HostDir();  // before the handle, which points into it
  AddonHostHandle hostHandle{hostDir.c_str(), nullptr};
  std::unique_ptr<HostServices> host;
  std::unique_ptr<AddonLibraryCalls> addon;
  std::unique_ptr<PvrLibraryCalls> pvr;
  void* addonRegistration = nullptr;
  void* pvrRegistration = nullptr;
};

}  // namespace standin::test
