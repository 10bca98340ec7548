#include "SampleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace standin::test {

SampleServer::SampleServer() {
  StandInServer::copySample(StandInServer::bundledSample(), dataDir_.path());
  server_ = std::make_unique<StandInServer>(dataDir_.path());
  server_->start();
}

void SampleServer::restart() {
  // The same port, so that the add-on's server URL still names it.
  const int port = server_->port();
  // The old server has to give up the port before its successor can bind it. The data directory is
  // not copied again, so files changed there stay changed.
  server_->stop();
  server_ = std::make_unique<StandInServer>(dataDir_.path(), "127.0.0.1", port);
  server_->start();
}

httplib::Result SampleServer::get(const std::string& target) {
  httplib::Client client("127.0.0.1", server_->port());
  return client.Get(target.c_str());
}

std::string SampleServer::fetch(const std::string& target) {
  return fetchBody(server_->port(), target);
}

std::string fetchBody(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  httplib::Result result = client.Get(target.c_str());
  // A result without a response converts to false; only then is there no status to report and
  // error() is used.
  if (!result || result->status != 200) {
    throw std::runtime_error(
        "GET " + target + " from 127.0.0.1:" + std::to_string(port) +
        " failed: " + (result ? std::to_string(result->status) : to_string(result.error())));
  }
  return result->body;
}

std::string UnreachableServerUrl() {
  // The zeroed address leaves port 0, so bind picks a free port and getsockname reads it back.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot find a free loopback port");
  close(listener);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

}  // namespace standin::test
