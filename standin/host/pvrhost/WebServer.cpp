#include "WebServer.h"

#include <arpa/inet.h>

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Commands.h"
#include "Grid.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TimeText.h"
#include "WebAssets.h"

namespace pvrhost {

namespace {

// A request answered with a 4xx status and {"error": message}, before the add-on is asked.
struct RequestError {
  int status;
  std::string message;
};

// Times the API accepts: whole seconds that time_t holds with a week to spare, up to year 9999.
const long long latestTime =
    std::min<long long>(253402300799LL, static_cast<long long>(std::numeric_limits<time_t>::max()) -
                                            static_cast<long long>(longestGridWindow));

// A text from the request, cut short and quoted for an error message.
std::string shownText(const std::string& text) {
  constexpr size_t longest = 80;
  return "'" + (text.size() > longest ? text.substr(0, longest) + "..." : text) + "'";
}

bool isDecimal(const std::string& text, size_t longest) {
  return !text.empty() && text.size() <= longest &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number from 0 to `highest`, or a RequestError naming `what`.
long long wholeNumber(const std::string& text, long long highest, const std::string& what) {
  if (!isDecimal(text, 19) || std::stoull(text) > static_cast<unsigned long long>(highest)) {
    throw RequestError{400, what + " must be a whole number from 0 to " + std::to_string(highest) +
                                ", not " + shownText(text)};
  }
  return std::stoll(text);
}

time_t timeValue(const std::string& text, const std::string& what) {
  return static_cast<time_t>(wholeNumber(text, latestTime, what + " (seconds since 1970)"));
}

// ---- request bodies ---------------------------------------------------------------------------

// A member of a request body: the API's bodies are flat objects of plain values.
struct BodyValue {
  enum class Kind { String, Number, Boolean, Null } kind;
  std::string text;  // a string's content, a number or literal as written
};

// Reads a JSON object of strings, numbers, booleans and nulls; anything else is a RequestError
// saying where the body went wrong.
class BodyReader {
 public:
  explicit BodyReader(const std::string& body) : body_(body) {}

  std::map<std::string, BodyValue> object() {
    std::map<std::string, BodyValue> members;
    skipSpace();
    expect('{');
    skipSpace();
    if (peek() == '}') {
      ++at_;
    } else {
      for (;;) {
        skipSpace();
        expect('"');
        std::string name = stringRest();
        skipSpace();
        expect(':');
        skipSpace();
        BodyValue value = plainValue();
        if (!members.emplace(name, std::move(value)).second) {
          fail("the member " + shownText(name) + " comes twice");
        }
        skipSpace();
        if (peek() == ',') {
          ++at_;
          continue;
        }
        expect('}');
        break;
      }
    }
    skipSpace();
    if (at_ != body_.size()) {
      fail("text follows the object");
    }
    return members;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw RequestError{400, "the request body is no JSON object of plain values: " + what +
                                " (at byte " + std::to_string(at_) + ")"};
  }
  char peek() const { return at_ < body_.size() ? body_[at_] : '\0'; }
  void skipSpace() {
    while (at_ < body_.size() && std::strchr(" \t\r\n", body_[at_]) != nullptr) {
      ++at_;
    }
  }
  void expect(char wanted) {
    if (at_ >= body_.size() || body_[at_] != wanted) {
      fail(std::string("'") + wanted + "' expected");
    }
    ++at_;
  }

  BodyValue plainValue() {
    const char first = peek();
    if (first == '"') {
      ++at_;
      return {BodyValue::Kind::String, stringRest()};
    }
    if (first == '{' || first == '[') {
      fail("nested objects and arrays are not taken");
    }
    if (first == '-' || (first >= '0' && first <= '9')) {
      return {BodyValue::Kind::Number, number()};
    }
    for (const char* literal : {"true", "false", "null"}) {
      if (body_.compare(at_, std::strlen(literal), literal) == 0) {
        at_ += std::strlen(literal);
        return {literal[0] == 'n' ? BodyValue::Kind::Null : BodyValue::Kind::Boolean, literal};
      }
    }
    fail("a value expected");
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  std::string number() {
    const size_t start = at_;
    const auto digits = [this] {
      const size_t from = at_;
      while (peek() >= '0' && peek() <= '9') {
        ++at_;
      }
      return at_ - from;
    };
    if (peek() == '-') {
      ++at_;
    }
    const size_t whole = digits();
    if (whole == 0 || (whole > 1 && body_[at_ - whole] == '0')) {
      fail("a malformed number");
    }
    if (peek() == '.') {
      ++at_;
      if (digits() == 0) {
        fail("a malformed number");
      }
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') {
        ++at_;
      }
      if (digits() == 0) {
        fail("a malformed number");
      }
    }
    return body_.substr(start, at_ - start);
  }

  unsigned int hexQuad() {
    if (at_ + 4 > body_.size()) {
      fail("a short \\u escape");
    }
    unsigned int value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = body_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        fail("a malformed \\u escape");
      }
      value = value * 16 + static_cast<unsigned int>(digit);
    }
    return value;
  }

