#pragma once
// The built add-on hosted in the test process, as pvrhost hosts it, against a stand-in Quellvar
// server in the same process on a free loopback port, serving a copy of a data directory.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "HostedAddon.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "standin/server/StandInServer.h"

namespace standin::test {

class HostedAddonFixture : public ::testing::Test {
 protected:
  // Starts the server on a copy of `dataDir` and creates the add-on with its URL; the add-on's
  // host reads the time from `clock`.
  void startWith(
      const std::filesystem::path& dataDir,
      std::function<time_t()> clock = [] { return std::time(nullptr); }) {
    const std::filesystem::path data = scratch.path() / "quellvar-data";
    StandInServer::copySample(dataDir, data);
    server = std::make_unique<StandInServer>(data);
    server->start();
    const std::string userDir = (scratch.path() / "userdata").string();
    writeSettings(userDir, {{"ServerURL", server->baseUrl()}});
    addon = std::make_unique<pvrhost::HostedAddon>(
        pvrhost::HostOptions{HostDir(), AddonLibraryPath(), userDir, "", false}, std::move(clock));
    ASSERT_EQ(addon->create(), 0);
  }

  const ScratchDirectory scratch{"pvrhost-hosted"};
  std::unique_ptr<StandInServer> server;  // stops after the add-on is gone
  std::unique_ptr<pvrhost::HostedAddon> addon;

  void TearDown() override {
    addon.reset();
    server.reset();
  }
};

}  // namespace standin::test
