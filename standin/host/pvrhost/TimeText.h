#pragma once
// Times as pvrhost reads them from its command line and shows them: always the local time of
// this machine.

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace pvrhost {

// A time of a valid form that time_t cannot hold, as a 32-bit host's cannot after January 2038;
// what() names the text and the latest time there is.
struct TimeOutOfRange : std::range_error {
  explicit TimeOutOfRange(const std::string& text);
};
// "past the times this 32-bit pvrhost can hold (up to 2038-01-19 03:14:07 UTC)", or its 64-bit
// words: how a message says that a time is beyond time_t.
std::string pastTheLatestTime();

// Parses "now", "HH:MM" (today; "24:00" is the midnight that ends today), "YYYY-MM-DD" (the
// midnight that starts that day), "YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM" (seconds may follow as
// ":SS"), "today", "tomorrow", "yesterday" (midnight) or "+Nd"/"-Nd" (now's clock time N days on),
// each of these four also followed by " HH:MM", "+Nh", "-Nh", "+Nm", "-Nm" (hours or minutes
// from now) or "@SECONDS" since the epoch. Nothing when the text is none of these; throws
// TimeOutOfRange when it is one that time_t cannot hold.
std::optional<time_t> parseLocalTime(const std::string& text, time_t now);
// The forms parseLocalTime reads, as help texts explain them, and as error messages list them
// in short.
extern const char* const localTimeForms;
extern const char* const localTimeFormsInShort;

// `hour`:`minute` of the day that holds `now`, local time; hour 24 is the following midnight.
// Throws TimeOutOfRange when time_t cannot hold it.
time_t localTimeOfDay(time_t now, int hour, int minute);

// `time` moved back to the start of its local slice of `minutes` (30: its half hour, 60: its
// hour) by the local minutes past that start and the seconds. Rebuilding the local time instead
// would let mktime pick the other pass of an hour that the clocks repeat.
time_t localStartOf(time_t time, int minutes);

// `time` formatted with strftime in local time.
std::string formatLocalTime(time_t time, const char* format);

// "2024-01-06 18:00", the form of every time in pvrhost's text output.
std::string localDateTime(time_t time);
// "2024-01-06T18:00:00+01:00": ISO 8601 local time with its UTC offset, for JSON.
std::string isoDateTime(time_t time);
// "18:00"
std::string localClock(time_t time);
// "18:00-19:30": the clock times of a span shorter than a day, after its day when `withDay`
// ("2024-01-06 18:00-19:30"); the dates and times of a longer span.
std::string localSpan(time_t start, time_t end, bool withDay = false);

}  // namespace pvrhost
