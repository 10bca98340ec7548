// pvrhost serve's JSON API over the built add-on and the stand-in server with its sample data:
// what it answers, and the answers that bad requests get before anything reaches the add-on.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "HostedAddonFixture.h"
#include "PvrhostOutput.h"
#include "TestPaths.h"
#include "TimeText.h"
#include "WebServer.h"

namespace standin::test {
namespace {

class WebApi : public HostedAddonFixture {
 protected:
  void SetUp() override {
    startWith(ServerSampleDir());
    web = std::make_unique<pvrhost::WebServer>(*addon);
    port = web->bind("127.0.0.1", 0);
    serving = std::thread([this] { web->run(); });
    while (!web->running()) {
      std::this_thread::yield();
    }
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }
  void TearDown() override {
    web->stop();
    serving.join();
    web.reset();
    HostedAddonFixture::TearDown();
  }

  httplib::Result send(const std::string& method, const std::string& path,
                       const std::string& body = "", const std::string& type = "application/json") {
    if (method == "GET") {
      return client->Get(path);
    }
    if (method == "DELETE") {
      return client->Delete(path);
    }
    if (method == "PUT") {
      return client->Put(path, body, type);
    }
    return client->Post(path, body, type);
  }

  // The commands the stand-in server was sent: what reached it through the add-on.
  std::vector<std::string> commands() const {
    std::vector<std::string> found;
    for (const std::string& request : server->requests()) {
      if (request.rfind("/records/", 0) == 0) {
        found.push_back(request);
      }
    }
    return found;
  }

  std::string recordIdOf(const std::string& json, const std::string& title) {
    const size_t at = json.find("\"title\": \"" + title + "\"");
    const size_t id = json.rfind("\"recordId\": \"", at);
    if (at == std::string::npos || id == std::string::npos) {
      return "";
    }
    const size_t start = id + std::string("\"recordId\": \"").size();
    return json.substr(start, json.find('"', start) - start);
  }