  static void appendUtf8(std::string& out, unsigned int c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }

  // The rest of a string whose opening quote has been read.
  std::string stringRest() {
    std::string text;
    for (;;) {
      if (at_ >= body_.size()) {
        fail("an unterminated string");
      }
      const char c = body_[at_++];
      if (c == '"') {
        return text;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("a control character in a string");
      }
      if (c != '\\') {
        text += c;
        continue;
      }
      const char escaped = peek();
      ++at_;
      const char* const simple = "\"\\/bfnrt";
      const char* const meant = "\"\\/\b\f\n\r\t";
      if (const char* found = escaped != '\0' ? std::strchr(simple, escaped) : nullptr) {
        text += meant[found - simple];
      } else if (escaped == 'u') {
        unsigned int code = hexQuad();
        if (code >= 0xd800 && code < 0xdc00 && body_.compare(at_, 2, "\\u") == 0) {
          at_ += 2;
          const unsigned int low = hexQuad();
          if (low < 0xdc00 || low >= 0xe000) {
            fail("a broken surrogate pair");
          }
          code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        } else if (code >= 0xd800 && code < 0xe000) {
          fail("a lone surrogate");
        }
        appendUtf8(text, code);
      } else {
        fail("an unknown escape");
      }
    }
  }

  const std::string& body_;
  size_t at_ = 0;
};

void allowParameters(const httplib::Request& request, const std::set<std::string>& allowed) {
  for (const auto& parameter : request.params) {
    if (allowed.count(parameter.first) == 0) {
      throw RequestError{400, "unknown query parameter " + shownText(parameter.first)};
    }
    if (request.params.count(parameter.first) > 1) {
      throw RequestError{400, "the query parameter " + shownText(parameter.first) + " comes twice"};
    }
  }
}

// The members of a POST body; `allowed` are the names it may have, `required` those it must.
std::map<std::string, BodyValue> postBody(const httplib::Request& request,
                                          const std::set<std::string>& allowed,
                                          const std::set<std::string>& required) {
  // A JSON type keeps other web pages from posting here: browsers ask first for such requests.
  const std::string type = request.get_header_value("Content-Type");
  if (type.rfind("application/json", 0) != 0) {
    throw RequestError{415, "the request body must be application/json, not " +
                                shownText(type.empty() ? "(none)" : type)};
  }
  // A form's fields would have become query parameters; a JSON body leaves them to the URL.
  allowParameters(request, {});
  std::map<std::string, BodyValue> members = BodyReader(request.body).object();
  for (const auto& member : members) {
    if (allowed.count(member.first) == 0) {
      throw RequestError{400, "the request body has an unknown member " + shownText(member.first)};
    }
  }
  for (const std::string& name : required) {
    if (members.count(name) == 0) {
      throw RequestError{400, "the request body lacks the member " + shownText(name)};
    }
  }
  return members;
}

long long numberMember(const std::map<std::string, BodyValue>& members, const std::string& name,
                       long long highest) {
  const BodyValue& value = members.at(name);
  if (value.kind != BodyValue::Kind::Number) {
    throw RequestError{400, "'" + name + "' must be a number"};
  }
  return wholeNumber(value.text, highest, "'" + name + "'");
}

// ---- queries and paths ------------------------------------------------------------------------

std::optional<std::string> parameter(const httplib::Request& request, const std::string& name) {
  return request.has_param(name) ? std::optional<std::string>(request.get_param_value(name))
                                 : std::nullopt;
}

// The window of /api/guide: from and to, either of them alone for three hours, or neither for
// the grid's own window.
GuideWindow guideWindowOf(const httplib::Request& request, time_t now) {
  constexpr int defaultHours = 3;
  const std::optional<std::string> from = parameter(request, "from");
  const std::optional<std::string> to = parameter(request, "to");
  if (!from && !to) {
    return gridWindow(std::nullopt, defaultHours, now);
  }
  GuideWindow window{};
  window.from = from ? timeValue(*from, "'from'") : 0;
  window.to = to ? timeValue(*to, "'to'") : window.from + defaultHours * 3600;
  if (!from) {
    window.from = std::max<time_t>(0, window.to - defaultHours * 3600);
  }
  if (window.to <= window.from) {
    throw RequestError{400, "the window ends before it starts ('to' must be after 'from')"};
  }
  if (window.to - window.from > longestGridWindow) {
    throw RequestError{
        400, "the window is longer than " + std::to_string(longestGridWindow / 86400) + " days"};
  }
  return window;
}

// Record ids as the add-on hands them over: letters, digits, '-' and '_'.
std::string recordIdOf(const std::string& text) {
  const bool plain =
      !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      });
  if (!plain) {
    throw RequestError{400, "no record id: " + shownText(text)};
  }
  return text;
}

