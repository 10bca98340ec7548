// pvrhost serve's JSON API over the built add-on and the stand-in server with its sample data:
// what it answers, and the answers that bad requests get before anything reaches the add-on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "HostedAddonFixture.h"
#include "LetterCaseSample.h"
#include "ProgramRun.h"
#include "PvrhostOutput.h"
#include "TestPaths.h"
#include "TimeText.h"
#include "TimeZone.h"
#include "WebServer.h"

namespace standin::test {
namespace {

class WebApi : public HostedAddonFixture {
 protected:
  void SetUp() override {
    startWith(ServerSampleDir());
    serveOn("127.0.0.1");
  }
  void TearDown() override {
    // The web server works on the add-on, so its thread is ended and the server destroyed before
    // the base fixture takes the add-on down.
    stopServing();
    HostedAddonFixture::TearDown();
  }

  // Serves the add-on on `address` (a free port) under the Host names `allowed` adds, with the
  // client asking there; serve reads the time from `clock`.
  void serveOn(
      const std::string& address, const std::vector<std::string>& allowed = {},
      std::function<time_t()> clock = [] { return std::time(nullptr); }) {
    stopServing();
    web = std::make_unique<pvrhost::WebServer>(*addon, std::move(clock));
    port = web->bind(address, 0, allowed);
    serving = std::thread([this] { web->run(); });
    while (!web->running()) {
      std::this_thread::yield();
    }
    client = std::make_unique<httplib::Client>(address, port);
  }
  void stopServing() {
    if (web) {
      web->stop();
      serving.join();
      web.reset();
    }
  }

  // A request as a browser sends it, naming `host` in its Host header when it is given.
  httplib::Result send(const std::string& method, const std::string& path,
                       const std::string& body = "", const std::string& type = "application/json",
                       const std::string& host = "") {
    httplib::Headers headers;
    // httplib fills in a Host header from the address it connects to when the request has none, so
    // leaving it out gives the server's own address and port.
    if (!host.empty()) {
      headers.emplace("Host", host);
    }
    // GET and DELETE go out without the body and its type. A method that is none of the three
    // named here is sent as a POST.
    if (method == "GET") {
      return client->Get(path, headers);
    }
    if (method == "DELETE") {
      return client->Delete(path, headers);
    }
    if (method == "PUT") {
      return client->Put(path, headers, body, type);
    }
    return client->Post(path, headers, body, type);
  }

  // A request of a table of cases, and the status it must be answered with.
  struct Asked {
    const char* kind;
    std::string method;
    std::string path;
    std::string host;  // empty: the server's own address
    std::string body;  // a JSON body, if any
    int status;
  };
  // Sends `asked` and expects its status; answers the answer, or nothing when none came.
  httplib::Result ask(const Asked& asked) {
    httplib::Result result =
        send(asked.method, asked.path, asked.body, "application/json", asked.host);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A result without an answer must therefore be tested again before its status is read.
    EXPECT_TRUE(result) << httplib::to_string(result.error());
    if (result) {
      EXPECT_EQ(result->status, asked.status) << result->body;
    }
    return result;
  }

  // The commands the stand-in server was sent: what reached it through the add-on.
  std::vector<std::string> commands() const {
    std::vector<std::string> found;
    for (const std::string& request : server->requests()) {
      // rfind from position 0 tests the start alone. "/records/add?channel_id=102&..." counts as a
      // command, while the add-on's fetches under xbmc.pvr/, such as the list of timers, do not.
      if (request.rfind("/records/", 0) == 0) {
        found.push_back(request);
      }
    }
    return found;
  }

  struct HostCase {
    std::string host;
    int status;
  };
  // Asks for the timers under each Host name, and to add one where it must be refused: the
  // refusal names `answersTo`, the names the server answers to, and reaches no command.
  void expectHostsServed(const std::vector<HostCase>& cases, const std::string& answersTo) {
    // The body for the refused POST is well formed, names a known channel and a time ahead, so
    // that a 403 is about the host and not about the body.
    const std::string tomorrow = std::to_string(std::time(nullptr) + 24 * 3600);
    for (const HostCase& c : cases) {
      SCOPED_TRACE(c.host);
      const httplib::Result timers = send("GET", "/api/timers", "", "", c.host);
      ASSERT_TRUE(timers) << httplib::to_string(timers.error());
      EXPECT_EQ(timers->status, c.status) << timers->body;
      // Only a refused host gets the POST as well. Under a served name it would add a timer, and
      // the check for no commands at the end would fail.
      if (c.status == 403) {
        const httplib::Result added =
            send("POST", "/api/timers", "{\"channelUid\": 101, \"at\": " + tomorrow + "}",
                 "application/json", c.host);
        ASSERT_TRUE(added);
        // The helper for program runs serves here too: the HTTP status takes the place of the exit
        // code and the body that of standard output.
        expectJsonError(ProgramRun{added->status, added->body, ""}, 403, "");
        const std::string message = nlohmann::json::parse(added->body)["error"]["message"];
        EXPECT_NE(message.find("answers to " + answersTo), std::string::npos) << message;
      }
    }
    EXPECT_EQ(commands(), std::vector<std::string>());
  }

