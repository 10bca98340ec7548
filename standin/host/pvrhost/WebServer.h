#pragma once
// pvrhost serve: the guide page (built into the executable) and a JSON API over the hosted
// add-on, on cpp-httplib. Every answer comes from the add-on's function table, one request at a
// time, in the documents of pvrhost --json. A request that is malformed or names nothing there
// is answered 4xx with pvrhost's JSON error object ({"schema": 1, "error": {"message": TEXT,
// "code": STATUS}}) before anything reaches the add-on.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostedAddon.h"

namespace pvrhost {

// The most bytes a request body may have; a longer one is answered 413.
constexpr size_t largestRequestBody = 4096;

// The names a request's Host header may give for the server, so that a page of another site
// whose name was made to point at this machine is refused: the loopback names when the server is
// bound to 127.0.0.1, ::1, localhost or every address (0.0.0.0, ::); the address it is bound to
// otherwise; and the names allowed, always.
class HostNames {
 public:
  HostNames(const std::string& boundAddress, const std::vector<std::string>& allowed);
  // Whether the Host header `host` (a name or address, with or without ":PORT") is one of them.
  bool accept(const std::string& host) const;
  // "loopback names", "127.0.0.2 and guide.lan", ...: for messages.
  std::string describe() const;

 private:
  bool loopback_ = false;
  std::vector<std::string> names_;  // in lower case, IPv6 addresses without brackets
};

// The names of a comma-separated list such as --allow-host takes, without empty ones.
std::vector<std::string> hostNameList(const std::string& names);

class WebServer {
 public:
  // Serves from `addon`, which must have been created and outlive the server. `clock` answers
  // the current time.
  explicit WebServer(
      HostedAddon& addon, std::function<time_t()> clock = [] { return std::time(nullptr); });
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on `address`:`port` (port 0: a free one), answering the Host names HostNames allows
  // for `address` and `allowedHosts`; answers the port. Throws CommandError naming the address
  // when it cannot, a port that another program listens on included.
  int bind(const std::string& address, int port, const std::vector<std::string>& allowedHosts = {});
  // Answers requests until stop(); throws CommandError when listening fails.
  void run();
  // Asks the add-on for what the page shows first (the line-up, the guide with the timers, the
  // recordings), so that they are held when the page asks for them. Its errors reach standard
  // error as a request's do; it throws nothing.
  void prefetch();
  // Ends run() from any thread; does nothing when the server is not running.
  void stop();
  // True once run() accepts connections.
  bool running() const;

 private:
  struct Routes;
  std::unique_ptr<Routes> routes_;
};

struct ServeOptions {
  std::string address;                    // "127.0.0.1" unless the user says otherwise
  int port;                               // 0: a free port
  int exitAfterSeconds;                   // 0: until SIGINT or SIGTERM
  std::vector<std::string> allowedHosts;  // more names the page may be reached under
};

// "pvrhost serve": prints the page's URL and whether only this machine can reach it, then
// serves until SIGINT, SIGTERM or the time is up. Throws CommandError when it cannot listen.
void runServe(HostedAddon& addon, const ServeOptions& options);

}  // namespace pvrhost
