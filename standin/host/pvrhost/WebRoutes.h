#pragma once
// pvrhost serve's routes: the guide page's files and the JSON API over the hosted add-on. The API
// is one table of method, path, help and handler, from which the server's handlers, the Allow
// lists of its 405 answers and the serve help's list of the API are made. The add-on's policy
// stands here too: it answers one request at a time, and is created again when it found no
// server. The guide is answered from copies of what the add-on handed over; when they are due
// for renewal (the timers a minute old, or the guide's window an hour on) the request is
// answered from them all the same and the renewal runs apart, so that moving in time waits for
// nothing.

#include <httplib.h>

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Grid.h"
#include "HostedAddon.h"
#include "Json.h"

namespace pvrhost {

class WebRoutes {
 public:
  // Serves from `addon`, which must outlive the routes; `clock` answers the current time.
  WebRoutes(HostedAddon& addon, std::function<time_t()> clock);
  // Waits for a renewal under way.
  ~WebRoutes();
  WebRoutes(const WebRoutes&) = delete;
  WebRoutes& operator=(const WebRoutes&) = delete;

  // Registers every route on `server`: the page's files, then the API. A method that a path
  // does not take is answered 405 with the methods it takes.
  void addTo(httplib::Server& server);
  // Asks the add-on for what the page shows first, a step at a time; see WebServer::prefetch.
  void prefetch();
  // Creates the add-on, holding it meanwhile as a request does; `held` is called once it is
  // held, so that requests that come after it wait for the creation.
  void createAddon(const std::function<void()>& held);

  // The serve help's list of the API: a line per route, "  GET    /api/status   what it is".
  static std::string apiHelp();

 private:
  using Serve = void (WebRoutes::*)(const httplib::Request&, httplib::Response&);
  struct ApiRoute {
    const char* method;
    const char* pattern;  // as cpp-httplib matches the path (a regular expression)
    const char* shown;    // as the help shows it, with its query or body
    const char* help;
    Serve serve;
  };
  // Every route of the API, in the order of the help. A path that another path's pattern also
  // matches comes first.
  static const std::vector<ApiRoute>& apiRoutes();

  void status(const httplib::Request& request, httplib::Response& response);
  void retry(const httplib::Request& request, httplib::Response& response);
  void channels(const httplib::Request& request, httplib::Response& response);
  void guide(const httplib::Request& request, httplib::Response& response);
  void search(const httplib::Request& request, httplib::Response& response);
  void timers(const httplib::Request& request, httplib::Response& response);
  void recordings(const httplib::Request& request, httplib::Response& response);
  void record(const httplib::Request& request, httplib::Response& response);
  void cancel(const httplib::Request& request, httplib::Response& response);
  void remove(const httplib::Request& request, httplib::Response& response);

  Json scheduled(const httplib::Request& request);
  Json changeTimer(const std::string& recordId, bool cancel);
  void forgetRecordsWhenFresh(bool fresh);
  void recreateWhenNotReady(bool now);
  Json addonStatus(bool retry);
  void reportErrors();
  // Runs `ask` on the add-on alone, after creating it again when it found no server and the
  // pause is past. When the server did not answer within the timeout, fails at once rather than
  // waiting for it again.
  Json withAddon(const std::function<Json()>& ask);

  // Copies of the line-up, the guides and the timers the add-on handed over, from which the
  // guide is answered without the add-on.
  struct HeldGuides {
    bool held = false;
    unsigned int generation = 0;  // HostedAddon::keptGeneration() when they were taken
    time_t takenAt = 0;           // by `clock_`
    LineUp lineUp;
    std::map<unsigned int, std::vector<standin::EpgTag>> guides;  // by the channel's unique id
    std::vector<PVR_TIMER> timers;
    std::string timersProblem, timersProblemDetail;
  };
  // The guide of `group` in `window` from the held copies, when they hold every channel of it and
  // no list was forgotten since; starts their renewal when it is due.
  std::optional<Json> heldGuideJson(const GuideWindow& window, const std::string& group,
                                    time_t now);
  // Keeps copies of what the add-on holds for `channels`, with `grid`'s timers. Called with the
  // add-on's lock held.
  void holdGuides(const LineUp& lineUp, const std::vector<PVR_CHANNEL>& channels,
                  const GuideGrid& grid, time_t now);
  // Asks the add-on again for the held channels' guides and for the timers, as a request would;
  // a failure drops the copies, so that the next request meets it. Runs on renewal_.
  void renew();

  HostedAddon& addon_;
  const std::function<time_t()> clock_;
  time_t lastCreation_;    // by `clock_`, guarded by addonMutex_
  std::mutex addonMutex_;  // the add-on answers one request at a time, as the media center asks
  // Guards held_ and renewing_; taken after addonMutex_ when both are.
  std::mutex heldMutex_;
  HeldGuides held_;
  bool renewing_ = false;
  std::thread renewal_;
};

}  // namespace pvrhost
