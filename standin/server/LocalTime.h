#pragma once
// The date-time forms the server reads and writes. All of them are local time of the machine that
// runs the server, as the add-on expects of a server on its own network.

#include <ctime>
#include <optional>
#include <string>

namespace standin {

// Twelve digits DDMMYYYYhhmm (day, month, year, hour, minute), the form of the guide and the
// record list.
std::string guideDateTime(std::time_t time);

// Reads the commands' form DDMMYYYY_HHMMSS: exactly fifteen characters, a real calendar date and a
// time of day. A time of an hour that the clocks repeat is its first pass. Nothing when the text
// is not of that form.
std::optional<std::time_t> parseCommandDateTime(const std::string& text);

// The second pass of `time`'s local clock time when the clocks repeat its hour; nothing when
// `time` is the second pass already or its hour comes once.
std::optional<std::time_t> laterPass(std::time_t time);

// Reads "HH:MM" (two digits each, 00:00 to 23:59) as minutes after midnight.
std::optional<int> parseClockTime(const std::string& text);

// The local time `minuteOfDay` minutes after midnight on the day `dayOffset` days after the day of
// `reference` (negative: before). Summer time is decided for that day, not for `reference`.
std::time_t localTimeOnDay(std::time_t reference, int dayOffset, int minuteOfDay);

// Reads a time given relative to `now`: "+Nd HH:MM" or "-Nd HH:MM" (a clock time N days after or
// before today, "+0d" is today), or "now+Nm", "now-Nm", "now+Nh", "now-Nh" (minutes or hours
// from now). Nothing when the text is of neither form.
std::optional<std::time_t> parseRelativeTime(const std::string& text, std::time_t now);

}  // namespace standin
