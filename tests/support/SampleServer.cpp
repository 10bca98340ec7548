#include "SampleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

SampleServer::SampleServer() {
  standin::StandInServer::copySample(standin::StandInServer::bundledSample(), dataDir_.path());
  server_ = std::make_unique<standin::StandInServer>(dataDir_.path());
  server_->start();
}

void SampleServer::restart() {
  // The same port, so that the add-on's server URL still names it.
  int port = server_->port();
  server_->stop();
  server_ = std::make_unique<standin::StandInServer>(dataDir_.path(), "127.0.0.1", port);
  server_->start();
}

std::string UnreachableServerUrl() {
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

}  // namespace testing_support