  std::unique_ptr<pvrhost::WebServer> web;
  int port = 0;
  std::thread serving;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(WebApi, BadRequestsGetAJsonErrorAndReachNoCommand) {
  const std::string now = std::to_string(std::time(nullptr));
  const struct {
    const char* kind;
    const char* method;
    std::string path;
    std::string body;
    std::string type;
    int status;
    const char* error;
  } cases[] = {
      {"unknown channel", "POST", "/api/timers", "{\"channelUid\": 999, \"at\": " + now + "}",
       "application/json", 404, "no channel id:999"},
      {"unknown group", "GET", "/api/guide?group=Weather", "", "", 404, "no channel group"},
      {"unknown timer", "DELETE", "/api/timers/zzzz9999", "", "", 404, "no timer with record id"},
      {"unknown timer to cancel", "POST", "/api/timers/zzzz9999/cancel", "{}", "application/json",
       404, "no timer with record id"},
      {"time that is no number", "GET", "/api/guide?from=tonight", "", "", 400, "'from'"},
      {"negative time", "GET", "/api/guide?from=-3600", "", "", 400, "'from'"},
      {"time past any clock", "GET", "/api/guide?to=99999999999999999999", "", "", 400, "'to'"},
      {"window ending before it starts", "GET", "/api/guide?from=2000000&to=1000000", "", "", 400,
       "ends before it starts"},
      {"window of months", "GET", "/api/guide?from=0&to=9000000", "", "", 400, "longer than"},
      {"fractional time", "POST", "/api/timers", "{\"channelUid\": 101, \"at\": 1.5}",
       "application/json", 400, "'at'"},
      {"time as text", "POST", "/api/timers", "{\"channelUid\": 101, \"at\": \"9 pm\"}",
       "application/json", 400, "'at' must be a number"},
      {"body cut short", "POST", "/api/timers", "{\"channelUid\": 101, \"at\"", "application/json",
       400, "no JSON object"},
      {"body that is an array", "POST", "/api/timers", "[101, 1]", "application/json", 400,
       "no JSON object"},
      {"nested member", "POST", "/api/timers", "{\"channelUid\": {\"id\": 101}, \"at\": 1}",
       "application/json", 400, "nested"},
      {"member twice", "POST", "/api/timers", "{\"channelUid\": 101, \"channelUid\": 102}",
       "application/json", 400, "twice"},
      {"text after the object", "POST", "/api/timers", "{\"channelUid\": 101, \"at\": 1} x",
       "application/json", 400, "text follows"},
      {"missing member", "POST", "/api/timers", "{\"channelUid\": 101}", "application/json", 400,
       "lacks the member 'at'"},
      {"unknown member", "POST", "/api/timers", "{\"channelUid\": 101, \"at\": 1, \"force\": true}",
       "application/json", 400, "unknown member 'force'"},
      {"oversized body", "POST", "/api/timers",
       "{\"channelUid\": 101, \"at\": " + now + ", \"pad\": \"" + std::string(5000, 'x') + "\"}",
       "application/json", 413, "longer than 4096 bytes"},
      {"body of a form", "POST", "/api/timers", "channelUid=101&at=" + now,
       "application/x-www-form-urlencoded", 415, "application/json"},
      {"cancel posted by a form", "POST", "/api/timers/zzzz9999/cancel", "", "text/plain", 415,
       "application/json"},
      {"record id with a path in it", "DELETE", "/api/timers/..%2F..%2Fetc", "", "", 400,
       "no record id"},
      {"unknown query parameter", "GET", "/api/channels?all=1", "", "", 400, "'all'"},
      {"wrong method", "PUT", "/api/timers", "{}", "application/json", 405, "PUT"},
      {"path outside the API", "GET", "/api/settings", "", "", 404, "no API path"},
      {"file that is not the page's", "GET", "/etc/passwd", "", "", 404, "no page"},
      {"climbing out of the page", "GET", "/../../etc/passwd", "", "", 404, "no page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const httplib::Result result = send(c.method, c.path, c.body, c.type);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
    expectJsonError(ProgramRun{result->status, result->body, ""}, c.status, "");
    EXPECT_NE(result->body.find(c.error), std::string::npos) << result->body;
  }
  EXPECT_EQ(commands(), std::vector<std::string>());
}

TEST_F(WebApi, RequestsNamingAnotherHostAreRefused) {
  // A site whose name was rebound to 127.0.0.1 sends its own name; loopback names are served.
  const std::string now = std::to_string(std::time(nullptr) + 24 * 3600);
  const struct {
    std::string host;
    int status;
  } cases[] = {{"rebound.example:" + std::to_string(port), 403},
               {"rebound.example", 403},
               {"127.0.0.1.rebound.example", 403},
               {"localhost:" + std::to_string(port), 200},
               {"[::1]:" + std::to_string(port), 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const httplib::Headers headers = {{"Host", c.host}};
    const httplib::Result page = client->Get("/api/timers", headers);
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, c.status) << page->body;
    if (c.status == 403) {
      const httplib::Result added = client->Post(
          "/api/timers", headers, "{\"channelUid\": 101, \"at\": " + now + "}", "application/json");
      ASSERT_TRUE(added);
      EXPECT_EQ(added->status, 403);
      expectJsonError(ProgramRun{added->status, added->body, ""}, 403, "");
    }
  }
  EXPECT_EQ(commands(), std::vector<std::string>());
}

TEST_F(WebApi, RecordingFromTheApiGoesThroughTheAddonAndShowsInTheGuide) {
  // Tomorrow's programme at noon on channel 102, whatever the time the test runs at.
  const time_t tomorrow = std::time(nullptr) + 24 * 3600;
  const time_t noon = pvrhost::localTimeOfDay(tomorrow, 12, 0);
  const httplib::Result added =
      send("POST", "/api/timers", "{\"channelUid\": 102, \"at\": " + std::to_string(noon) + "}");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 201) << added->body;
  EXPECT_NE(added->body.find("(AddTimer answered 0 (no error))"), std::string::npos) << added->body;
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].rfind("/records/add?channel_id=102&", 0), 0u) << commands()[0];