bool isLoopback(const std::string& address) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, address.c_str(), &ipv4) == 1) {
    return (ntohl(ipv4.s_addr) >> 24) == 127;
  }
  return address == "::1" || address == "localhost";
}

// True when the Host header `host` names this machine by a loopback name, with or without a port.
// A page of another site that a rebound name points at 127.0.0.1 sends its own name instead.
bool isLoopbackHost(const std::string& host) {
  if (host.rfind("[::1]", 0) == 0) {
    return host.size() == 5 || host[5] == ':';
  }
  return isLoopback(host.substr(0, host.find(':')));
}

std::string urlOf(const std::string& address, int port) {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

void answerDocument(httplib::Response& response, int status, const Json& document) {
  response.status = status;
  response.set_content(document.dump(), "application/json; charset=utf-8");
}

// Answers `json` as pvrhost --json prints a document: with "schema" first.
void answerJson(httplib::Response& response, int status, Json json) {
  answerDocument(response, status,
                 Json::object().set("schema", jsonSchema).setAll(std::move(json)));
}

// Answers the error object of pvrhost --json, with the HTTP status as its code.
void answerError(httplib::Response& response, int status, const std::string& message) {
  answerDocument(response, status, errorJson(message, status));
}

// What a section of the subcommands hands the page: its JSON, with its text as "message".
Json withMessage(const Section& section) {
  Json json = section.json;
  return json.set("message", section.text);
}

}  // namespace

// ---- the routes -------------------------------------------------------------------------------

struct WebServer::Routes {
  Routes(HostedAddon& hosted, std::function<time_t()> clockFunction)
      : addon(hosted), clock(std::move(clockFunction)) {}

  HostedAddon& addon;
  const std::function<time_t()> clock;
  httplib::Server server;
  std::mutex addonMutex;     // the add-on answers one request at a time, as the media center asks
  bool loopbackOnly = true;  // bound to a loopback address: only loopback names are served

  void serve(const std::string& method, const httplib::Request& request,
             httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    try {
      const std::string host = request.get_header_value("Host");
      if (loopbackOnly && !isLoopbackHost(host)) {
        throw RequestError{403, "the request names the host '" + shownText(host) +
                                    "', not this machine's loopback address"};
      }
      if (request.path.rfind("/api/", 0) == 0) {
        serveApi(method, request, response);
      } else {
        serveFile(method, request, response);
      }
    } catch (const RequestError& error) {
      answerError(response, error.status, error.message);
    } catch (const CommandError& error) {
      // The add-on answered an error: the request was sound, the add-on's answer was not.
      answerError(response, 502, error.what());
    }
  }

