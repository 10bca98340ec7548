#include "WebServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "HttpDefences.h"
#include "RouteFailures.h"
#include "StopSignals.h"
#include "WebRequests.h"
#include "WebRoutes.h"

namespace pvrhost {

namespace {

std::string urlOf(const std::string& address, int port) {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

// An answer that cpp-httplib gave itself, in the API's form unless it is a page that is missing.
void answerLibraryError(const httplib::Request& request, httplib::Response& response) {
  if (!response.body.empty()) {
    return;
  }
  std::string message =
      "the request cannot be read (HTTP status " + std::to_string(response.status) + ")";
  if (response.status == 413) {
    message = "the request body is longer than " + std::to_string(largestRequestBody) + " bytes";
  } else if (response.status == 404) {
    if (request.path.rfind("/api/", 0) != 0) {
      answerMissingPage(response, request.path);
      return;
    }
    message = "no API path " + shownText(request.path);
  }
  answerError(response, response.status, message);
}

}  // namespace

struct WebServer::State {
  State(HostedAddon& addon, std::function<time_t()> clock) : routes(addon, std::move(clock)) {}

  WebRoutes routes;
  httplib::Server server;
  HostNames hostNames{"127.0.0.1", {}};
};

WebServer::WebServer(HostedAddon& addon, std::function<time_t()> clock)
    : state_(std::make_unique<State>(addon, std::move(clock))) {
  httplib::Server& server = state_->server;
  standin::defendAgainstSlowClients(server);
  server.set_keep_alive_timeout(1);  // so that stop() does not wait long for idle browsers
  server.set_payload_max_length(largestRequestBody);
  // On every answer, those of the library itself included: no caching, no guessing of types, and
  // no page of another site may frame this one (its buttons change timers).
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", "frame-ancestors 'none'"},
                              {"X-Frame-Options", "DENY"}});
  answerOnlyTo(server, state_->hostNames);
  state_->routes.addTo(server);
  // Answers cpp-httplib gives itself (no route, a body over the limit, a request it cannot read)
  // in the API's form too.
  server.set_error_handler(answerLibraryError);
  standin::answerRouteFailures(
      server, [](const httplib::Request&, httplib::Response& response, const std::string& what) {
        answerError(response, 500, "pvrhost failed: " + what);
      });
}

void WebServer::prefetch() {
  state_->routes.prefetch();
}

WebServer::~WebServer() {
  stop();
}

int WebServer::bind(const std::string& address, int port,
                    const std::vector<std::string>& allowedHosts) {
  state_->hostNames = HostNames(address, allowedHosts);
  try {
    return standin::bindUnshared(state_->server, address, port);
  } catch (const standin::ListenError& error) {
    throw CommandError("cannot listen on " + urlOf(address, port) + ": " + error.what());
  }
}

void WebServer::run() {
  if (!state_->server.listen_after_bind()) {
    throw CommandError("the web server stopped listening");
  }
}

void WebServer::stop() {
  if (state_->server.is_running()) {
    state_->server.stop();
  }
}

bool WebServer::running() const {
  return state_->server.is_running();
}

std::string apiHelp() {
  return WebRoutes::apiHelp();
}

void runServe(HostedAddon& addon, const ServeOptions& options) {
  const standin::StopSignals stopSignals;

  WebServer server(addon);
  const int port = server.bind(options.address, options.port, options.allowedHosts);
  std::cout << "pvrhost: serving the guide at " << urlOf(options.address, port) << " ("
            << (isLoopback(options.address)
                    ? "loopback only: other machines cannot reach it"
                    : "on " + options.address + ": other machines may reach it, under " +
                          HostNames(options.address, options.allowedHosts).describe())
            << "); stop with Ctrl-C" << std::endl;

  // While the page is being opened, the add-on is asked for what it shows first.
  std::thread prefetching([&server] { server.prefetch(); });
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    stopSignals.wait(options.exitAfterSeconds > 0
                         ? std::optional<long long>(options.exitAfterSeconds)
                         : std::nullopt,
                     &finished);
    // Until run() has returned: a stop that comes before listening starts would be lost.
    while (!finished) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  try {
    server.run();
  } catch (...) {
    finished = true;
    waiter.join();
    prefetching.join();
    throw;
  }
  finished = true;
  waiter.join();
  prefetching.join();
  std::cout << "pvrhost: stopped serving" << std::endl;
}

}  // namespace pvrhost
