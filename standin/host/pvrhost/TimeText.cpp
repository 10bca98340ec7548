/*
 * Reads the times a user types into time_t and writes time_t back as local text. parseLocalTime
 * tries the relative forms first, then the dates, clock times and @SECONDS. The shared standin
 * helpers throw their own TimeOutOfRange, a different type from pvrhost's of the same name, and
 * the functions here that call them turn it into pvrhost's. The formatting functions all go
 * through formatLocalTime.
 */
#include "TimeText.h"

#include <cstdio>

#include "standin/common/LocalTime.h"
#include "standin/common/WholeNumber.h"

namespace pvrhost {

TimeOutOfRange::TimeOutOfRange(const std::string& text)
    : std::range_error("'" + text + "' is " + pastTheLatestTime()) {}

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

// 24:00:00 is accepted as the end of a day, but 24:00:01 and 24:01 are not, nor is a leap second's
// 60.
bool validClock(int hour, int minute, int second) {
  return hour >= 0 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         (hour < 24 || (hour == 24 && minute == 0 && second == 0));
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year by the last rule, while
// 1900 is not.
int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

time_t localTimeOfDay(time_t now, int hour, int minute) {
  try {
    return standin::localTimeOnDay(now, 0, hour * 60 + minute);
  } catch (const standin::TimeOutOfRange& error) {
    throw TimeOutOfRange(error.what());
  }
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

// The dates, the clock times of today and @SECONDS: the forms beside the relative ones.
std::optional<time_t> parseLocalTimeForms(const std::string& text, time_t now) {
  // A lone "@" is kept out, so number[0] below always exists.
  if (text.size() > 1 && text[0] == '@') {
    const std::string_view number = std::string_view(text).substr(1);
    const size_t digits = number[0] == '+' || number[0] == '-' ? 1 : 0;
    // After an optional sign there must be at least one digit and nothing else: "@-" and "@5x" are
    // no time at all rather than one out of range.
    if (number.size() == digits || number.find_first_not_of("0123456789", digits) != number.npos) {
      return std::nullopt;
    }
    // Digits that long long cannot hold are a time beyond time_t as much as a large number is.
    const std::optional<long long> seconds =
        standin::parseWholeNumber(number, standin::Sign::allowed);
    if (!seconds || !standin::fitsTime(*seconds)) {
      throw standin::TimeOutOfRange(text);
    }
    return static_cast<time_t>(*seconds);
  }
  if (const std::optional<int> clock = standin::parseClockTime(text, standin::DayEnd::included)) {
    return standin::localTimeOnDay(now, 0, *clock);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  int consumed = 0;
  // %n stores how far the scan got and does not count as a field. "2024-01-06" gives 3 fields and
  // 10 consumed, which is the whole text; "2024-01-06 18:00" gives 6 fields and 16 consumed.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &year, &month, &day,
                                 &consumed, &separator, &hour, &minute, &consumed);
  const bool dateAlone = fields == 3 && consumed == static_cast<int>(text.size());
  if (!dateAlone && (fields != 6 || (separator != ' ' && separator != 'T'))) {
    return std::nullopt;
  }
  // Whatever follows the minutes must be exactly the seconds: in "2024-01-06 18:00:30" the rest is
  // ":30", and 16 + 3 reaches the end. A date alone has nothing left and skips this with its clock
  // at 00:00:00.
  if (consumed != static_cast<int>(text.size())) {
    int secondsConsumed = 0;
    if (std::sscanf(text.c_str() + consumed, ":%2d%n", &second, &secondsConsumed) != 1 ||
        consumed + secondsConsumed != static_cast<int>(text.size())) {
      return std::nullopt;
    }
  }
  // The month is checked before daysInMonth uses it. 2024-02-30 is refused here rather than
  // carried over into March.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      !validClock(hour, minute, second)) {
    return std::nullopt;
  }
  return standin::localTime(year, month, day, hour, minute, second);
}

}  // namespace

std::optional<time_t> parseLocalTime(const std::string& text, time_t now) {
  try {
    if (const std::optional<time_t> relative = standin::parseRelativeTime(text, now)) {
      return relative;
    }
    return parseLocalTimeForms(text, now);
  } catch (const standin::TimeOutOfRange&) {
    throw TimeOutOfRange(text);  // named as the user wrote it
  }
}

time_t localStartOf(time_t time, int minutes) {
  const std::tm parts = localParts(time);
  // For 18:47:12 and 30 minutes, 47 % 30 is 17, so the time moves back 17 * 60 + 12 = 1032 seconds
  // to 18:30:00. `minutes` must not be 0, and above 60 the result is still the start of the hour,
  // as only tm_min is used.
  return time - static_cast<time_t>(parts.tm_min % minutes) * 60 - parts.tm_sec;
}

std::string formatLocalTime(time_t time, const char* format) {
  const std::tm parts = localParts(time);
  char text[128];
  // strftime answers 0 when the result does not fit the buffer, which gives an empty string.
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
  // A span of exactly 24 hours takes the long form, since its two clock times would be the same;
  // so does an end before its start. One over midnight, such as 23:30-00:30, stays short.
  if (end >= start && end - start < day) {
    return (withDay ? formatLocalTime(start, "%Y-%m-%d ") : "") + localClock(start) + "-" +
           localClock(end);
  }
  return localDateTime(start) + " to " + localDateTime(end);
}

}  // namespace pvrhost
