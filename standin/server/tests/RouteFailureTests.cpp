// The handler both stand-ins give a route that throws (standin/common/RouteFailures.h): the
// server's answer is told what failed, an exception of any type included.

#include <gtest/gtest.h>

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "HttpDefences.h"
#include "RouteFailures.h"

namespace standin::test {
namespace {

TEST(RouteFailures, TheAnswerIsToldWhatTheRouteThrew) {
  httplib::Server http;
  answerRouteFailures(http, [](const httplib::Request& request, httplib::Response& response,
                               const std::string& what) {
    response.status = 500;
    response.set_content(request.path + ": " + what, "text/plain");
  });
  http.Get("/standard", [](const httplib::Request&, httplib::Response&) {
    throw std::runtime_error("the data directory is gone");
  });
  http.Get("/other", [](const httplib::Request&, httplib::Response&) { throw 42; });
  const int port = bindUnshared(http, "127.0.0.1", 0);
  // Bound and listening already: the requests below wait in the backlog until it accepts.
  // Bound and listening already: the requests below wait in the backlog until it accepts.
  std::thread listener([&http] { http.listen_after_bind(); });

  httplib::Client client("127.0.0.1", port);
  const struct {
    const char* path;
    std::string body;
  } cases[] = {{"/standard", "/standard: the data directory is gone"},
               {"/other", "/other: an unknown exception"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const httplib::Result reply = client.Get(c.path);
    ASSERT_TRUE(reply) << to_string(reply.error());
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, c.body);
  }
  http.stop();
  listener.join();
}

}  // namespace
}  // namespace standin::test