  const std::string title = "Metro Live";
  ASSERT_NE(added->body.find("\"title\": \"" + title + "\""), std::string::npos) << added->body;
  const httplib::Result timers = send("GET", "/api/timers");
  ASSERT_TRUE(timers);
  const std::string recordId = recordIdOf(timers->body, title);
  ASSERT_FALSE(recordId.empty()) << timers->body;

  const httplib::Result guide =
      send("GET", "/api/guide?from=" + std::to_string(noon - 3600) +
                      "&to=" + std::to_string(noon + 3600) + "&group=News");
  ASSERT_TRUE(guide);
  ASSERT_EQ(guide->status, 200) << guide->body;
  const size_t programme = guide->body.find("\"title\": \"" + title + "\"");
  ASSERT_NE(programme, std::string::npos) << guide->body;
  const size_t timer = guide->body.find("\"timer\": {", programme);
  ASSERT_NE(timer, std::string::npos) << guide->body;
  EXPECT_EQ(guide->body.find("\"recordId\": \"" + recordId + "\"", timer),
            guide->body.find("\"recordId\"", timer));

  const httplib::Result deleted = send("DELETE", "/api/timers/" + recordId);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;
  EXPECT_NE(deleted->body.find("DeleteTimer answered 0 (no error)"), std::string::npos);
  EXPECT_EQ(commands().back(), "/records/del?id=" + recordId);
  EXPECT_EQ(recordIdOf(send("GET", "/api/timers")->body, title), "");
}

TEST_F(WebApi, CancellingARunningRecordingGoesThroughUpdateTimer) {
  const httplib::Result timers = send("GET", "/api/timers");
  ASSERT_TRUE(timers);
  const std::string recordId = recordIdOf(timers->body, "Parliament Live");  // recording now
  ASSERT_FALSE(recordId.empty()) << timers->body;
  const httplib::Result cancelled = send("POST", "/api/timers/" + recordId + "/cancel", "{}");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200) << cancelled->body;
  EXPECT_NE(cancelled->body.find("UpdateTimer answered 0 (no error)"), std::string::npos)
      << cancelled->body;
  EXPECT_EQ(commands(), std::vector<std::string>{"/records/stop?id=" + recordId});
}

TEST_F(WebApi, AnErrorOfTheAddonIsShownInItsWords) {
  // The guide of now comes first, so that the request gets as far as the timers.
  ASSERT_EQ(send("GET", "/api/guide")->status, 200);
  server->setErrorStatus(500);
  const httplib::Result added =
      send("POST", "/api/timers",
           "{\"channelUid\": 101, \"at\": " + std::to_string(std::time(nullptr)) + "}");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 502) << added->body;
  // The first entry to meet the server's failure names it (GetTimers, before AddTimer).
  EXPECT_NE(added->body.find(" answered " + pvrhost::pvrErrorText(PVR_ERROR_SERVER_ERROR)),
            std::string::npos)
      << added->body;
}

TEST_F(WebApi, ThePageAndItsFilesAreServedFromTheExecutable) {
  const struct {
    const char* path;
    const char* type;
    const char* content;
  } cases[] = {{"/", "text/html; charset=utf-8", "<script src=\"guide.js\""},
               {"/guide.css", "text/css; charset=utf-8", ".programme"},
               {"/guide.js", "text/javascript; charset=utf-8", "/api/guide"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const httplib::Result result = send("GET", c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
    EXPECT_NE(result->body.find(c.content), std::string::npos);
  }
}

}  // namespace
}  // namespace standin::test
