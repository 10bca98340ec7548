/*
 * Serves canned HTTP replies from a background thread, so that tests can check both what a client
 * sent and what it made of the answer. The constructor binds and starts the thread, which takes a
 * connection, reads one request head, records it, answers from the table and closes. Tests fill
 * the table and read the records while that thread runs, so the table and both request lists are
 * touched only under the mutex.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace standin::test {

namespace {

// Longest a connection may keep the server waiting.
constexpr int connectionTimeoutMs = 5000;

// Codes without a case of their own, such as 416, get the neutral word "Status"; the number in the
// status line still tells them apart.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads the request head; empty when the client sent none in time.
std::string readRequestHead(int connection) {
  std::string head;
  char buffer[1024];
  // One recv may bring only part of the head, so reading goes on to the blank line; the size test
  // stops a head that never ends.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd waiting{connection, POLLIN, 0};
    // Each wait gets the full limit anew. A timeout gives an empty head, which answer() drops
    // without recording a request.
    if (poll(&waiting, 1, connectionTimeoutMs) <= 0) {
      return "";
    }
    const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
    if (received <= 0) {
      return "";
    }
    head.append(buffer, static_cast<size_t>(received));
  }
  return head;
}

void sendAll(int connection, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // May take only part of the data, hence the loop. MSG_NOSIGNAL makes a write to a closed
    // connection return an error instead of raising SIGPIPE, which would end the test process.
    const ssize_t step = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (step <= 0) {
      return;
    }
    sent += static_cast<size_t>(step);
  }
}

// The header lines of a request head, after its request line.
LoopbackHttpServer::HeaderLines headerLines(const std::string& head) {
  LoopbackHttpServer::HeaderLines lines;
  // For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the first break is at 14, so the line runs from 16 to 20
  // and gives A and b; the next starts at 22, where the blank line's break ends the loop.
  size_t begin = head.find("\r\n");
  while (begin != std::string::npos) {
    begin += 2;
    const size_t end = head.find("\r\n", begin);
    if (end == std::string::npos || end == begin) {
      break;
    }
    const std::string line = head.substr(begin, end - begin);
    const size_t colon = line.find(':');
    const size_t valueStart = line.find_first_not_of(' ', colon + 1);
    lines.emplace_back(line.substr(0, colon),
                       colon == std::string::npos || valueStart == std::string::npos
                           ? std::string()
                           : line.substr(valueStart));
    begin = end;
  }
  return lines;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    throw std::runtime_error(std::string("test server: socket: ") + std::strerror(errno));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Copied before close(), which may overwrite errno.
    const std::string cause = std::strerror(errno);
    close(listener_);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1: " + cause);
  }
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the listening socket at once.
  thread_ = std::thread(&LoopbackHttpServer::serve, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  // Wakes the accept() of the serving thread.
  shutdown(listener_, SHUT_RDWR);
  // Joined before the close, so the thread cannot call accept on a descriptor number that has been
  // given to something else.
  thread_.join();
  close(listener_);
}

void LoopbackHttpServer::set(const std::string& path, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = std::move(reply);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<LoopbackHttpServer::HeaderLines> LoopbackHttpServer::requestHeaders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestHeaders_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    answer(connection);
    close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  const std::string head = readRequestHead(connection);
  // "GET /path HTTP/1.1"
  const size_t methodEnd = head.find(' ');
  const size_t pathEnd = head.find(' ', methodEnd + 1);
  if (methodEnd == std::string::npos || pathEnd == std::string::npos) {
    return;
  }
  const std::string method = head.substr(0, methodEnd);
  const std::string path = head.substr(methodEnd + 1, pathEnd - methodEnd - 1);
  HttpReply reply;
  reply.status = 404;
  reply.body = "not found";
  {
    // Recorded before the reply goes out, so a client that has its answer finds its request
    // listed. The reply is copied and the lock released before any sending or stalling, which
    // would otherwise block the tests' calls.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(path);
    requestHeaders_.push_back(headerLines(head));
    const auto found = replies_.find(path);
    if (found != replies_.end()) {
      reply = found->second;
    }
  }
  if (reply.stall) {
    // Until the client hangs up or the wait runs out.
    pollfd waiting{connection, POLLIN, 0};
    poll(&waiting, 1, connectionTimeoutMs);
    return;
  }
  std::string response =
      "HTTP/1.0 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  if (!reply.withoutLength) {
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : reply.headers) {
    response += name + ": " + value + "\r\n";
  }
  response += "Connection: close\r\n\r\n";
  // A HEAD reply still announces the length of the body it leaves out.
  if (method != "HEAD") {
    response += reply.body;
  }
  sendAll(connection, response);
}

}  // namespace standin::test