  // Works on the JSON text, where a timer's recordId stands before its title: it finds the title
  // and goes back to the nearest recordId. From "recordId": "ab12", ... "title": "News" it gets
  // ab12 for News. A title that is missing makes rfind search from the end and find some other
  // timer's id, so both positions are tested.
  std::string recordIdOf(const std::string& json, const std::string& title) {
    const size_t at = json.find("\"title\": \"" + title + "\"");
    const size_t id = json.rfind("\"recordId\": \"", at);
    if (at == std::string::npos || id == std::string::npos) {
      return "";
    }
    // The id runs from just after its opening quote up to the next quote.
    const size_t start = id + std::string("\"recordId\": \"").size();
    return json.substr(start, json.find('"', start) - start);
  }

  std::unique_ptr<pvrhost::WebServer> web;
  // Changes each time serveOn is called, so a test that serves again must read it afterwards.
  int port = 0;
  // Joinable while web is set. stopServing joins it, since destroying a joinable std::thread ends
  // the program.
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
      {"unknown group", "GET", "/api/guide?group=Weather", "", "", 404,
       "No channel group is called \u201cWeather\u201d; the groups are News, Sport"},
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

TEST_F(WebApi, EveryRouteTheHelpListsIsAnsweredAndOtherMethodsAreNamedInAllow) {
  // "  POST   /api/timers/ID/cancel       cancel a running recording": its method and path, the
  // path without its query and with an id that no timer has.
  std::map<std::string, std::vector<std::string>> methodsOfPath;
  std::vector<std::string> paths;
  std::istringstream lines(pvrhost::apiHelp());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string method, path;
    words >> method >> path;
    path = path.substr(0, path.find_first_of("?["));
    if (const size_t id = path.find("/ID"); id != std::string::npos) {
      path.replace(id, 3, "/zzzz9999");
    }
    SCOPED_TRACE(method + " " + path);
    const httplib::Result answer = send(method, path, method == "POST" ? "{}" : "");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_NE(answer->status, 405) << answer->body;
    EXPECT_EQ(answer->body.find("no API path"), std::string::npos) << answer->body;
    if (methodsOfPath.count(path) == 0) {
      paths.push_back(path);
    }
    methodsOfPath[path].push_back(method);
  }
  EXPECT_GE(paths.size(), 2u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string allow;
    for (const std::string& method : methodsOfPath[path]) {
      allow += (allow.empty() ? "" : ", ") + method;
    }
    const httplib::Result refused = send("PUT", path, "{}");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 405) << refused->body;
    EXPECT_EQ(refused->get_header_value("Allow"), allow);
  }
}

TEST_F(WebApi, PathsOutsideTheApiThatNameNothingAnswerAPage) {
  // A browser shows the answer: a page, not a JSON document.
  for (const char* path : {"/etc/passwd", "/../../etc/passwd", "/guideXcss", "/nothing"}) {
    SCOPED_TRACE(path);
    const httplib::Result result = send("GET", path);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(result->body.rfind("<!DOCTYPE html>", 0), 0u) << result->body;
    EXPECT_NE(result->body.find("<a href=\"/\">"), std::string::npos) << result->body;
  }
  EXPECT_EQ(commands(), std::vector<std::string>());
}

// Host names are refused with and without a port. "127.0.0.1.rebound.example" starts like the
// loopback address but is a name of another site, so comparing the start of the host would not do.
TEST_F(WebApi, RequestsNamingAnotherHostAreRefused) {
  // A site whose name was rebound to 127.0.0.1 sends its own name; loopback names are served.
  expectHostsServed({{"rebound.example:" + std::to_string(port), 403},
                     {"rebound.example", 403},
                     {"127.0.0.1.rebound.example", 403},
                     {"localhost:" + std::to_string(port), 200},
                     {"[::1]:" + std::to_string(port), 200}},
                    "loopback names");
}

TEST(WebHostNames, OnlyTheNamesTheServerIsBoundUnderAreAccepted) {
  const struct {
    const char* bound;
    std::vector<std::string> allowed;
    const char* host;
    bool accepted;
  } cases[] = {
      {"127.0.0.1", {}, "localhost:8090", true},
      {"127.0.0.1", {}, "127.0.0.5", true},
      {"127.0.0.1", {}, "[::1]:8090", true},
      {"127.0.0.1", {}, "LOCALHOST", true},
      {"127.0.0.1", {}, "rebound.example", false},
      {"127.0.0.1", {}, "127.0.0.1.rebound.example", false},
      {"127.0.0.1", {}, "localhost:80x", false},
      {"127.0.0.1", {}, "", false},
      {"127.0.0.1", {"tv.home"}, "tv.home:8090", true},  // an alias of 127.0.0.1
      {"0.0.0.0", {"guide.lan"}, "localhost:8090", true},
      {"0.0.0.0", {"guide.lan"}, "Guide.LAN:8090", true},
      {"0.0.0.0", {"guide.lan"}, "192.168.1.20:8090", false},
      {"0.0.0.0", {"guide.lan"}, "rebound.example", false},
      {"0.0.0.0", {}, "0.0.0.0.rebound.example", false},
      {"::", {}, "[::1]:8090", true},
      {"192.168.1.20", {}, "192.168.1.20:8090", true},
      {"192.168.1.20", {}, "localhost:8090", false},
      {"192.168.1.20", {}, "127.0.0.1", false},
      {"192.168.1.20", {"guide.lan", "tv"}, "tv:8090", true},
      {"fd00::5", {}, "[fd00::5]:8090", true},
      {"fd00::5", {}, "[fd00::6]:8090", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bound) + " serving '" + c.host + "'");
    // HostNames is not told the port being served, so "localhost:8090" is judged by its name and
    // by whether the port is well formed.
    EXPECT_EQ(pvrhost::HostNames(c.bound, c.allowed).accept(c.host), c.accepted);
  }
  // Empty entries between, before and after the commas are dropped.
  EXPECT_EQ(pvrhost::hostNameList(",guide.lan,,tv,"),
            (std::vector<std::string>{"guide.lan", "tv"}));
}