  void serveFile(const std::string& method, const httplib::Request& request,
                 httplib::Response& response) {
    const WebAsset* asset = findWebAsset(request.path == "/" ? "/index.html" : request.path);
    if (asset == nullptr) {
      throw RequestError{404, "no page " + shownText(request.path) + " here (the guide is at /)"};
    }
    if (method != "GET") {
      response.set_header("Allow", "GET");
      throw RequestError{405, method + " is not taken for " + shownText(request.path)};
    }
    allowParameters(request, {});
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' http: https: data:");
    response.set_content(std::string(asset->content), std::string(asset->contentType).c_str());
  }

  void serveApi(const std::string& method, const httplib::Request& request,
                httplib::Response& response) {
    const std::string path = request.path;
    const std::string timersPrefix = "/api/timers/";
    const auto only = [&](const std::string& allowed) {
      if (method != allowed) {
        response.set_header("Allow", allowed);
        throw RequestError{405, method + " is not taken for " + shownText(path)};
      }
    };
    if (path == "/api/channels" || path == "/api/recordings") {
      only("GET");
      allowParameters(request, {});
      answerJson(response, 200, withAddon([&] {
                   return path == "/api/channels" ? lineUpSection(loadLineUp(addon)).json
                                                  : recordingsSection(addon).json;
                 }));
    } else if (path == "/api/guide") {
      only("GET");
      allowParameters(request, {"from", "to", "group"});
      const time_t now = clock();
      const GuideWindow window = guideWindowOf(request, now);
      const std::string group = parameter(request, "group").value_or("");
      answerJson(response, 200, withAddon([&] {
                   const LineUp lineUp = loadLineUp(addon);
                   try {
                     channelsOfGroup(lineUp, group);
                   } catch (const CommandError& error) {
                     throw RequestError{404, error.what()};
                   }
                   return guideGridJson(loadGuideGrid(addon, lineUp, window, group, now), lineUp);
                 }));
    } else if (path == "/api/timers") {
      if (method == "GET") {
        allowParameters(request, {});
        answerJson(response, 200, withAddon([&] {
                     const LineUp lineUp = loadLineUp(addon);
                     return timersSection(addon.timers(), lineUp, "timers", "Timers").json;
                   }));
        return;
      }
      only("POST");
      answerJson(response, 201, schedule(request));
    } else if (path.rfind(timersPrefix, 0) == 0) {
      std::string rest = path.substr(timersPrefix.size());
      const std::string cancelSuffix = "/cancel";
      const bool cancel =
          rest.size() > cancelSuffix.size() &&
          rest.compare(rest.size() - cancelSuffix.size(), std::string::npos, cancelSuffix) == 0;
      if (cancel) {
        rest.resize(rest.size() - cancelSuffix.size());
      }
      const std::string recordId = recordIdOf(rest);
      only(cancel ? "POST" : "DELETE");
      if (cancel) {
        postBody(request, {}, {});
      }
      allowParameters(request, {});
      answerJson(response, 200, changeTimer(recordId, cancel));
    } else {
      throw RequestError{404, "no API path " + shownText(path)};
    }
  }

  // Runs `ask` on the add-on alone; its error lines reach standard error as pvrhost shows them.
  template <typename Ask>
  Json withAddon(const Ask& ask) {
    std::lock_guard<std::mutex> lock(addonMutex);
    const auto report = [this] {
      for (const std::string& error : addon.takeNewErrors()) {
        std::cerr << "pvrhost: " << error << "\n";
      }
      addon.forgetAnswers();
    };
    try {
      Json json = ask();
      report();
      return json;
    } catch (...) {
      report();
      throw;
    }
  }

  Json schedule(const httplib::Request& request) {
    const std::map<std::string, BodyValue> body =
        postBody(request, {"channelUid", "at"}, {"channelUid", "at"});
    const auto channelUid = static_cast<unsigned int>(
        numberMember(body, "channelUid", std::numeric_limits<unsigned int>::max()));
    const auto at = static_cast<time_t>(numberMember(body, "at", latestTime));
    return withAddon([&] {
      const LineUp lineUp = loadLineUp(addon);
      const PVR_CHANNEL* channel = channelByUid(lineUp, channelUid);
      if (channel == nullptr) {
        throw RequestError{
            404, "no channel id:" + std::to_string(channelUid) + " in the add-on's line-up"};
      }
      const std::vector<standin::EpgTag> found =
          programmesIn(addon.guide(*channel, at, at + 1), at, at + 1);
      if (found.empty()) {
        throw RequestError{
            404, "no programme on " + channelLabel(*channel) + " at " + localDateTime(at)};
      }
      PVR_TIMER made{};
      return withMessage(scheduleSection(addon, lineUp, *channel, found.front(), made));
    });
  }

