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

#include "HostNames.h"
#include "HostedAddon.h"

namespace pvrhost {

// The most bytes a request body may have; a longer one is answered 413.
constexpr size_t largestRequestBody = 4096;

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
  struct State;
  std::unique_ptr<State> state_;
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

// The serve help's list of the API, made from the API's routes.
std::string apiHelp();

}  // namespace pvrhost
