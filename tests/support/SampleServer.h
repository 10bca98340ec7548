#pragma once
// The stand-in Quellvar server for tests, on loopback and a free port.

#include <memory>
#include <string>

#include "TestPaths.h"
#include "standin/server/StandInServer.h"

namespace testing_support {

// A running stand-in server on a fresh copy of the bundled sample; stops with the object.
class SampleServer {
 public:
  SampleServer();
  standin::StandInServer& server() { return *server_; }
  std::string baseUrl() const { return server_->baseUrl(); }
  const std::string& dataDir() const { return dataDir_.path(); }
  // A server on the same data directory and port after this one stopped, as after a restart.
  void restart();

 private:
  ScratchDir dataDir_;
  std::unique_ptr<standin::StandInServer> server_;
};

// A base URL where nothing listens (a port that was free a moment ago).
std::string UnreachableServerUrl();

}  // namespace testing_support