  Json changeTimer(const std::string& recordId, bool cancel) {
    return withAddon([&] {
      const LineUp lineUp = loadLineUp(addon);
      const std::vector<PVR_TIMER> timers = addon.timers();
      const PVR_TIMER* timer = nullptr;
      try {
        timer = &timerWithRecordId(timers, recordId);
      } catch (const CommandError& error) {
        throw RequestError{404, error.what()};
      }
      return withMessage(timerChangeSection(addon, lineUp, *timer,
                                            cancel ? "Cancelling a recording" : "Deleting a timer",
                                            cancel, false));
    });
  }
};

WebServer::WebServer(HostedAddon& addon, std::function<time_t()> clock)
    : routes_(std::make_unique<Routes>(addon, std::move(clock))) {
  httplib::Server& server = routes_->server;
  server.set_payload_max_length(largestRequestBody);
  server.set_keep_alive_timeout(1);  // so that stop() does not wait long for idle browsers
  const std::pair<const char*, httplib::Server& (httplib::Server::*)(const std::string&,
                                                                     httplib::Server::Handler)>
      methods[] = {{"GET", &httplib::Server::Get},       {"POST", &httplib::Server::Post},
                   {"PUT", &httplib::Server::Put},       {"PATCH", &httplib::Server::Patch},
                   {"DELETE", &httplib::Server::Delete}, {"OPTIONS", &httplib::Server::Options}};
  for (const auto& [method, add] : methods) {
    const std::string name = method;
    (server.*add)(".*", [this, name](const httplib::Request& request, httplib::Response& response) {
      routes_->serve(name, request, response);
    });
  }
  // Answers cpp-httplib gives itself (a body over the limit, a request it cannot read) in the
  // API's form too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      answerError(
          response, response.status,
          response.status == 413
              ? "the request body is longer than " + std::to_string(largestRequestBody) + " bytes"
              : "the request cannot be read (HTTP status " + std::to_string(response.status) + ")");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown failure";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        answerError(response, 500, "pvrhost failed: " + what);
      });
}

WebServer::~WebServer() {
  stop();
}

int WebServer::bind(const std::string& address, int port) {
  httplib::Server& server = routes_->server;
  routes_->loopbackOnly = isLoopback(address);
  errno = 0;
  const int bound = port == 0 ? server.bind_to_any_port(address)
                              : (server.bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    throw CommandError("cannot listen on " + urlOf(address, port) +
                       (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  return bound;
}

void WebServer::run() {
  if (!routes_->server.listen_after_bind()) {
    throw CommandError("the web server stopped listening");
  }
}

void WebServer::stop() {
  if (routes_->server.is_running()) {
    routes_->server.stop();
  }
}

bool WebServer::running() const {
  return routes_->server.is_running();
}

void runServe(HostedAddon& addon, const ServeOptions& options) {
  // SIGINT and SIGTERM go to one thread that waits for them, not to the server's threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  WebServer server(addon);
  const int port = server.bind(options.address, options.port);
  std::cout << "pvrhost: serving the guide at " << urlOf(options.address, port) << " ("
            << (isLoopback(options.address)
                    ? "loopback only: other machines cannot reach it"
                    : "on " + options.address + ": other machines may reach it")
            << "); stop with Ctrl-C" << std::endl;

  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(options.exitAfterSeconds);
    const timespec slice{0, 100 * 1000 * 1000};
    while (!finished) {
      if (sigtimedwait(&stopSignals, nullptr, &slice) > 0 ||
          (options.exitAfterSeconds > 0 && Clock::now() >= deadline)) {
        break;
      }
    }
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
    throw;
  }
  finished = true;
  waiter.join();
  std::cout << "pvrhost: stopped serving" << std::endl;
}

}  // namespace pvrhost
