#pragma once
// The media center's own rhythm over one simulated day, played against the add-on's store and the
// stand-in server, and the fetch and load of the week's guide over a paced link. The host asks as
// the media center of PVR API 1.9.0 does:
// - start-up: the timers once, then the recordings once, then the first guide check;
// - a guide check every 300 s, with one window per check, from now − 24 h to now + 3 days; a
//   channel is asked again once its last scan is older than 120 minutes, a TV channel that had no
//   programmes at all once it is older than 60 s (so at every check); the first check asks every
//   channel;
// - the timers after every guide check; each timer or recording trigger the add-on sends queues
//   one request.
// The add-on's guide path reads no clock, so the day takes as long as its fetches and loads.

#include <ctime>
#include <string>
#include <vector>

#include "HostDriver.h"
#include "WeekServer.h"

namespace bench {

// A URL's address, without the protocol options after its first "|".
std::string AddressOf(const std::string& url);
// The fetches of the document `path` (below the server URL) among the host's since its last
// clear(), their options set aside.
int FetchesOf(const standin::HostServices& host, const std::string& path);

struct DayFigures {
  int checks = 0;
  int guideLoads = 0;       // guide fetches the add-on made
  int checksAsking = 0;     // checks that asked at least one channel: one load each by the rule
  int recordListLoads = 0;  // record-list fetches the add-on made
  int triggers = 0;         // triggers the add-on sent
  double wireBytes = 0;     // reply bodies the server sent, as sent
  double cpuSeconds = 0;    // CPU time of the host thread that asks (the add-on and the host's
                            // fetch with its decoding)
  std::vector<int> guideLoadsPerHour;  // 24 hours from the day's start
};

// One day from `dayStart` (the simulated clock) against `server`, with a fresh store bound to it;
// the bound host is `host`, its guide tags counted and not kept. Throws std::runtime_error when the
// add-on's loads do not follow its reload rule (one per check that asks a channel).
DayFigures PlayDay(WeekServer& server, standin::HostServices& host, time_t dayStart);

struct PacedFetch {
  double compressedSeconds = 0;
  double plainSeconds = 0;     // the server with compression off
  double compressedBytes = 0;  // the guide reply as sent
  double plainBytes = 0;
};

// The fetch and load of the week's whole guide through the stand-in host's file layer, from
// `server` paced at `bytesPerSecond` (0: unpaced), with the server compressing and without;
// medians of `repetitions`. Throws std::runtime_error when a load fails.
PacedFetch MeasurePacedFetch(WeekServer& server, const GuideDocuments& week, int bytesPerSecond,
                             int repetitions);

}  // namespace bench