TEST_F(WebApi, OnAnotherAddressOnlyThatAddressAndTheAllowedNamesAreServed) {
  // 127.0.0.2 is not the address that the name localhost or 127.0.0.1 reach.
  serveOn("127.0.0.2", {"guide.lan"});
  // Read after serveOn, which has taken a new port for the second server.
  const std::string at = ":" + std::to_string(port);
  expectHostsServed({{"127.0.0.2" + at, 200},
                     {"guide.lan" + at, 200},
                     {"GUIDE.lan", 200},
                     {"localhost" + at, 403},
                     {"127.0.0.1" + at, 403},
                     {"rebound.example" + at, 403},
                     {"guide.lan.rebound.example", 403}},
                    "127.0.0.2 and guide.lan");
}

TEST_F(WebApi, EveryAnswerForbidsFramingThePage) {
  // The cases cover the ways an answer comes about: a page, the API, and refusals for path, host,
  // method and size. 5000 spaces exceed the 4096 bytes allowed for a body.
  const Asked cases[] = {
      {"the page", "GET", "/", "", "", 200},
      {"the API", "GET", "/api/timers", "", "", 200},
      {"no such path", "GET", "/nowhere", "", "", 404},
      {"another host", "GET", "/", "rebound.example", "", 403},
      {"wrong method", "PUT", "/api/timers", "", "{}", 405},
      {"oversized body", "POST", "/api/timers", "", std::string(5000, ' '), 413},
  };
  for (const Asked& c : cases) {
    SCOPED_TRACE(c.kind);
    const httplib::Result result = ask(c);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY");
    // get_header_value reads one header of that name. The count makes sure there is no second
    // policy that the search below would miss.
    ASSERT_EQ(result->get_header_value_count("Content-Security-Policy"), 1u);
    const std::string policy = result->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
}

TEST_F(WebApi, SmallThingsOfTheRequestsAreReadAsMeant) {
  const time_t noon = pvrhost::localTimeOfDay(std::time(nullptr) + 24 * 3600, 12, 0);
  const std::string metro = "{\"channelUid\": 102, \"at\": ";
  const struct {
    Asked asked;
    const char* shows;
  } cases[] = {
      {{"a page with a query of its own", "GET", "/?from=1766592000&group=News", "", "", 200},
       "<script type=\"module\" src=\"main.js\""},
      {{"a refusal quotes the host once", "GET", "/api/timers", "evil.example", "", 403},
       "the host 'evil.example',"},
      {{"a whole number with an exponent", "POST", "/api/timers", "",
        metro + std::to_string(noon) + "e0}", 201},
       "\"Metro Live\""},
      {{"a small one, a time in 1970 with no programme", "POST", "/api/timers", "", metro + "1e3}",
        404},
       "no programme on 2 Metro 24"},
      {{"a number that is not whole", "POST", "/api/timers", "", metro + "1.5e0}", 400},
       "'at' must be a whole number"},
      {{"a negative number", "POST", "/api/timers", "", metro + "-1}", 400},
       "'at' must be a whole number"},
      {{"a number past any clock", "POST", "/api/timers", "", metro + "1e300}", 400},
       "'at' must be a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.kind);
    const httplib::Result result = ask(c.asked);
    ASSERT_TRUE(result);
    EXPECT_NE(result->body.find(c.shows), std::string::npos) << result->body;
    EXPECT_EQ(result->body.find("''"), std::string::npos) << result->body;
  }
}

// The programmes /api/guide answers for a window: "CHANNEL-UID TITLE" each, in the answer's order.
// With `from`, also the start of the window it answered.
std::vector<std::string> programmesOf(httplib::Client& client, const std::string& query,
                                      time_t* from = nullptr) {
  const httplib::Result guide = client.Get("/api/guide" + query);
  if (!guide || guide->status != 200) {
    ADD_FAILURE() << query << ": " << (guide ? guide->body : httplib::to_string(guide.error()));
    return {};
  }
  std::vector<std::string> programmes;
  const nlohmann::json document = nlohmann::json::parse(guide->body);
  if (from != nullptr) {
    *from = isoSeconds(document.at("from"));
  }
  for (const nlohmann::json& row : document["rows"]) {
    for (const nlohmann::json& programme : row["programmes"]) {
      programmes.push_back(std::to_string(row["channel"]["uniqueId"].get<int>()) + " " +
                           programme["title"].get<std::string>());
    }
  }
  return programmes;
}

TEST_F(WebApi, MovingTheWindowBackAndForthAlwaysShowsTheProgrammes) {
  // The window the page starts from, as pvrhost answered it: a half hour can begin between a
  // read of the clock here and pvrhost's own.
  time_t start = 0;
  const std::vector<std::string> current = programmesOf(*client, "", &start);
  ASSERT_FALSE(current.empty());
  // As the page moves: Hour seven times and then Now; Day and then back a day.
  const auto window = [](time_t from) {
    return "?from=" + std::to_string(from) + "&to=" + std::to_string(from + 3 * 3600);
  };
  for (int hours = 1; hours <= 7; ++hours) {
    SCOPED_TRACE(std::to_string(hours) + " hours on");
    EXPECT_FALSE(programmesOf(*client, window(start + hours * 3600)).empty());
  }
  // Back to now: the current window (which may have moved on by half an hour meanwhile).
  EXPECT_FALSE(programmesOf(*client, "").empty());
  const std::vector<std::string> tomorrow = programmesOf(*client, window(start + 24 * 3600));
  EXPECT_FALSE(tomorrow.empty());
  EXPECT_EQ(programmesOf(*client, window(start)), current);
  EXPECT_EQ(programmesOf(*client, window(start + 24 * 3600)), tomorrow);
  // An earlier window than any asked so far.
  EXPECT_FALSE(programmesOf(*client, window(start - 6 * 3600)).empty());
}

// The requests the stand-in server was sent whose path starts with `path`.
size_t requestsFor(const StandInServer& server, const std::string& path) {
  const std::vector<std::string> requests = server.requests();
  return static_cast<size_t>(
      std::count_if(requests.begin(), requests.end(),
                    [&path](const std::string& request) { return request.rfind(path, 0) == 0; }));
}

// A loopback port that nothing listens on, free when it is answered.
int unusedPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

TEST_F(WebApi, ServeFindsAServerThatStartsAfterIt) {
  // pvrhost serve starts while nothing answers on the server's port.
  stopServing();
  HostedAddonFixture::TearDown();
  const int serverPort = unusedPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + "/";
  const std::string userDir = (scratch.path() / "late-userdata").string();
  writeSettings(userDir, {{"ServerURL", url}});
  addon = std::make_unique<pvrhost::HostedAddon>(
      pvrhost::HostOptions{HostDir(), AddonLibraryPath(), userDir, "", false});
  ASSERT_EQ(addon->create(), 0);
  std::atomic<time_t> clock{std::time(nullptr)};
  web = std::make_unique<pvrhost::WebServer>(*addon, [&clock] { return clock.load(); });
  port = web->bind("127.0.0.1", 0);
  serving = std::thread([this] { web->run(); });
  while (!web->running()) {
    std::this_thread::yield();
  }
  client = std::make_unique<httplib::Client>("127.0.0.1", port);
  const auto status = [this](const std::string& method) {
    const httplib::Result answer =
        method == "GET" ? send("GET", "/api/status") : send("POST", "/api/retry", "{}");
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    return answer ? nlohmann::json::parse(answer->body).at("addon") : nlohmann::json();
  };

  const nlohmann::json down = status("GET");
  EXPECT_EQ(down.at("ready"), false);
  EXPECT_EQ(down.at("message"),
            "The server did not answer when the add-on asked for its channels, so there are none.");
  EXPECT_EQ(down.at("detail").get<std::string>().rfind(
                "the playlist request " + url + "xbmc.pvr/playlist failed: cannot fetch ", 0),
            0u);
  EXPECT_EQ(down.at("lastAttempt").get<std::string>().size(), 25u);
  const httplib::Result failed = send("GET", "/api/guide");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 502);

  // The server starts. Within ten seconds of the last try the add-on is not created again...
  const std::filesystem::path data = scratch.path() / "late-data";
  StandInServer::copySample(ServerSampleDir(), data);
  server = std::make_unique<StandInServer>(data, "127.0.0.1", serverPort);
  server->start();
  clock += 9;
  EXPECT_EQ(send("GET", "/api/guide")->status, 502);
  EXPECT_EQ(server->requests(), std::vector<std::string>());
  // ...and on the next request after them it is, and the guide is there.
  clock += 1;
  const httplib::Result found = send("GET", "/api/guide");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200) << found->body;
  EXPECT_FALSE(nlohmann::json::parse(found->body).at("rows").empty());
  const nlohmann::json up = status("GET");
  EXPECT_EQ(up.at("ready"), true);
  EXPECT_FALSE(up.contains("message"));

  // The user need not wait: Try again creates it at once, and a ready add-on is left as it is.
  server->stop();
  addon->recreate();
  EXPECT_EQ(status("GET").at("ready"), false);
  server.reset();
  server = std::make_unique<StandInServer>(data, "127.0.0.1", serverPort);
  server->start();
  EXPECT_EQ(status("POST").at("ready"), true);
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/playlist"), 1u);
  EXPECT_EQ(status("POST").at("ready"), true);
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/playlist"), 1u);
}

