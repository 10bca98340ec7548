#pragma once
// The subcommands of pvrhost. Each asks the hosted add-on and hands its findings to
// a Report, which shows them as text or as JSON.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"
#include "HostedAddon.h"

namespace pvrhost {

// One part of a command's output: a heading and text for people, a key and a value for JSON.
struct Section {
  std::string key;
  std::string heading;
  std::string text;
  Json json;
};

// The version of the JSON documents' layout, which every top-level object carries as "schema".
constexpr int jsonSchema = 1;

// The document a failed command prints with --json: {"schema": 1, "error": {"message": ...,
// "code": ...}}, the code being the exit status; with "serverReply" too when the server's reply
// to a refused command is known.
Json errorJson(const std::string& message, int code, const std::string& serverReply = "");

// Shows sections as they come (text) or gathers them into one JSON document.
class Report {
 public:
  // With `headings`, text sections carry their headings and JSON sections become members of
  // one object; otherwise the single section is shown alone.
  Report(bool json, bool headings) : json_(json), headings_(headings) {}
  void add(Section section);
  // Prints the gathered JSON document, "schema" first; nothing for text.
  void finish();

 private:
  const bool json_;
  const bool headings_;
  bool first_ = true;
  Json document_ = Json::object();
  std::optional<Json> single_;
};

struct GuideWindow {
  time_t from;
  time_t to;
};

// The window of `guide` when --from and --to are not given: today's evening, 18:00 to 24:00.
GuideWindow eveningOf(time_t now);

void runStatus(HostedAddon& addon, int createStatus, Report& report);
void runChannels(HostedAddon& addon, Report& report);
void runGuide(HostedAddon& addon, const std::string& channel, GuideWindow window, Report& report);
void runNow(HostedAddon& addon, time_t now, Report& report);
void runRecordings(HostedAddon& addon, Report& report);
void runTimers(HostedAddon& addon, Report& report);
void runRecord(HostedAddon& addon, const std::string& channel, time_t at, Report& report);
void runCancel(HostedAddon& addon, const std::string& recordId, Report& report);
void runDelete(HostedAddon& addon, const std::string& recordId, bool force, Report& report);
void runDemo(HostedAddon& addon, int createStatus, time_t now, Report& report);

// ---- what the guide grid and the web front end share with the subcommands ----
// Each asks the add-on through its function table and throws CommandError when an entry fails.

struct LineUp;

// The programmes of `tags` that overlap [from, to), by start time.
std::vector<standin::EpgTag> programmesIn(std::vector<standin::EpgTag> tags, time_t from,
                                          time_t to);
// The sections "pvrhost channels", "recordings" and "timers" show.
Section lineUpSection(const LineUp& lineUp);
Section recordingsSection(HostedAddon& addon);
Section timersSection(const std::vector<PVR_TIMER>& timers, const LineUp& lineUp,
                      const std::string& key, const std::string& heading);
// The timer a host makes for a programme of the guide.
PVR_TIMER timerForProgramme(const PVR_CHANNEL& channel, const standin::EpgTag& programme);
// Schedules `programme` through AddTimer and finds the timer it made in GetTimers (`made`); the
// section tells the new record id and what the add-on answered.
Section scheduleSection(HostedAddon& addon, const LineUp& lineUp, const PVR_CHANNEL& channel,
                        const standin::EpgTag& programme, PVR_TIMER& made);
// The timer whose record id is `recordId`, or else the first whose id is `recordId` in another
// letter case; throws CommandError when there is none. The reference lives as long as `timers`.
const PVR_TIMER& timerWithRecordId(const std::vector<PVR_TIMER>& timers,
                                   const std::string& recordId);
// Cancels `timer` through UpdateTimer (`cancel`) or deletes it through DeleteTimer (with `force`
// when asked); the section, keyed "cancelled" or "deleted", tells what the add-on answered.
Section timerChangeSection(HostedAddon& addon, const LineUp& lineUp, const PVR_TIMER& timer,
                           const std::string& heading, bool cancel, bool force);

}  // namespace pvrhost
