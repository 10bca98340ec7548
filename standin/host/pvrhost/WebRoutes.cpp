#include "WebRoutes.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

#include "ChannelSections.h"
#include "Grid.h"
#include "LineUp.h"
#include "RecordJson.h"
#include "TerminalText.h"
#include "TimeText.h"
#include "TimerSections.h"
#include "WebAssets.h"
#include "WebRequests.h"

namespace pvrhost {

namespace {

// How long serve waits before it creates an add-on again that found no server.
constexpr time_t recreationPause = 10;

// The methods a route can be asked with, and how the library registers a handler for each; any
// other method is answered by the library itself.
using Registration = httplib::Server& (httplib::Server::*)(const std::string&,
                                                           httplib::Server::Handler);
const std::pair<const char*, Registration> routeMethods[] = {
    {"GET", &httplib::Server::Get},       {"POST", &httplib::Server::Post},
    {"PUT", &httplib::Server::Put},       {"PATCH", &httplib::Server::Patch},
    {"DELETE", &httplib::Server::Delete}, {"OPTIONS", &httplib::Server::Options}};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Registers `path` (a pattern of the library) with a handler for each method it takes; the
// other methods are answered 405 naming those it takes.
void route(httplib::Server& server, const std::string& path,
           const std::vector<std::pair<std::string, Handler>>& taken) {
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

// The page and its files, each at its own path; "/" is the page.
void addPageRoutes(httplib::Server& server) {
  const Handler page = [](const httplib::Request& request, httplib::Response& response) {
    // The page keeps its position in its query, which is the page's and not the server's.
    const WebAsset* asset = findWebAsset(request.path == "/" ? "/index.html" : request.path);
    response.headers.erase("Content-Security-Policy");
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' http: https: data:; "
                        "frame-ancestors 'none'");
    response.set_content(std::string(asset->content), std::string(asset->contentType).c_str());
  };
  route(server, "/", {{"GET", page}});
  for (const WebAsset& asset : webAssets()) {
    // A route is a regular expression: the dot of a file name stands for itself alone.
    std::string path;
    for (const char c : asset.path) {
      path += c == '.' ? std::string("\\.") : std::string(1, c);
    }
    route(server, path, {{"GET", page}});
  }
}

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

// What a section of the subcommands hands the page: its JSON, with its text as "message".
Json withMessage(const Section& section) {
  Json json = section.json;
  return json.set("message", section.text + section.detail);
}

// The channels of `group`; a group the line-up does not have is answered 404.
GroupChannels channelsOfKnownGroup(const LineUp& lineUp, const std::string& group) {
  try {
    return channelsOfGroup(lineUp, group);
  } catch (const CommandError& error) {
    throw RequestError{404, error.what()};
  }
}

}  // namespace

const std::vector<WebRoutes::ApiRoute>& WebRoutes::apiRoutes() {
  static const std::vector<ApiRoute> routes = {
      {"GET", "/api/status", "/api/status", "whether the add-on is ready, and why not",
       &WebRoutes::status},
      {"POST", "/api/retry", "/api/retry", "{}: create the add-on again now when it is not ready",
       &WebRoutes::retry},
      {"GET", "/api/channels", "/api/channels", "the line-up by group", &WebRoutes::channels},
      {"GET", "/api/guide", "/api/guide?from=&to=&group=[&fresh=1]",
       "the grid's data; times in seconds since the epoch (fresh: its timers asked of the server "
       "at once)",
       &WebRoutes::guide},
      {"GET", "/api/search", "/api/search?text=&group=",
       "programmes still to come that hold the text", &WebRoutes::search},
      {"GET", "/api/timers", "/api/timers[?fresh=1]",
       "the timers (fresh: asked of the server at once)", &WebRoutes::timers},
      {"GET", "/api/recordings", "/api/recordings[?fresh=1]", "the recordings",
       &WebRoutes::recordings},
      {"POST", "/api/timers", "/api/timers",
       "{\"channelUid\": N, \"at\": SECONDS}: record the programme", &WebRoutes::record},
      // Before the timer's own path, which would take "ID/cancel" for an id.
      {"POST", R"(/api/timers/(.+)/cancel)", "/api/timers/ID/cancel", "stop a running recording",
       &WebRoutes::cancel},
      {"DELETE", R"(/api/timers/(.+))", "/api/timers/ID", "delete a timer", &WebRoutes::remove}};
  return routes;
}

std::string WebRoutes::apiHelp() {
  std::string help;
  for (const ApiRoute& api : apiRoutes()) {
    help += "  " + padded(api.method, 6) + " " + padded(api.shown, 27) + " " + api.help + "\n";
  }
  return help;
}

WebRoutes::WebRoutes(HostedAddon& addon, std::function<time_t()> clock)
    : addon_(addon), clock_(std::move(clock)), lastCreation_(clock_()) {}

WebRoutes::~WebRoutes() {
  if (renewal_.joinable()) {
    renewal_.join();
  }
}

void WebRoutes::addTo(httplib::Server& server) {
  addPageRoutes(server);
  // The methods of each path, in the order its first route stands in the table.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, Handler>>>> paths;
  for (const ApiRoute& api : apiRoutes()) {
    auto path = std::find_if(paths.begin(), paths.end(),
                             [&api](const auto& entry) { return entry.first == api.pattern; });
    if (path == paths.end()) {
      path = paths.insert(paths.end(), {api.pattern, {}});
    }
    path->second.emplace_back(api.method, [this, serve = api.serve](const httplib::Request& request,
                                                                    httplib::Response& response) {
      (this->*serve)(request, response);
    });
  }
  for (const auto& [pattern, taken] : paths) {
    route(server, pattern, taken);
  }
}

void WebRoutes::status(const httplib::Request& request, httplib::Response& response) {
  allowParameters(request, {});
  answerJson(response, 200, addonStatus(false));
}

void WebRoutes::retry(const httplib::Request& request, httplib::Response& response) {
  postBody(request, {}, {});
  answerJson(response, 200, addonStatus(true));
}

void WebRoutes::channels(const httplib::Request& request, httplib::Response& response) {
  allowParameters(request, {});
  answerJson(response, 200, withAddon([&] { return lineUpSection(loadLineUp(addon_)).json; }));
}

void WebRoutes::guide(const httplib::Request& request, httplib::Response& response) {
  const bool fresh = freshAsked(request, {"from", "to", "group"});
  const time_t now = clock_();
  const GuideWindow window = guideWindowOf(request, now);
  const std::string group = parameter(request, "group").value_or("");
  if (!fresh) {
    if (const std::optional<Json> held = heldGuideJson(window, group, now)) {
      answerJson(response, 200, *held);
      return;
    }
  }
  answerJson(
      response, 200, withAddon([&] {
        forgetRecordsWhenFresh(fresh);
        const LineUp lineUp = loadLineUp(addon_);
        const GroupChannels channels = channelsOfKnownGroup(lineUp, group);
        const GuideGrid grid = loadGuideGrid(addon_, window, channels, now);
        holdGuides(lineUp, channels.channels, grid, now);
        return guideGridJson(grid, lineUp).set("zone", zoneJson(window.from, window.to, now));
      }));
}

std::optional<Json> WebRoutes::heldGuideJson(const GuideWindow& window, const std::string& group,
                                             time_t now) {
  const std::lock_guard<std::mutex> lock(heldMutex_);
  if (!held_.held || held_.generation != addon_.keptGeneration()) {
    return std::nullopt;
  }
  const GroupChannels channels = channelsOfKnownGroup(held_.lineUp, group);
  for (const PVR_CHANNEL& channel : channels.channels) {
    if (held_.guides.count(static_cast<unsigned int>(channel.iUniqueId)) == 0) {
      return std::nullopt;
    }
  }
  const GuideGrid grid = guideGridOf(
      window, channels, now,
      [this](const PVR_CHANNEL& channel) -> const std::vector<standin::EpgTag>& {
        return held_.guides.at(static_cast<unsigned int>(channel.iUniqueId));
      },
      [this] {
        if (!held_.timersProblem.empty()) {
          throw CommandError(held_.timersProblem, "", held_.timersProblemDetail);
        }
        return held_.timers;
      });
  // Due as the add-on's own lists would be: the timers after a minute, the guide when its window
  // moves on by an hour.
  const bool due =
      now < held_.takenAt || now - held_.takenAt >= HostedAddon::keptSeconds ||
      HostedAddon::guideWindowAt(now).from != HostedAddon::guideWindowAt(held_.takenAt).from;
  if (due && !renewing_) {
    if (renewal_.joinable()) {
      renewal_.join();  // the last renewal has ended: it cleared renewing_ last
    }
    renewing_ = true;
    renewal_ = std::thread([this] { renew(); });
  }
  return guideGridJson(grid, held_.lineUp).set("zone", zoneJson(window.from, window.to, now));
}

void WebRoutes::holdGuides(const LineUp& lineUp, const std::vector<PVR_CHANNEL>& channels,
                           const GuideGrid& grid, time_t now) {
  std::map<unsigned int, std::vector<standin::EpgTag>> guides;
  for (const PVR_CHANNEL& channel : channels) {
    guides[static_cast<unsigned int>(channel.iUniqueId)] = addon_.heldGuide(channel);  // held
  }
  const std::lock_guard<std::mutex> lock(heldMutex_);
  const unsigned int generation = addon_.keptGeneration();
  // Guides of other channels held for the same window stay beside these.
  if (!held_.held || held_.generation != generation ||
      HostedAddon::guideWindowAt(held_.takenAt).from != HostedAddon::guideWindowAt(now).from) {
    held_.guides.clear();
  }
  for (auto& [uid, tags] : guides) {
    held_.guides[uid] = std::move(tags);
  }
  held_.held = true;
  held_.generation = generation;
  held_.takenAt = now;
  held_.lineUp = lineUp;
  held_.timers = grid.timers;
  held_.timersProblem = grid.timersProblem;
  held_.timersProblemDetail = grid.timersProblemDetail;
}

void WebRoutes::renew() {
  std::vector<unsigned int> uids;
  {
    const std::lock_guard<std::mutex> lock(heldMutex_);
    for (const auto& [uid, tags] : held_.guides) {
      uids.push_back(uid);
    }
  }
  try {
    withAddon([&] {
      const time_t now = clock_();
      addon_.renewRecordsAndTimers();
      const LineUp lineUp = loadLineUp(addon_);
      GroupChannels channels;
      for (const unsigned int uid : uids) {
        const auto found = lineUp.positionOfUid.find(uid);
        if (found != lineUp.positionOfUid.end()) {
          channels.channels.push_back(lineUp.channels[found->second]);
        }
      }
      holdGuides(lineUp, channels.channels,
                 loadGuideGrid(addon_, gridWindow(std::nullopt, 3, now), channels, now), now);
      return Json();
    });
  } catch (...) {
    // Said on standard error already; the next request asks the add-on and meets the failure.
    const std::lock_guard<std::mutex> lock(heldMutex_);
    held_ = HeldGuides{};
  }
  const std::lock_guard<std::mutex> lock(heldMutex_);
  renewing_ = false;
}

void WebRoutes::search(const httplib::Request& request, httplib::Response& response) {
  allowParameters(request, {"text", "group"});
  const std::string text = parameter(request, "text").value_or("");
  if (text.empty()) {
    throw RequestError{400, "the query parameter 'text' names what to search for"};
  }
  const std::string group = parameter(request, "group").value_or("");
  answerJson(response, 200, withAddon([&] {
               const GroupChannels channels = channelsOfKnownGroup(loadLineUp(addon_), group);
               return searchSection(addon_, channels.channels, text, channels.group, clock_()).json;
             }));
}

void WebRoutes::timers(const httplib::Request& request, httplib::Response& response) {
  const bool fresh = freshAsked(request);
  answerJson(response, 200, withAddon([&] {
               forgetRecordsWhenFresh(fresh);
               const LineUp lineUp = loadLineUp(addon_);
               return timersSection(addon_.timers(), lineUp, "timers", "Timers").json;
             }));
}

void WebRoutes::recordings(const httplib::Request& request, httplib::Response& response) {
  const bool fresh = freshAsked(request);
  answerJson(response, 200, withAddon([&] {
               forgetRecordsWhenFresh(fresh);
               return recordingsSection(addon_).json;
             }));
}

void WebRoutes::record(const httplib::Request& request, httplib::Response& response) {
  answerJson(response, 201, scheduled(request));
}

void WebRoutes::cancel(const httplib::Request& request, httplib::Response& response) {
  const std::string recordId = recordIdOf(request.matches[1]);
  postBody(request, {}, {});
  answerJson(response, 200, changeTimer(recordId, true));
}

void WebRoutes::remove(const httplib::Request& request, httplib::Response& response) {
  const std::string recordId = recordIdOf(request.matches[1]);
  allowParameters(request, {});
  answerJson(response, 200, changeTimer(recordId, false));
}

// With ?fresh=1 the timers and recordings are asked of the server again, not taken as kept.
// Called with the add-on's lock held.
void WebRoutes::forgetRecordsWhenFresh(bool fresh) {
  if (fresh) {
    addon_.forgetRecordsAndTimers();
  }
}

// Creates the add-on again when it found no server at its creation: at once when `now`, else
// when the last creation is `recreationPause` seconds past. The add-on loads its line-up only
// when it is created, so a server that starts after pvrhost serve is found this way.
void WebRoutes::recreateWhenNotReady(bool now) {
  const time_t time = clock_();
  if (addon_.ready() || (!now && time - lastCreation_ < recreationPause)) {
    return;
  }
  lastCreation_ = time;
  addon_.recreate();
}

// {"addon": {"ready": ..., "lastAttempt": ..., "message": ..., "detail": ...}}; with `retry`
// the add-on is created again first when it is not ready.
Json WebRoutes::addonStatus(bool retry) {
  std::lock_guard<std::mutex> lock(addonMutex_);
  recreateWhenNotReady(retry);
  reportErrors();
  Json status = Json::object()
                    .set("ready", addon_.ready())
                    .set("lastAttempt", timeJson(addon_.lastAttempt()));
  if (!addon_.ready()) {
    status.set("message", addon_.serverProblem()).set("detail", addon_.serverProblemDetail());
  }
  return Json::object().set("addon", status);
}

// The add-on's error lines reach standard error as pvrhost shows them; what it answered is
// forgotten.
void WebRoutes::reportErrors() {
  const NewErrors errors = addon_.takeNewErrors(true);
  for (const standin::TransferRecord& transfer : errors.failedTransfers) {
    std::cerr << "pvrhost: " << transferFailureText(transfer) << "\n";
  }
  for (const std::string& error : errors.lines) {
    std::cerr << "pvrhost: " << error << "\n";
  }
  addon_.forgetAnswers();
}

Json WebRoutes::withAddon(const std::function<Json()>& ask) {
  std::lock_guard<std::mutex> lock(addonMutex_);
  recreateWhenNotReady(false);
  try {
    addon_.requireCreated();
    addon_.requireServer();
    Json json = ask();
    reportErrors();
    return json;
  } catch (...) {
    reportErrors();
    throw;
  }
}

Json WebRoutes::scheduled(const httplib::Request& request) {
  const Body body = postBody(request, {"channelUid", "at"}, {"channelUid", "at"});
  const auto channelUid = static_cast<unsigned int>(
      numberMember(body, "channelUid", std::numeric_limits<unsigned int>::max()));
  const auto at = static_cast<time_t>(numberMember(body, "at", latestTime));
  return withAddon([&] {
    const LineUp lineUp = loadLineUp(addon_);
    const PVR_CHANNEL* channel = channelByUid(lineUp, channelUid);
    if (channel == nullptr) {
      throw RequestError{
          404, "no channel id:" + std::to_string(channelUid) + " in the add-on's line-up"};
    }
    const std::vector<standin::EpgTag> found = programmesIn(addon_.heldGuide(*channel), at, at + 1);
    if (found.empty()) {
      throw RequestError{404,
                         "no programme on " + channelLabel(*channel) + " at " + localDateTime(at)};
    }
    const time_t now = clock_();
    try {
      refuseEnded(*channel, found.front(), now);
    } catch (const CommandError& error) {
      throw RequestError{409, error.what()};  // the user's request, refused before the server
    }
    PVR_TIMER made{};
    return withMessage(scheduleSection(addon_, lineUp, *channel, found.front(), now, made));
  });
}

Json WebRoutes::changeTimer(const std::string& recordId, bool cancel) {
  return withAddon([&] {
    const LineUp lineUp = loadLineUp(addon_);
    std::vector<PVR_TIMER> timers = addon_.timers();
    const PVR_TIMER* timer = nullptr;
    try {
      timer = &timerWithRecordId(timers, recordId);
    } catch (const CommandError&) {
      // A timer made elsewhere since the list was kept is on the server's list.
      addon_.forgetRecordsAndTimers();
      timers = addon_.timers();
      try {
        timer = &timerWithRecordId(timers, recordId);
      } catch (const CommandError& error) {
        throw RequestError{404, error.what()};
      }
    }
    const Section changed =
        timerChangeSection(addon_, lineUp, *timer,
                           cancel ? "Stopping a recording" : "Deleting a timer", cancel, false);
    if (changed.json.value().value("alreadyGone", false)) {
      // The timer is not there, as the timers asked afresh show: 404, in the words of the
      // command line, which the page tells as the wish that holds.
      throw RequestError{404, changed.text.substr(0, changed.text.find('\n'))};
    }
    return withMessage(changed);
  });
}

void WebRoutes::createAddon(const std::function<void()>& held) {
  std::lock_guard<std::mutex> lock(addonMutex_);
  held();
  lastCreation_ = clock_();
  addon_.create();
  reportErrors();
}

void WebRoutes::prefetch() {
  // A step at a time, so that a request that comes meanwhile waits for one step at most.
  const std::function<void()> steps[] = {
      [this] { addon_.timers(); }, [this] { addon_.recordings(); },
      [this] {
        const time_t now = clock_();
        const LineUp lineUp = loadLineUp(addon_);
        const GroupChannels channels = channelsOfGroup(lineUp, "");
        holdGuides(lineUp, channels.channels,
                   loadGuideGrid(addon_, gridWindow(std::nullopt, 3, now), channels, now), now);
      }};
  for (const std::function<void()>& step : steps) {
    try {
      withAddon([&step] {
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

}  // namespace pvrhost