TEST_F(WebApi, TheGuideSaysWhereItsProgrammesBeginAndEnd) {
  const time_t now = std::time(nullptr);
  // A week from two days back holds all the programmes pvrhost holds: a day back to a week on.
  const time_t from = now - 26 * 3600;
  const httplib::Result week = send("GET", "/api/guide?from=" + std::to_string(from) +
                                               "&to=" + std::to_string(from + 7 * 24 * 3600));
  ASSERT_TRUE(week && week->status == 200);
  const nlohmann::json document = nlohmann::json::parse(week->body);
  std::string first, last;
  for (const nlohmann::json& row : document["rows"]) {
    for (const nlohmann::json& programme : row["programmes"]) {
      const std::string start = programme["start"], end = programme["end"];
      first = first.empty() || start < first ? start : first;
      last = last.empty() || end > last ? end : last;
    }
  }
  ASSERT_FALSE(first.empty());
  // The same span whatever window is asked for: the page bounds its day picker by it.
  for (const std::string& query : {std::string(""), "?from=" + std::to_string(now + 86400)}) {
    SCOPED_TRACE(query);
    const httplib::Result guide = send("GET", "/api/guide" + query);
    ASSERT_TRUE(guide && guide->status == 200);
    const nlohmann::json span = nlohmann::json::parse(guide->body).at("span");
    // ISO times of one offset compare as texts; the stand-in's guide crosses no change of it
    // but at its change days, when the test compares the earliest and latest the same way.
    EXPECT_EQ(span.at("from"), first) << guide->body.substr(0, 300);
    EXPECT_EQ(span.at("to"), last) << guide->body.substr(0, 300);
    const nlohmann::json tonight = nlohmann::json::parse(guide->body).at("tonight");
    EXPECT_EQ(tonight.at("from"), pvrhost::isoDateTime(pvrhost::localTimeOfDay(now, 18, 0)));
    EXPECT_EQ(tonight.at("to"), pvrhost::isoDateTime(pvrhost::localTimeOfDay(now, 24, 0)));
  }
  // The search too: a week ahead, in a group or on every channel.
  const httplib::Result found = send("GET", "/api/search?text=OCEAN&group=news");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200) << found->body;
  const nlohmann::json search = nlohmann::json::parse(found->body);
  EXPECT_EQ(search.at("group"), "News");
  EXPECT_FALSE(search.at("results").empty());
  EXPECT_EQ(search.at("results").at(0).at("programme").at("title"), "The Deep Ocean");
  EXPECT_EQ(send("GET", "/api/search?text=x&group=Weather")->status, 404);
  EXPECT_EQ(send("GET", "/api/search")->status, 400);
  // A group is named in any letter case and answered with its own name.
  const httplib::Result sport = send("GET", "/api/guide?group=sPORT");
  ASSERT_TRUE(sport);
  EXPECT_EQ(sport->status, 200) << sport->body;
  EXPECT_EQ(nlohmann::json::parse(sport->body).at("group"), "Sport");
}

