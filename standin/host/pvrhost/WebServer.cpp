#include "WebServer.h"

#include <arpa/inet.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ChannelSections.h"
#include "Grid.h"
#include "HttpDefences.h"
#include "LineUp.h"
#include "RouteFailures.h"
#include "RecordJson.h"
#include "StopSignals.h"
#include "TerminalText.h"
#include "TimeText.h"
#include "TimerSections.h"
#include "WebAssets.h"
#include "XmlEscape.h"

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

[[noreturn]] void notWhole(const std::string& what, long long highest, const std::string& text) {
  throw RequestError{400, what + " must be a whole number from 0 to " + std::to_string(highest) +
                              ", not " + shownText(text)};
}

// A whole number from 0 to `highest` written in decimal digits, or a RequestError naming `what`.
long long wholeNumber(const std::string& text, long long highest, const std::string& what) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > static_cast<unsigned long long>(highest)) {
    notWhole(what, highest, text);
  }
  return std::stoll(text);
}

time_t timeValue(const std::string& text, const std::string& what) {
  return static_cast<time_t>(wholeNumber(text, latestTime, what + " (seconds since 1970)"));
}

// ---- request bodies ---------------------------------------------------------------------------

using Body = nlohmann::json;

[[noreturn]] void badBody(const std::string& what) {
  throw RequestError{400, "the request body is no JSON object of plain values: " + what};
}

// The reason a parse error of the JSON library gives, without its position; text after the
// value is named as such.
std::string parseProblem(const Body::parse_error& error) {
  const std::string what = error.what();
  if (what.find("expected end of input") != std::string::npos) {
    return "text follows the object";
  }
  const size_t column = what.find("column ");
  const size_t reason = column == std::string::npos ? column : what.find(": ", column);
  return reason == std::string::npos ? what : what.substr(reason + 2);
}

// Reads a JSON object of strings, numbers, booleans and nulls in which each name comes once.
Body plainObject(const std::string& text) {
  std::set<std::string> names;
  Body body;
  try {
    // The library keeps the last of two members of one name; a body that has two is refused.
    body = Body::parse(text, [&names](int depth, Body::parse_event_t event, Body& parsed) {
      if (event == Body::parse_event_t::key && depth == 1 &&
          !names.insert(parsed.get<std::string>()).second) {
        badBody("the member " + shownText(parsed.get<std::string>()) + " comes twice");
      }
      return true;
    });
  } catch (const Body::parse_error& error) {
    badBody(parseProblem(error) + " (at byte " + std::to_string(error.byte) + ")");
  }
  if (!body.is_object()) {
    badBody("it is " + std::string(body.type_name()) + ", not an object");
  }
  for (const auto& member : body.items()) {
    if (member.value().is_structured()) {
      badBody("nested objects and arrays are not taken (" + shownText(member.key()) + ")");
    }
  }
  return body;
}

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
Body postBody(const httplib::Request& request, const std::set<std::string>& allowed,
              const std::set<std::string>& required) {
  // A JSON type keeps other web pages from posting here: browsers ask first for such requests.
  const std::string type = request.get_header_value("Content-Type");
  if (type.rfind("application/json", 0) != 0) {
    throw RequestError{415, "the request body must be application/json, not " +
                                shownText(type.empty() ? "(none)" : type)};
  }
  // A form's fields would have become query parameters; a JSON body leaves them to the URL.
  allowParameters(request, {});
  Body body = plainObject(request.body);
  for (const auto& member : body.items()) {
    if (allowed.count(member.key()) == 0) {
      throw RequestError{400, "the request body has an unknown member " + shownText(member.key())};
    }
  }
  for (const std::string& name : required) {
    if (!body.contains(name)) {
      throw RequestError{400, "the request body lacks the member " + shownText(name)};
    }
  }
  return body;
}

