#include "TimeText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pvrhost {

TimeOutOfRange::TimeOutOfRange(const std::string& text)
    : std::range_error("'" + text + "' is " + pastTheLatestTime()) {}

bool fitsTime(long long seconds) {
  return seconds >= static_cast<long long>(std::numeric_limits<time_t>::min()) &&
         seconds <= static_cast<long long>(std::numeric_limits<time_t>::max());
}

std::string pastTheLatestTime() {
  return "past the times this " + std::to_string(sizeof(time_t) * 8) +
         "-bit pvrhost can hold (up to " +
         (sizeof(time_t) < 8 ? "2038-01-19 03:14:07 UTC" : "the year 9999") + ")";
}

namespace {

std::tm localParts(time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  return parts;
}

std::string formatDate(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

bool validClock(int hour, int minute, int second) {
  return hour >= 0 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         (hour < 24 || (hour == 24 && minute == 0 && second == 0));
}

// mktime decides on summer time by itself (tm_isdst = -1) and carries hour 24 into the next day,
// and a day past the month's end into the next month. Throws TimeOutOfRange when time_t cannot
// hold the time.
time_t fromLocalParts(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  errno = 0;
  const time_t time = std::mktime(&parts);
  if (time == static_cast<time_t>(-1) && errno == EOVERFLOW) {
    throw TimeOutOfRange(formatDate(year, month, day));
  }
  return time;
}

// `days` days after the day of `now` (before, when negative) at `hour`:`minute`, local time.
time_t localTimeOnDay(time_t now, int days, int hour, int minute) {
  const std::tm today = localParts(now);
  return fromLocalParts(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday + days, hour, minute,
                        0);
}

// Reads "HH:MM" of a valid clock time.
bool readClock(const std::string& text, int& hour, int& minute) {
  int consumed = 0;
  return std::sscanf(text.c_str(), "%2d:%2d%n", &hour, &minute, &consumed) == 2 &&
         consumed == static_cast<int>(text.size()) && validClock(hour, minute, 0);
}

// Reads a signed whole number followed by one unit letter ("+1d", "-30m"); the unit is 0 when
// the text is of another form.
char readOffset(const std::string& text, long long& amount) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-') ||
      text.find_first_not_of("0123456789", 1) != text.size() - 1 || text.size() > 10) {
    return 0;
  }
  amount = std::stoll(text.substr(1, text.size() - 2)) * (text[0] == '-' ? -1 : 1);
  const char unit = text.back();
  return unit == 'd' || unit == 'h' || unit == 'm' ? unit : 0;
}

// The relative forms: today, tomorrow, yesterday or +Nd/-Nd, each with " HH:MM" or alone, and
// +Nh, -Nh, +Nm, -Nm.
std::optional<time_t> parseRelativeTime(const std::string& text, time_t now) {
  const size_t space = text.find(' ');
  const std::string day = text.substr(0, space);
  int hour = 0, minute = 0;
  const bool clock = space != std::string::npos;
  if (clock && !readClock(text.substr(space + 1), hour, minute)) {
    return std::nullopt;
  }
  const std::pair<const char*, int> named[] = {{"today", 0}, {"tomorrow", 1}, {"yesterday", -1}};
  for (const auto& [name, days] : named) {
    if (day == name) {
      return localTimeOnDay(now, days, hour, minute);
    }
  }
  long long amount = 0;
  switch (readOffset(day, amount)) {
    case 'd': {
      if (amount > 100000 || amount < -100000) {
        throw TimeOutOfRange(text);
      }
      if (clock) {
        return localTimeOnDay(now, static_cast<int>(amount), hour, minute);
      }
      const std::tm parts = localParts(now);
      return localTimeOnDay(now, static_cast<int>(amount), parts.tm_hour, parts.tm_min) +
             parts.tm_sec;
    }
    case 'h':
    case 'm': {
      const long long seconds = now + amount * (day.back() == 'h' ? 3600 : 60);
      if (clock) {
        return std::nullopt;
      }
      if (!fitsTime(seconds)) {
        throw TimeOutOfRange(text);
      }
      return static_cast<time_t>(seconds);
    }
    default:
      return std::nullopt;
  }
}

int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

time_t localTimeOfDay(time_t now, int hour, int minute) {
  return localTimeOnDay(now, 0, hour, minute);
}

const char* const localTimeForms =
    "HH:MM (today; 24:00 is the midnight that ends it), YYYY-MM-DD (its midnight), "
    "\"YYYY-MM-DD HH:MM\" or YYYY-MM-DDTHH:MM (both also with :SS), now, today, tomorrow or "
    "yesterday (their midnight) or N days from today as +Nd or -Nd (now's clock time), each also "
    "with HH:MM (\"tomorrow 20:00\", \"+2d 18:30\"), hours or minutes from now as +Nh, -Nh, +Nm or "
    "-Nm, or @SECONDS since the epoch";

const char* const localTimeFormsInShort =
    "HH:MM, YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM-DDTHH:MM (:SS may follow), now, "
    "\"tomorrow 20:00\", +1d, +2h, -30m or @SECONDS";

namespace {

std::optional<time_t> parseLocalTimeForms(const std::string& text, time_t now) {
  if (text == "now") {
    return now;
  }
  if (text.size() > 1 && text[0] == '@') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text.c_str() + 1, &end, 10);
    if (*end != '\0') {
      return std::nullopt;
    }
    if (errno == ERANGE || !fitsTime(seconds)) {
      throw TimeOutOfRange(text);
    }
    return static_cast<time_t>(seconds);
  }
  if (const std::optional<time_t> relative = parseRelativeTime(text, now)) {
    return relative;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%2d:%2d%n", &hour, &minute, &consumed) == 2 &&
      consumed == static_cast<int>(text.size()) && validClock(hour, minute, 0)) {
    return localTimeOfDay(now, hour, minute);
  }
  hour = minute = 0;  // the clock form above may have read some of them; a date alone is midnight
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &year, &month, &day,
                                 &consumed, &separator, &hour, &minute, &consumed);
  const bool dateAlone = fields == 3 && consumed == static_cast<int>(text.size());
  if (!dateAlone && (fields != 6 || (separator != ' ' && separator != 'T'))) {
    return std::nullopt;
  }
  if (consumed != static_cast<int>(text.size())) {
    int secondsConsumed = 0;
    if (std::sscanf(text.c_str() + consumed, ":%2d%n", &second, &secondsConsumed) != 1 ||
        consumed + secondsConsumed != static_cast<int>(text.size())) {
      return std::nullopt;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      !validClock(hour, minute, second)) {
    return std::nullopt;
  }
  return fromLocalParts(year, month, day, hour, minute, second);
}

}  // namespace

std::optional<time_t> parseLocalTime(const std::string& text, time_t now) {
  try {
    return parseLocalTimeForms(text, now);
  } catch (const TimeOutOfRange&) {
    throw TimeOutOfRange(text);  // named as the user wrote it
  }
}

time_t localStartOf(time_t time, int minutes) {
  const std::tm parts = localParts(time);
  return time - static_cast<time_t>(parts.tm_min % minutes) * 60 - parts.tm_sec;
}

std::string formatLocalTime(time_t time, const char* format) {
  const std::tm parts = localParts(time);
  char text[128];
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
  if (end >= start && end - start < day) {
    return (withDay ? formatLocalTime(start, "%Y-%m-%d ") : "") + localClock(start) + "-" +
           localClock(end);
  }
  return localDateTime(start) + " to " + localDateTime(end);
}

}  // namespace pvrhost