TEST_F(WebApi, TheGuideNamesTheZoneOfItsTimesWithEachOffsetItTakes) {
  // Berlin's clocks go forward at 02:00 on 2027-03-28, an hour into summer time.
  const testing_support::TimeZone berlin("Europe/Berlin");
  const long evening = testing_support::LocalTime(2027, 3, 27, 20, 0);
  const struct {
    long at;
    long seconds;
    const char* name;
  } cases[] = {{evening, 3600, "CET"},
               {testing_support::LocalTime(2027, 3, 28, 1, 59, 59), 3600, "CET"},
               {testing_support::LocalTime(2027, 3, 28, 3, 0), 7200, "CEST"},
               {evening + 2 * 86400, 7200, "CEST"}};
  const httplib::Result guide = send("GET", "/api/guide?from=" + std::to_string(evening) +
                                                "&to=" + std::to_string(evening + 2 * 86400));
  ASSERT_TRUE(guide && guide->status == 200) << (guide ? guide->body : "");
  const nlohmann::json zone = nlohmann::json::parse(guide->body).at("zone");
  const time_t now = std::time(nullptr);
  char name[16];
  std::strftime(name, sizeof name, "%Z", std::localtime(&now));
  EXPECT_EQ(zone.at("name"), name);
  // "2027-03-28T03:00:00+02:00" as seconds since the epoch.
  const auto secondsOf = [](const std::string& text) {
    std::tm fields{};
    char sign = '+';
    int hours = 0, minutes = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &fields.tm_year, &fields.tm_mon,
                &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &sign, &hours,
                &minutes);
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return static_cast<long>(timegm(&fields)) -
           (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // The offset taken at `at` is the last one that starts at or before it.
    const nlohmann::json* taken = nullptr;
    for (const nlohmann::json& offset : zone.at("offsets")) {
      if (secondsOf(offset.at("from")) <= c.at) {
        taken = &offset;
      }
    }
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->at("seconds"), c.seconds);
    EXPECT_EQ(taken->at("name"), c.name);
  }
}

