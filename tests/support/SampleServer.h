#pragma once
// The stand-in Quellvar server in the test's own process, on a fresh copy of the bundled sample,
// on a free port of 127.0.0.1.

#include <filesystem>
#include <memory>
#include <string>

#include <httplib.h>

#include "ScratchDirectory.h"
#include "standin/server/StandInServer.h"

namespace standin::test {

// Starts at once; stops with the object.
class SampleServer {
 public:
  SampleServer();
  StandInServer& server() { return *server_; }
  // "http://127.0.0.1:PORT/", as the add-on's ServerURL setting.
  std::string baseUrl() const { return server_->baseUrl(); }
  const std::filesystem::path& dataDir() const { return dataDir_.path(); }
  // A server on the same data directory and port after this one stopped, as after a restart.
  void restart();

  // GET `target` (path and query) with a new client; an empty result when nothing came back.
  httplib::Result get(const std::string& target);
  // fetchBody from this server.
  std::string fetch(const std::string& target);

 private:
  ScratchDirectory dataDir_{"quellvar-standin"};
  std::unique_ptr<StandInServer> server_;
};

// The body of a 200 answer to GET `target` from 127.0.0.1:port; throws std::runtime_error on
// anything else.
std::string fetchBody(int port, const std::string& target);

// A base URL where nothing listens (a port that was free a moment ago).
std::string UnreachableServerUrl();

}  // namespace standin::test
