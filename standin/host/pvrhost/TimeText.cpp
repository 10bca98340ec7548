/*
 * Turns command-line text into a time_t and a time_t into text, both by way of the C library's
 * local calendar fields. Parsing tries the forms in turn: the word, the epoch seconds, the clock
 * alone and then the date with its optional clock. Each form must use up the whole text, and the
 * fields are checked before mktime sees them. The formatting functions all pass through
 * formatLocalTime.
 */
#include "TimeText.h"

#include <cstdio>
#include <cstdlib>

namespace pvrhost {

namespace {

std::tm localParts(time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  return parts;
}

// mktime decides on summer time by itself (tm_isdst = -1) and carries hour 24 into the next day.
time_t fromLocalParts(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

bool validClock(int hour, int minute, int second) {
  // Hour 24 passes only as 24:00:00; 24:01 is refused.
  return hour >= 0 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         (hour < 24 || (hour == 24 && minute == 0 && second == 0));
}

int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must lie in 1 to 12, as it indexes the table; parseLocalTime tests that before it
  // calls.
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

time_t localTimeOfDay(time_t now, int hour, int minute) {
  const std::tm today = localParts(now);
  return fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, hour, minute, 0);
}

const char* const localTimeForms =
    "HH:MM (today; 24:00 is the midnight that ends it), YYYY-MM-DD (its midnight), "
    "\"YYYY-MM-DD HH:MM\" or YYYY-MM-DDTHH:MM (both also with :SS), now, or @SECONDS since the "
    "epoch";

const char* const localTimeFormsInShort =
    "HH:MM, YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM-DDTHH:MM (:SS may follow), now or @SECONDS";

std::optional<time_t> parseLocalTime(const std::string& text, time_t now) {
  if (text == "now") {
    return now;
  }
  // A lone "@" must not get in here: strtoll would stop at the terminator with 0, and the text
  // would pass as the epoch.
  if (text.size() > 1 && text[0] == '@') {
    char* end = nullptr;
    const long long seconds = std::strtoll(text.c_str() + 1, &end, 10);
    if (*end != '\0') {
      return std::nullopt;
    }
    return static_cast<time_t>(seconds);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  int consumed = 0;
  // %n stores how many characters were read and does not count as a field. "18:00:30" reads two
  // fields but consumes 5 of 8 characters, so it is no clock form.
  if (std::sscanf(text.c_str(), "%2d:%2d%n", &hour, &minute, &consumed) == 2 &&
      consumed == static_cast<int>(text.size()) && validClock(hour, minute, 0)) {
    return localTimeOfDay(now, hour, minute);
  }
  hour = minute = 0;  // the clock form above may have read some of them; a date alone is midnight
  // Both %n write to `consumed`: "2024-01-06" gives 3 fields and 10, "2024-01-06 18:00" gives 6
  // fields and 16.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &year, &month, &day,
                                 &consumed, &separator, &hour, &minute, &consumed);
  const bool dateAlone = fields == 3 && consumed == static_cast<int>(text.size());
  if (!dateAlone && (fields != 6 || (separator != ' ' && separator != 'T'))) {
    return std::nullopt;
  }
  // What follows the minutes can only be seconds: in "2024-01-06 18:00:30" the rest ":30" adds 3
  // to 16 and reaches the size of 19.
  if (consumed != static_cast<int>(text.size())) {
    int secondsConsumed = 0;
    if (std::sscanf(text.c_str() + consumed, ":%2d%n", &second, &secondsConsumed) != 1 ||
        consumed + secondsConsumed != static_cast<int>(text.size())) {
      return std::nullopt;
    }
  }
  // mktime would carry an impossible date over instead of refusing it, making 2023-02-29 the first
  // of March, so the ranges are checked here.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      !validClock(hour, minute, second)) {
    return std::nullopt;
  }
  return fromLocalParts(year, month, day, hour, minute, second);
}

std::string formatLocalTime(time_t time, const char* format) {
  const std::tm parts = localParts(time);
  char text[128];
  // strftime answers 0 when the result does not fit the buffer, which gives an empty string here.
  const size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

std::string localDateTime(time_t time) {
  return formatLocalTime(time, "%Y-%m-%d %H:%M");
}

std::string isoDateTime(time_t time) {
  std::string text = formatLocalTime(time, "%Y-%m-%dT%H:%M:%S%z");
  // strftime writes the offset as +hhmm; ISO 8601's extended form, which JSON readers expect,
  // has +hh:mm.
  if (text.size() >= 5) {
    text.insert(text.size() - 2, ":");
  }
  return text;
}

std::string localClock(time_t time) {
  return formatLocalTime(time, "%H:%M");
}

std::string localSpan(time_t start, time_t end, bool withDay) {
  // Within a day the clock times say it all; longer spans need their dates.
  constexpr time_t day = 24 * 3600;
  // A span across midnight still counts as short: 23:30 to 00:30 shows as "23:30-00:30". Exactly
  // 24 hours, or an end before the start, takes the long form.
  if (end >= start && end - start < day) {
    return (withDay ? formatLocalTime(start, "%Y-%m-%d ") : "") + localClock(start) + "-" +
           localClock(end);
  }
  return localDateTime(start) + " to " + localDateTime(end);
}

}  // namespace pvrhost