TEST_F(WebApi, MovingInTimeAndAskingAtOnceShareTheAddonsAnswers) {
  // The client library sets up what its requests share on its first request, here, before the
  // threads; the status asks the add-on for nothing.
  ASSERT_EQ(send("GET", "/api/status")->status, 200);
  // Requests at once that need the same answer share one request to the server.
  std::vector<std::thread> askers;
  std::vector<int> statuses(3);
  for (int& status : statuses) {
    askers.emplace_back([this, &status] {
      httplib::Client own("127.0.0.1", port);
      const httplib::Result timers = own.Get("/api/timers");
      status = timers ? timers->status : 0;
    });
  }
  for (std::thread& asker : askers) {
    asker.join();
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/records"), 1u);
  // Asked for afresh, on the user's demand, the list comes from the server again.
  EXPECT_EQ(send("GET", "/api/timers")->status, 200);
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/records"), 1u);
  EXPECT_EQ(send("GET", "/api/timers?fresh=1")->status, 200);
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/records"), 2u);
  EXPECT_EQ(send("GET", "/api/recordings?fresh=1")->status, 200);
  EXPECT_EQ(requestsFor(*server, "/xbmc.pvr/records"), 3u);
  EXPECT_EQ(send("GET", "/api/timers?fresh=yes")->status, 400);
  // Moving in time asks the server for nothing more once the guide is held.
  ASSERT_EQ(send("GET", "/api/guide")->status, 200);
  server->clearRequests();
  for (int hours = 1; hours <= 24; hours += 6) {
    const std::string from = std::to_string(std::time(nullptr) + hours * 3600);
    ASSERT_EQ(send("GET", "/api/guide?from=" + from)->status, 200);
  }
  EXPECT_EQ(server->requests(), std::vector<std::string>());
  // A change asks again: the new timer shows at once.
  const std::string tomorrow = std::to_string(std::time(nullptr) + 24 * 3600);
  ASSERT_EQ(send("POST", "/api/timers", "{\"channelUid\": 101, \"at\": " + tomorrow + "}")->status,
            201);
  const httplib::Result after = send("GET", "/api/timers");
  ASSERT_TRUE(after && after->status == 200);
  EXPECT_EQ(nlohmann::json::parse(after->body).at("timers").size(),
            nlohmann::json::parse(send("GET", "/api/guide")->body).at("timers").size());
  EXPECT_GE(requestsFor(*server, "/xbmc.pvr/records"), 1u);
}

// The record ids of the timers of a guide answer.
std::vector<std::string> timerIdsOf(const httplib::Result& guide) {
  std::vector<std::string> ids;
  if (guide && guide->status == 200) {
    const nlohmann::json grid = nlohmann::json::parse(guide->body);
    for (const nlohmann::json& timer : grid.at("timers")) {
      ids.push_back(timer.at("recordId").get<std::string>());
    }
  }
  return ids;
}

TEST_F(WebApi, AGuideDueForRenewalIsAnsweredAtOnceAndRenewedApart) {
  // The add-on's host and serve read one clock, moved on here.
  stopServing();
  HostedAddonFixture::TearDown();
  std::atomic<time_t> clock{std::time(nullptr)};
  startWith(ServerSampleDir(), [&clock] { return clock.load(); });
  serveOn("127.0.0.1", {}, [&clock] { return clock.load(); });
  struct Case {
    const char* due;
    time_t later;
    const char* asked;  // what the renewal asks the server for
  } cases[] = {{"the timers a minute old", 61, "/xbmc.pvr/records"},
               {"the guide's window an hour on", 3600, "/xbmc.pvr/epg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due);
    const std::vector<std::string> before = timerIdsOf(send("GET", "/api/guide?fresh=1"));
    ASSERT_FALSE(before.empty());
    // Another client deletes a timer, and the server then answers slowly.
    httplib::Client other("127.0.0.1", server->port());
    ASSERT_TRUE(other.Get("/records/del?id=" + before.front()));
    server->setResponseDelay(std::chrono::milliseconds(1500));
    server->clearRequests();
    clock += c.later;

    // Answered from what is held, while the renewal waits for the server.
    EXPECT_EQ(timerIdsOf(send("GET", "/api/guide")), before);
    const time_t from = clock.load() + 3600;
    EXPECT_EQ(timerIdsOf(send("GET", "/api/guide?from=" + std::to_string(from))), before);
    // The renewal brings the server's list; until it has, the held one is answered.
    std::vector<std::string> renewed = before;
    for (int asked = 0; renewed == before && asked < 1000; ++asked) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      renewed = timerIdsOf(send("GET", "/api/guide"));
    }
    EXPECT_EQ(renewed, std::vector<std::string>(before.begin() + 1, before.end()));
    EXPECT_GE(requestsFor(*server, c.asked), 1u);
    server->setResponseDelay(std::chrono::milliseconds(0));
  }
}

TEST_F(WebApi, AFailedRecordListLeavesTheGuideAnsweredWithoutItsTimerMarks) {
  server->setErrorStatus(500);
  server->setFaultPath("/xbmc.pvr/records");
  const httplib::Result guide = send("GET", "/api/guide");
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->status, 200) << guide->body;
  const nlohmann::json grid = nlohmann::json::parse(guide->body);
  ASSERT_FALSE(grid.at("rows").empty()) << guide->body;
  EXPECT_FALSE(grid.at("rows").front().at("programmes").empty()) << guide->body;
  EXPECT_EQ(grid.at("timersError")
                .at("message")
                .get<std::string>()
                .rfind("Could not load the timers: ", 0),
            0u)
      << guide->body;
  // The timers asked for alone still fail, as they do.
  const httplib::Result timers = send("GET", "/api/timers");
  ASSERT_TRUE(timers);
  EXPECT_EQ(timers->status, 502) << timers->body;
  server->clearFaults();
  const httplib::Result whole = send("GET", "/api/guide?fresh=1");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(nlohmann::json::parse(whole->body).at("timersError").is_null()) << whole->body;
}