// A member that must hold a whole number from 0 to `highest`; 1e3 is one as much as 1000 is.
long long numberMember(const Body& body, const std::string& name, long long highest) {
  const Body& value = body.at(name);
  const std::string what = "'" + name + "'";
  if (!value.is_number()) {
    throw RequestError{400, what + " must be a number"};
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<unsigned long long>();
    if (number > static_cast<unsigned long long>(highest)) {
      notWhole(what, highest, value.dump());
    }
    return static_cast<long long>(number);
  }
  const double number = value.get<double>();
  if (!(number >= 0 && number <= static_cast<double>(highest) && std::floor(number) == number)) {
    notWhole(what, highest, value.dump());
  }
  return static_cast<long long>(number);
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

// Whether a list is asked for with ?fresh=1, afresh from the server rather than as it is kept;
// the only parameter the lists take.
bool freshAsked(const httplib::Request& request) {
  allowParameters(request, {"fresh"});
  const std::optional<std::string> fresh = parameter(request, "fresh");
  if (fresh && *fresh != "1") {
    throw RequestError{400, "'fresh' takes 1, not " + shownText(*fresh)};
  }
  return fresh.has_value();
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

// The name or address of a Host header without its port and an IPv6 address's brackets, in
// lower case; empty when the header is malformed.
std::string hostName(const std::string& host) {
  std::string name = host;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) {
      return "";
    }
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (!port.empty() &&
      (port[0] != ':' || port.find_first_not_of("0123456789", 1) != std::string::npos)) {
    return "";
  }
  return lowerCase(name);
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

// Answers the error object of pvrhost --json, with the HTTP status as its code, and the detail
// and the server's reply to a refused command when there are.
void answerError(httplib::Response& response, int status, const std::string& message,
                 const std::string& serverReply = "", const std::string& detail = "") {
  answerDocument(response, status, errorJson(message, status, serverReply, detail));
}

// A page of its own for a path that names nothing, as a browser shows it.
void answerMissingPage(httplib::Response& response, const std::string& path) {
  response.status = 404;
  response.set_content(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Not found</title>"
      "</head><body><h1>Not found</h1><p>There is no page " +
          standin::escapeXml(path.size() > 80 ? path.substr(0, 80) + "..." : path) +
          " here.</p><p><a href=\"/\">The guide</a></p></body></html>\n",
      "text/html; charset=utf-8");
}

// What a section of the subcommands hands the page: its JSON, with its text as "message".
// pvrhost's time zone: the offset from UTC and the zone's name at `time`.
std::pair<long, std::string> zoneAt(time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return {local.tm_gmtoff, local.tm_zone != nullptr ? local.tm_zone : ""};
}

// {"name", "offsets": [{"from", "seconds", "name"}]}: the zone pvrhost, the add-on and the server
// read local times in, with each offset it takes from a week before the earlier of `from` and
// `now` to a week after the later of `to` and `now`, so that a page draws their times in it.
Json zoneJson(time_t from, time_t to, time_t now) {
  constexpr time_t week = 7 * 24 * 3600;
  constexpr time_t step = 15 * 60;  // zones change their offset on a quarter hour
  const time_t first = std::min(from, now) - week;
  const time_t last = std::max(to, now) + week;
  Json offsets = Json::array();
  auto taken = zoneAt(first);
  const auto add = [&](time_t at) {
    offsets.push(Json::object()
                     .set("from", timeJson(at))
                     .set("seconds", taken.first)
                     .set("name", taken.second));
  };
  add(first);
  for (time_t at = first + step; at <= last; at += step) {
    if (zoneAt(at) == taken) {
      continue;
    }
    // The change is within the last step: its second is found by halving.
    time_t before = at - step;
    time_t after = at;
    while (after - before > 1) {
      const time_t middle = before + (after - before) / 2;
      (zoneAt(middle) == taken ? before : after) = middle;
    }
    taken = zoneAt(after);
    add(after);
  }
  return Json::object().set("name", zoneAt(now).second).set("offsets", offsets);
}

Json withMessage(const Section& section) {
  Json json = section.json;
  return json.set("message", section.text);
}

// The methods a route can be asked with, and how the library registers a handler for each; any
// other method is answered by the library itself.
using Registration = httplib::Server& (httplib::Server::*)(const std::string&,
                                                           httplib::Server::Handler);
const std::pair<const char*, Registration> routeMethods[] = {
    {"GET", &httplib::Server::Get},       {"POST", &httplib::Server::Post},
    {"PUT", &httplib::Server::Put},       {"PATCH", &httplib::Server::Patch},
    {"DELETE", &httplib::Server::Delete}, {"OPTIONS", &httplib::Server::Options}};

}  // namespace

HostNames::HostNames(const std::string& boundAddress, const std::vector<std::string>& allowed) {
  const std::string bound = hostName(
      boundAddress.find(':') != std::string::npos ? "[" + boundAddress + "]" : boundAddress);
  const bool everyAddress = bound == "0.0.0.0" || bound == "::";
  loopback_ = everyAddress || bound == "127.0.0.1" || bound == "::1" || bound == "localhost";
  if (!loopback_) {
    names_.push_back(bound);
  }
  for (const std::string& name : allowed) {
    names_.push_back(hostName(name));
  }
}

bool HostNames::accept(const std::string& host) const {
  const std::string name = hostName(host);
  if (name.empty()) {
    return false;
  }
  return (loopback_ && isLoopback(name)) ||
         std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::vector<std::string> hostNameList(const std::string& names) {
  std::vector<std::string> list;
  size_t begin = 0;
  while (begin <= names.size()) {
    const size_t end = std::min(names.find(',', begin), names.size());
    if (end > begin) {
      list.push_back(names.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return list;
}

std::string HostNames::describe() const {
  std::vector<std::string> parts;
  if (loopback_) {
    parts.push_back("loopback names (localhost, 127.0.0.1, [::1])");
  }
  parts.insert(parts.end(), names_.begin(), names_.end());
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

// ---- the routes -------------------------------------------------------------------------------

struct WebServer::Routes {
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  Routes(HostedAddon& hosted, std::function<time_t()> clockFunction)
      : addon(hosted), clock(std::move(clockFunction)), lastCreation(clock()) {}

  // How long serve waits before it creates an add-on again that found no server.
  static constexpr time_t recreationPause = 10;

  HostedAddon& addon;
  const std::function<time_t()> clock;
  time_t lastCreation;  // by `clock`, guarded by addonMutex
  httplib::Server server;
  std::mutex addonMutex;  // the add-on answers one request at a time, as the media center asks
  HostNames hostNames{"127.0.0.1", {}};

  // Registers `path` (a pattern of the library) with a handler for each method it takes; the
  // other methods are answered 405 naming those it takes.
  void route(const std::string& path, const std::vector<std::pair<std::string, Handler>>& taken) {
    std::string allow;
    for (const auto& entry : taken) {
      allow += (allow.empty() ? "" : ", ") + entry.first;
    }
    for (const auto& [method, add] : routeMethods) {
      const auto found =
          std::find_if(taken.begin(), taken.end(),
                       [&method = method](const auto& entry) { return entry.first == method; });
      const Handler handler =
          found != taken.end()
              ? found->second
              : [name = std::string(method), allow](const httplib::Request& request,
                                                    httplib::Response& response) {
                  response.set_header("Allow", allow);
                  throw RequestError{405, name + " is not taken for " + shownText(request.path)};
                };
      (server.*add)(path, [handler](const httplib::Request& request, httplib::Response& response) {
        answerFailures(response, [&] { handler(request, response); });
      });
    }
  }

  template <typename Serve>
  static void answerFailures(httplib::Response& response, const Serve& serve) {
    try {
      serve();
    } catch (const RequestError& error) {
      answerError(response, error.status, error.message);
    } catch (const CommandError& error) {
      // The add-on answered an error: the request was sound, the add-on's answer was not.
      answerError(response, 502, error.what(), error.serverReply, error.detail);
    }
  }

  // The routes, by what they serve: the page, the add-on's readiness, what it lists, the timers.
  void addRoutes() {
    addPageRoutes();
    addAddonRoutes();
    addListRoutes();
    addTimerRoutes();
  }

  void addPageRoutes() {
    const Handler page = [](const httplib::Request& request, httplib::Response& response) {
      // The page keeps its position in its query, which is the page's and not the server's.
      const WebAsset* asset = findWebAsset(request.path == "/" ? "/index.html" : request.path);
      response.headers.erase("Content-Security-Policy");
      response.set_header("Content-Security-Policy",
                          "default-src 'self'; img-src 'self' http: https: data:; "
                          "frame-ancestors 'none'");
      response.set_content(std::string(asset->content), std::string(asset->contentType).c_str());
    };
    route("/", {{"GET", page}});
    for (const WebAsset& asset : webAssets()) {
      // A route is a regular expression: the dot of a file name stands for itself alone.
      std::string path;
      for (const char c : asset.path) {
        path += c == '.' ? std::string("\\.") : std::string(1, c);
      }
      route(path, {{"GET", page}});
    }
  }

  void addAddonRoutes() {
    route("/api/status",
          {{"GET", [this](const httplib::Request& request, httplib::Response& response) {
              allowParameters(request, {});
              answerJson(response, 200, addonStatus(false));
            }}});
    route("/api/retry",
          {{"POST", [this](const httplib::Request& request, httplib::Response& response) {
              postBody(request, {}, {});
              answerJson(response, 200, addonStatus(true));
            }}});
  }

  void addListRoutes() {
    route("/api/channels",
          {{"GET", [this](const httplib::Request& request, httplib::Response& response) {
              allowParameters(request, {});
              answerJson(response, 200,
                         withAddon([&] { return lineUpSection(loadLineUp(addon)).json; }));
            }}});
    route("/api/search",
          {{"GET", [this](const httplib::Request& request, httplib::Response& response) {
              search(request, response);
            }}});
    route("/api/recordings",
          {{"GET", [this](const httplib::Request& request, httplib::Response& response) {
              const bool fresh = freshAsked(request);
              answerJson(response, 200, withAddon([&] {
                           forgetRecordsWhenFresh(fresh);
                           return recordingsSection(addon).json;
                         }));
            }}});
    route("/api/guide",
          {{"GET", [this](const httplib::Request& request, httplib::Response& response) {
              guide(request, response);
            }}});
  }

  void addTimerRoutes() {
    route("/api/timers",
          {{"GET",
            [this](const httplib::Request& request, httplib::Response& response) {
              const bool fresh = freshAsked(request);
              answerJson(response, 200, withAddon([&] {
                           forgetRecordsWhenFresh(fresh);
                           const LineUp lineUp = loadLineUp(addon);
                           return timersSection(addon.timers(), lineUp, "timers", "Timers").json;
                         }));
            }},
           {"POST", [this](const httplib::Request& request, httplib::Response& response) {
              answerJson(response, 201, schedule(request));
            }}});
    // Before the timer's own path, which would take "ID/cancel" for an id.
    route(R"(/api/timers/(.+)/cancel)",
          {{"POST", [this](const httplib::Request& request, httplib::Response& response) {
              const std::string recordId = recordIdOf(request.matches[1]);
              postBody(request, {}, {});
              answerJson(response, 200, changeTimer(recordId, true));
            }}});
    route(R"(/api/timers/(.+))",
          {{"DELETE", [this](const httplib::Request& request, httplib::Response& response) {
              const std::string recordId = recordIdOf(request.matches[1]);
              allowParameters(request, {});
              answerJson(response, 200, changeTimer(recordId, false));
            }}});
  }

  // With ?fresh=1 the timers and recordings are asked of the server again, not taken as kept.
  // Called with the add-on's lock held.
  void forgetRecordsWhenFresh(bool fresh) {
    if (fresh) {
      addon.forgetRecordsAndTimers();
    }
  }

  void search(const httplib::Request& request, httplib::Response& response) {
    allowParameters(request, {"text", "group"});
    const std::string text = parameter(request, "text").value_or("");
    if (text.empty()) {
      throw RequestError{400, "the query parameter 'text' names what to search for"};
    }
    const std::string group = parameter(request, "group").value_or("");
    answerJson(
        response, 200, withAddon([&] {
          const LineUp lineUp = loadLineUp(addon);
          const std::vector<PVR_CHANNEL> channels = channelsOfKnownGroup(lineUp, group);
          return searchSection(addon, channels, text, groupNamed(lineUp, group), clock()).json;
        }));
  }

  void guide(const httplib::Request& request, httplib::Response& response) {
    allowParameters(request, {"from", "to", "group"});
    const time_t now = clock();
    const GuideWindow window = guideWindowOf(request, now);
    const std::string group = parameter(request, "group").value_or("");
    answerJson(response, 200, withAddon([&] {
                 const LineUp lineUp = loadLineUp(addon);
                 channelsOfKnownGroup(lineUp, group);
                 return guideGridJson(loadGuideGrid(addon, lineUp, window, group, now), lineUp)
                     .set("zone", zoneJson(window.from, window.to, now));
               }));
  }

  // Creates the add-on again when it found no server at its creation: at once when `now`, else
  // when the last creation is `recreationPause` seconds past. The add-on loads its line-up only
  // when it is created, so a server that starts after pvrhost serve is found this way.
  void recreateWhenNotReady(bool now) {
    const time_t time = clock();
    if (addon.ready() || (!now && time - lastCreation < recreationPause)) {
      return;
    }
    lastCreation = time;
    addon.recreate();
  }

  // {"addon": {"ready": ..., "lastAttempt": ..., "message": ..., "detail": ...}}; with `retry`
  // the add-on is created again first when it is not ready.
  Json addonStatus(bool retry) {
    std::lock_guard<std::mutex> lock(addonMutex);
    recreateWhenNotReady(retry);
    reportErrors();
    Json status = Json::object()
                      .set("ready", addon.ready())
                      .set("lastAttempt", timeJson(addon.lastAttempt()));
    if (!addon.ready()) {
      status.set("message", addon.serverProblem()).set("detail", addon.serverProblemDetail());
    }
    return Json::object().set("addon", status);
  }

  // The add-on's error lines reach standard error as pvrhost shows them; what it answered is
  // forgotten.
  void reportErrors() {
    for (const std::string& error : addon.takeNewErrors()) {
      std::cerr << "pvrhost: " << error << "\n";
    }
    addon.forgetAnswers();
  }

  // The channels of `group`; a group the line-up does not have is answered 404.
  static std::vector<PVR_CHANNEL> channelsOfKnownGroup(const LineUp& lineUp,
                                                       const std::string& group) {
    try {
      return channelsOfGroup(lineUp, group);
    } catch (const CommandError& error) {
      throw RequestError{404, error.what()};
    }
  }

  // Runs `ask` on the add-on alone, after creating it again when it found no server and the
  // pause is past. When the server did not answer within the timeout, fails at once rather than
  // waiting for it again.
  template <typename Ask>
  Json withAddon(const Ask& ask) {
    std::lock_guard<std::mutex> lock(addonMutex);
    recreateWhenNotReady(false);
    try {
      addon.requireCreated();
      addon.requireServer();
      Json json = ask();
      reportErrors();
      return json;
    } catch (...) {
      reportErrors();
      throw;
    }
  }

  Json schedule(const httplib::Request& request) {
    const Body body = postBody(request, {"channelUid", "at"}, {"channelUid", "at"});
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
          programmesIn(addon.heldGuide(*channel), at, at + 1);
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
  standin::defendAgainstSlowClients(server);
  server.set_keep_alive_timeout(1);  // so that stop() does not wait long for idle browsers
  server.set_payload_max_length(largestRequestBody);
  // On every answer, those of the library itself included: no caching, no guessing of types, and
  // no page of another site may frame this one (its buttons change timers).
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", "frame-ancestors 'none'"},
                              {"X-Frame-Options", "DENY"}});
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        if (routes_->hostNames.accept(host)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        answerError(response, 403,
                    "the request names the host " + shownText(host) +
                        ", which this guide is not served under; it answers to " +
                        routes_->hostNames.describe() +
                        " (pvrhost serve --allow-host NAME adds a name)");
        return httplib::Server::HandlerResponse::Handled;
      });
  routes_->addRoutes();
  // Answers cpp-httplib gives itself (no route, a body over the limit, a request it cannot read)
  // in the API's form too.
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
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
  });
  standin::answerRouteFailures(
      server, [](const httplib::Request&, httplib::Response& response, const std::string& what) {
        answerError(response, 500, "pvrhost failed: " + what);
      });
}

void WebServer::prefetch() {
  HostedAddon& addon = routes_->addon;
  // A step at a time, so that a request that comes meanwhile waits for one step at most.
  const std::function<void()> steps[] = {
      [&addon] { addon.timers(); }, [&addon] { addon.recordings(); },
      [this, &addon] {
        const time_t now = routes_->clock();
        loadGuideGrid(addon, loadLineUp(addon), gridWindow(std::nullopt, 3, now), "", now);
      }};
  for (const std::function<void()>& step : steps) {
    try {
      routes_->withAddon([&step] {
        step();
        return Json();
      });
    } catch (const std::exception&) {
      return;  // said on standard error already; the page's requests meet the failure too
    }
    // A request that waits for the add-on takes it before the next step does.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

WebServer::~WebServer() {
  stop();
}

int WebServer::bind(const std::string& address, int port,
                    const std::vector<std::string>& allowedHosts) {
  routes_->hostNames = HostNames(address, allowedHosts);
  try {
    return standin::bindUnshared(routes_->server, address, port);
  } catch (const standin::ListenError& error) {
    throw CommandError("cannot listen on " + urlOf(address, port) + ": " + error.what());
  }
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
