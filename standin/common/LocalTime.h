#pragma once
// Local time as the stand-ins read and write it: always the local time of the machine they run
// on, as the add-on expects of a server on its own network and as a user reads a clock. Summer
// time is decided by mktime for the day a time falls on.

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace standin {

// A local time that time_t cannot hold, as a 32-bit time_t cannot after January 2038; what()
// names the time.
struct TimeOutOfRange : std::range_error {
  using std::range_error::range_error;
};

// Whether time_t holds `seconds` since the epoch.
bool fitsTime(long long seconds);

// `year`-`month`-`day` `hour`:`minute`:`second` local time. Hour 24 carries into the next day and
// a day past the month's end into the next month, as mktime carries them. Throws TimeOutOfRange
// when time_t cannot hold the time.
std::time_t localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The local time `minuteOfDay` minutes after midnight (1440: the midnight that ends the day) on
// the day `dayOffset` days after the day of `reference` (negative: before). Throws TimeOutOfRange.
std::time_t localTimeOnDay(std::time_t reference, int dayOffset, int minuteOfDay);

// The first pass of the local clock time `time` shows when the clocks repeat its hour; `time`
// itself otherwise.
std::time_t firstPass(std::time_t time);

// The second pass of `time`'s local clock time when the clocks repeat its hour; nothing when
// `time` is the second pass already or its hour comes once.
std::optional<std::time_t> laterPass(std::time_t time);

// Whether a clock time may be the midnight that ends the day, "24:00".
enum class DayEnd { excluded, included };

// Reads "HH:MM" or "H:MM" (00:00 to 23:59, and 24:00 where `dayEnd` includes it) as minutes
// after midnight; nothing for any other text.
std::optional<int> parseClockTime(const std::string& text, DayEnd dayEnd = DayEnd::excluded);

// Reads a time given relative to `now`:
// - "now";
// - "+Nm", "-Nm", "+Nh", "-Nh", also after "now" ("now+30m"): minutes or hours from now;
// - "today", "tomorrow", "yesterday" (their midnight) and "+Nd", "-Nd" (now's clock time N days
//   on; "+0d" is today), each also followed by " HH:MM" for that clock time on that day.
// Nothing when the text is none of these; throws TimeOutOfRange when it is one that time_t
// cannot hold.
std::optional<std::time_t> parseRelativeTime(const std::string& text, std::time_t now);

// Twelve digits DDMMYYYYhhmm (day, month, year, hour, minute), the form of the server's guide and
// record list.
std::string guideDateTime(std::time_t time);

// Reads the server's commands' form DDMMYYYY_HHMMSS: exactly fifteen characters, a real calendar
// date and a time of day. A time of an hour that the clocks repeat is its first pass. Nothing when
// the text is not of that form.
std::optional<std::time_t> parseCommandDateTime(const std::string& text);

}  // namespace standin