TEST_F(WebApi, TimersChangedElsewhereAreFoundOnTheServersList) {
  const time_t noon = pvrhost::localTimeOfDay(std::time(nullptr) + 24 * 3600, 12, 0);
  ASSERT_EQ(send("GET", "/api/timers")->status, 200);  // the list is kept from here on
  // Another client records a programme meanwhile.
  const ProgramRun elsewhere =
      runProgram(PvrhostExecutable(),
                 {"--user-dir", (scratch.path() / "other-user").string(), "--server",
                  server->baseUrl(), "record", "id:102", pvrhost::localDateTime(noon)},
                 scratch.path());
  ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  const std::string title = "Metro Live";
  const std::string recordId = wordAfter(elsewhere.out, ": record id ");
  ASSERT_FALSE(recordId.empty()) << elsewhere.out;
  // Deleted elsewhere too, while this list still holds it from a request between.
  ASSERT_EQ(recordIdOf(send("GET", "/api/timers?fresh=1")->body, title), recordId);
  httplib::Client other("127.0.0.1", server->port());
  ASSERT_TRUE(other.Get("/records/del?id=" + recordId));
  server->clearRequests();
  const httplib::Result deleted = send("DELETE", "/api/timers/" + recordId);
  ASSERT_TRUE(deleted);
  // Not there, as the server's list shows: 404, in the user's words.
  EXPECT_EQ(deleted->status, 404) << deleted->body;
  const nlohmann::json answer = nlohmann::json::parse(deleted->body).at("error");
  EXPECT_EQ(answer.at("message").get<std::string>().rfind("Already gone", 0), 0u) << deleted->body;
  // The list was asked afresh, and no longer shows the timer.
  EXPECT_GE(requestsFor(*server, "/xbmc.pvr/records"), 1u);
  EXPECT_EQ(recordIdOf(send("GET", "/api/timers")->body, title), "");

  // A timer made elsewhere after the list was kept is deleted from the server's list.
  const ProgramRun again = runProgram(PvrhostExecutable(),
                                      {"--user-dir", (scratch.path() / "other-user").string(),
                                       "record", "id:102", pvrhost::localDateTime(noon)},
                                      scratch.path());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string newId = wordAfter(again.out, ": record id ");
  const httplib::Result removed = send("DELETE", "/api/timers/" + newId);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200) << removed->body;
  EXPECT_EQ(nlohmann::json::parse(removed->body).at("alreadyGone"), false) << removed->body;
}

// A client that sends a request's header one line at a time, a line every half second, for
// `lines` lines, and then goes away without finishing it.
void sendSlowly(int port, int lines) {
  // A plain socket, because an httplib client sends the whole header at once.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string start = "GET /api/timers HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
    // The blank line that ends a header is never sent, so the request stays unfinished. Twelve
    // lines hold the connection for about six seconds.
    for (int line = 0; line < lines; ++line) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // The server may have closed the connection by now. MSG_NOSIGNAL makes send fail in that
      // case instead of raising SIGPIPE, which would end the test program.
      const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
      ::send(socket, header.data(), header.size(), MSG_NOSIGNAL);
    }
  }
  ::close(socket);
}

TEST_F(WebApi, SlowClientsLeaveWorkersForOthers) {
  constexpr int slowClients = 40;
  std::vector<std::thread> slow;
  for (int i = 0; i < slowClients; ++i) {
    slow.emplace_back(sendSlowly, port, 12);
  }
  // The slow clients send for about six seconds. The person asks after one and waits at most three
  // for a connection and for data, so a server that first finished with the slow ones would answer
  // too late.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // While they all still send, a request of a person is answered within its client's timeouts.
  httplib::Client person("127.0.0.1", port);
  person.set_connection_timeout(std::chrono::seconds(3));
  person.set_read_timeout(std::chrono::seconds(3));
  const httplib::Result timers = person.Get("/api/timers");
  EXPECT_TRUE(timers) << httplib::to_string(timers.error());
  if (timers) {
    EXPECT_EQ(timers->status, 200);
  }
  // The threads must be joined on every way out of the test. That is why the checks above are
  // EXPECT: a failing ASSERT would return and destroy joinable threads.
  for (std::thread& client : slow) {
    client.join();
  }
}

TEST_F(WebApi, APortInUseIsRefusedNotShared) {
  pvrhost::WebServer second(*addon);
  // Caught by hand rather than with EXPECT_THROW, since the message is compared too.
  try {
    second.bind("127.0.0.1", port);
    ADD_FAILURE() << "a second server was bound to port " << port << " in use";
  } catch (const pvrhost::CommandError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot listen on http://127.0.0.1:" +
                                             std::to_string(port) + "/: port already in use");
  }
  // pvrhost serve says so in one line and fails.
  const ProgramRun run =
      runProgram(PvrhostExecutable(),
                 {"--user-dir", (scratch.path() / "serve-user").string(), "--server",
                  server->baseUrl(), "serve", "--port", std::to_string(port), "--exit-after", "3"},
                 scratch.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "pvrhost: cannot listen on http://127.0.0.1:" + std::to_string(port) +
                         "/: port already in use\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(WebApi, RecordingFromTheApiGoesThroughTheAddonAndShowsInTheGuide) {
  // Tomorrow's programme at noon on channel 102, whatever the time the test runs at.
  const time_t tomorrow = std::time(nullptr) + 24 * 3600;
  const time_t noon = pvrhost::localTimeOfDay(tomorrow, 12, 0);
  const httplib::Result added =
      send("POST", "/api/timers", "{\"channelUid\": 102, \"at\": " + std::to_string(noon) + "}");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 201) << added->body;
  EXPECT_NE(added->body.find("AddTimer answered 0 (no error)"), std::string::npos) << added->body;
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
  // The whole list is compared: cancelling sends one stop and no separate delete.
  EXPECT_EQ(commands(), std::vector<std::string>{"/records/stop?id=" + recordId});
}

