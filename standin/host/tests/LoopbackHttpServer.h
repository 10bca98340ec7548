#pragma once
// A small HTTP/1.0 server on 127.0.0.1 (a free port) for the host's fetch tests: it answers each
// GET or HEAD from a table of paths, one connection at a time, keeps the request headers, and
// stops when destroyed.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin::test {

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Answers nothing and waits until the client gives up (at most a few seconds).
  bool stall = false;
  // Sends no Content-Length: the body ends where the connection closes.
  bool withoutLength = false;
};

class LoopbackHttpServer {
 public:
  // Listens at once; throws std::runtime_error when it cannot.
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Paths not set answer 404.
  void set(const std::string& path, HttpReply reply);
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  // The request paths received so far, in order.
  std::vector<std::string> requests() const;
  // The header lines of each request received so far, in order: name and value as sent.
  using HeaderLines = std::vector<std::pair<std::string, std::string>>;
  std::vector<HeaderLines> requestHeaders() const;

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  std::vector<std::string> requests_;
  std::vector<HeaderLines> requestHeaders_;
  std::thread thread_;
};

}  // namespace standin::test