TEST_F(WebApi, RecordIdsMatchExactlyBeforeLetterCaseIsSetAside) {
  const std::filesystem::path sample = scratch.path() / "case-sample";
  writeLetterCaseSample(sample);
  // Deleting abc, which records now, stops its recording.
  const struct {
    std::string method;
    std::string path;
    int status;
    std::vector<std::string> sent;   // the commands that reached the server
    std::vector<std::string> after;  // the record ids listed afterwards
  } cases[] = {{"DELETE", "/api/timers/abc", 200, {"/records/stop?id=abc"}, {"ABC", "Zed1"}},
               {"DELETE", "/api/timers/ABC", 200, {"/records/del?id=ABC"}, {"abc", "Zed1"}},
               {"POST", "/api/timers/abc/cancel", 200, {"/records/stop?id=abc"}, {"ABC", "Zed1"}},
               {"DELETE", "/api/timers/zed1", 200, {"/records/del?id=Zed1"}, {"abc", "ABC"}},
               {"DELETE", "/api/timers/abd", 404, {}, {"abc", "ABC", "Zed1"}}};
  // Lists the ids in the order the API answers them, which the cases compare as well.
  const auto listedIds = [this] {
    std::vector<std::string> ids;
    const httplib::Result timers = send("GET", "/api/timers");
    EXPECT_TRUE(timers && timers->status == 200);
    if (timers) {
      const nlohmann::json listed = nlohmann::json::parse(timers->body);
      for (const auto& timer : listed.at("timers")) {
        ids.push_back(timer.at("recordId").get<std::string>());
      }
    }
    return ids;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    stopServing();
    TearDown();
    startWith(sample);
    serveOn("127.0.0.1");
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"abc", "ABC", "Zed1"}));
    const httplib::Result changed = send(c.method, c.path, c.method == "POST" ? "{}" : "");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, c.status) << changed->body;
    // The log belongs to the server started for this case. For zed1 the command carries Zed1, the
    // id as the server spells it.
    EXPECT_EQ(commands(), c.sent);
    EXPECT_EQ(listedIds(), c.after);
  }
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
  // The user's words lead; the entry that met the server's failure and its answer follow.
  const nlohmann::json error = nlohmann::json::parse(added->body).at("error");
  // The programme on now, whichever it is.
  const std::string message = error.at("message");
  EXPECT_EQ(message.rfind("Could not record \u201c", 0), 0u) << message;
  const std::string end = "\u201d: the server answered with an error.";
  EXPECT_EQ(message.size() > end.size() ? message.substr(message.size() - end.size()) : "", end)
      << message;
  EXPECT_EQ(error.at("detail").get<std::string>().rfind("AddTimer answered -", 0), 0u)
      << added->body;
  EXPECT_NE(error.at("detail").get<std::string>().find(": HTTP status 500"), std::string::npos)
      << added->body;
}

TEST_F(WebApi, ARefusedCommandCarriesTheServersReason) {
  // News One's programme on now and the next one, from the guide of the next twelve hours: the
  // one before the programme on now has ended, whatever the hour, and the next one's start names
  // it in both of its timers.
  const time_t now = std::time(nullptr);
  const httplib::Result guide = send(
      "GET", "/api/guide?from=" + std::to_string(now) + "&to=" + std::to_string(now + 12 * 3600));
  ASSERT_TRUE(guide && guide->status == 200);
  const nlohmann::json document = nlohmann::json::parse(guide->body);
  std::vector<time_t> starts;
  for (const nlohmann::json& row : document.at("rows")) {
    for (const nlohmann::json& programme : row.at("programmes")) {
      if (row.at("channel").at("uniqueId") == 101) {
        starts.push_back(isoSeconds(programme.at("start")));
      }
    }
  }
  ASSERT_GE(starts.size(), 2u) << guide->body;
  const time_t onNow = starts[0];
  const time_t next = starts[1];
  const std::string news = "{\"channelUid\": 101, \"at\": ";
  ASSERT_EQ(send("POST", "/api/timers", news + std::to_string(next) + "}")->status, 201);
  const struct {
    const char* kind;
    time_t at;
    std::string reply;  // the start of the server's words
  } cases[] = {{"already there", next, "ERROR: the same timer is on the list"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const httplib::Result refused = send("POST", "/api/timers", news + std::to_string(c.at) + "}");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 502) << refused->body;
    const nlohmann::json error = nlohmann::json::parse(refused->body).at("error");
    EXPECT_EQ(error.at("message").get<std::string>().rfind("The server refused to record", 0), 0u)
        << refused->body;
    EXPECT_EQ(error.at("detail").get<std::string>().rfind("AddTimer answered -1", 0), 0u)
        << refused->body;
    EXPECT_EQ(error.value("serverReply", "").rfind(c.reply, 0), 0u) << refused->body;
  }
  // A programme that has ended is refused before the server is asked.
  server->clearRequests();
  const httplib::Result ended = send("POST", "/api/timers", news + std::to_string(onNow - 1) + "}");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 409) << ended->body;
  EXPECT_NE(nlohmann::json::parse(ended->body)["error"]["message"].get<std::string>().find(
                "only a programme that has not ended can be recorded"),
            std::string::npos)
      << ended->body;
  EXPECT_EQ(commands(), std::vector<std::string>());
}

TEST_F(WebApi, ThePageAndItsFilesAreServedFromTheExecutable) {
  const struct {
    const char* path;
    const char* type;
    const char* content;
  } cases[] = {{"/", "text/html; charset=utf-8", "<script type=\"module\" src=\"main.js\""},
               {"/guide.css", "text/css; charset=utf-8", ".programme"},
               {"/main.js", "text/javascript; charset=utf-8", "from './state.js'"},
               {"/api.js", "text/javascript; charset=utf-8", "/api/guide"}};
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
