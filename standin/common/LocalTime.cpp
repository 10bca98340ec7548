/*
 * Converts between written local times and time_t. Text is checked for its shape before its
 * numbers are used; dates and day offsets then go through localTime, where mktime decides on
 * summer time and overflow becomes TimeOutOfRange. Hour and minute offsets are plain seconds added
 * to the given time, so they can land on another clock time than expected when the clocks change.
 * The passes of a repeated hour are found by trying nearby times and comparing the clock they
 * show.
 */
#include "LocalTime.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "WholeNumber.h"

namespace standin {

namespace {

std::tm localParts(std::time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  return parts;
}

bool allDigits(const std::string& text, size_t from, size_t count) {
  return from + count <= text.size() &&
         parseWholeNumber(std::string_view(text).substr(from, count)).has_value();
}

// Call only once allDigits has accepted a range that covers this one, since an empty result is not
// checked for here. Callers read at most four digits, which fit an int.
int digitsAt(const std::string& text, size_t from, size_t count) {
  return static_cast<int>(*parseWholeNumber(std::string_view(text).substr(from, count)));
}

// Leaves tm_isdst out of the comparison, because the two passes of a repeated hour can differ in
// just that field.
bool sameClock(std::time_t time, const std::tm& wall) {
  const std::tm local = localParts(time);
  return local.tm_year == wall.tm_year && local.tm_mon == wall.tm_mon &&
         local.tm_mday == wall.tm_mday && local.tm_hour == wall.tm_hour &&
         local.tm_min == wall.tm_min && local.tm_sec == wall.tm_sec;
}

// The times at most an hour from `time` that show the same local clock time: both passes of a
// repeated hour, whichever of them mktime chose.
constexpr std::time_t kPassDistances[] = {-3600, -1800, 0, 1800, 3600};

// Reads a signed count of days, hours or minutes ("+1d", "-30m") after `from`; the unit is 0
// when the text is of another form.
char readOffset(const std::string& text, size_t from, long long& amount) {
  const std::string_view offset = std::string_view(text).substr(from);
  // A sign, one to eight digits and a unit make 3 to 10 characters. The cap keeps the count at
  // 99999999 or less, so multiplying it by 3600 in fromNow stays far inside long long.
  if (offset.size() < 3 || offset.size() > 10 || (offset[0] != '+' && offset[0] != '-')) {
    return 0;
  }
  const char unit = offset.back();
  const std::optional<long long> count =
      parseWholeNumber(offset.substr(1, offset.size() - 2), Sign::none);
  if (!count || (unit != 'd' && unit != 'h' && unit != 'm')) {
    return 0;
  }
  amount = offset[0] == '-' ? -*count : *count;
  return unit;
}

// `amount` days after the day of `now`, at `minuteOfDay`, or at now's own clock time when there
// is none.
std::time_t onDayAfter(std::time_t now, long long amount, std::optional<int> minuteOfDay,
                       const std::string& text) {
  if (amount > 100000 || amount < -100000) {
    throw TimeOutOfRange(text);
  }
  const int days = static_cast<int>(amount);
  if (minuteOfDay) {
    return localTimeOnDay(now, days, *minuteOfDay);
  }
  const std::tm parts = localParts(now);
  // localTimeOnDay works in whole minutes, so the seconds of `now` are added afterwards: "+1d" at
  // 12:00:45 is 12:00 the next day plus 45.
  return localTimeOnDay(now, days, parts.tm_hour * 60 + parts.tm_min) + parts.tm_sec;
}

std::time_t fromNow(std::time_t now, long long amount, char unit, const std::string& text) {
  const long long seconds = now + amount * (unit == 'h' ? 3600 : 60);
  if (!fitsTime(seconds)) {
    throw TimeOutOfRange(text);
  }
  return static_cast<std::time_t>(seconds);
}

}  // namespace

bool fitsTime(long long seconds) {
  return seconds >= static_cast<long long>(std::numeric_limits<std::time_t>::min()) &&
         seconds <= static_cast<long long>(std::numeric_limits<std::time_t>::max());
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 lets mktime find out whether summer time applies; the 0 from the initialiser would declare
  // standard time even in summer.
  parts.tm_isdst = -1;
  // mktime's -1 is also the valid time one second before the epoch, so errno tells an overflow
  // apart. It is cleared first because a successful call need not reset it.
  errno = 0;
  const std::time_t time = std::mktime(&parts);
  if (time == static_cast<std::time_t>(-1) && errno == EOVERFLOW) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    throw TimeOutOfRange(text);
  }
  return time;
}

std::time_t localTimeOnDay(std::time_t reference, int dayOffset, int minuteOfDay) {
  const std::tm day = localParts(reference);
  // The offset is added to the day of the month, not as 86400 seconds a day, so the clock time is
  // kept across a day of 23 or 25 hours. A `minuteOfDay` of 1440 becomes hour 24, minute 0.
  return localTime(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday + dayOffset, minuteOfDay / 60,
                   minuteOfDay % 60);
}

std::time_t firstPass(std::time_t time) {
  const std::tm wall = localParts(time);
  for (const std::time_t distance : kPassDistances) {
    // Looks only backwards. In Central Europe 1729992600 is the second 02:30 of 2024-10-27; 3600
    // seconds earlier the clock shows 02:30 too, so 1729989000 is returned.
    if (distance < 0 && sameClock(time + distance, wall)) {
      return time + distance;
    }
  }
  return time;
}

std::optional<std::time_t> laterPass(std::time_t time) {
  const std::tm wall = localParts(time);
  for (const std::time_t distance : kPassDistances) {
    if (distance > 0 && sameClock(time + distance, wall)) {
      return time + distance;
    }
  }
  return std::nullopt;
}

std::optional<int> parseClockTime(const std::string& text, DayEnd dayEnd) {
  const size_t colon = text.find(':');
  // Without a colon `colon` is npos, which is above 2 and so refused. The exact length demands two
  // minute digits: "9:05" has its colon at 1 and 4 characters.
  if (colon < 1 || colon > 2 || text.size() != colon + 3 || !allDigits(text, 0, colon) ||
      !allDigits(text, colon + 1, 2)) {
    return std::nullopt;
  }
  const int hour = digitsAt(text, 0, colon);
  const int minute = digitsAt(text, colon + 1, 2);
  const bool endOfDay = dayEnd == DayEnd::included && hour == 24 && minute == 0;
  if ((hour > 23 && !endOfDay) || minute > 59) {
    return std::nullopt;
  }
  return hour * 60 + minute;
}

std::optional<std::time_t> parseRelativeTime(const std::string& text, std::time_t now) {
  if (text == "now") {
    return now;
  }
  const size_t space = text.find(' ');
  // Without a space, npos makes this the whole text. Only the first space splits, so a second one
  // lands in the clock text and is refused there.
  const std::string day = text.substr(0, space);
  std::optional<int> clock;
  if (space != std::string::npos) {
    clock = parseClockTime(text.substr(space + 1), DayEnd::included);
    if (!clock) {
      return std::nullopt;
    }
  }
  const std::pair<const char*, int> named[] = {{"today", 0}, {"tomorrow", 1}, {"yesterday", -1}};
  for (const auto& [name, days] : named) {
    if (day == name) {
      return localTimeOnDay(now, days, clock.value_or(0));
    }
  }
  // "now+30m" is "+30m": the server's sample has written it so.
  const size_t from = day.rfind("now", 0) == 0 ? 3 : 0;
  long long amount = 0;
  const char unit = readOffset(day, from, amount);
  if (unit == 'd' && from == 0) {
    return onDayAfter(now, amount, clock, text);
  }
  if ((unit == 'h' || unit == 'm') && !clock) {
    return fromNow(now, amount, unit, text);
  }
  return std::nullopt;
}

std::string guideDateTime(std::time_t time) {
  const std::tm local = localParts(time);
  char text[32];
  std::strftime(text, sizeof text, "%d%m%Y%H%M", &local);
  return text;
}

std::optional<std::time_t> parseCommandDateTime(const std::string& text) {
  if (text.size() != 15 || text[8] != '_' || !allDigits(text, 0, 8) || !allDigits(text, 9, 6)) {
    return std::nullopt;
  }
  std::tm wall{};
  wall.tm_mday = digitsAt(text, 0, 2);
  wall.tm_mon = digitsAt(text, 2, 2) - 1;
  wall.tm_year = digitsAt(text, 4, 4) - 1900;
  wall.tm_hour = digitsAt(text, 9, 2);
  wall.tm_min = digitsAt(text, 11, 2);
  wall.tm_sec = digitsAt(text, 13, 2);
  // mktime would carry hour 25 or month 13 onwards, so the ranges are checked before it runs. The
  // day has no upper limit here; comparing the date after the conversion catches 31 February.
  if (wall.tm_mon < 0 || wall.tm_mon > 11 || wall.tm_mday < 1 || wall.tm_hour > 23 ||
      wall.tm_min > 59 || wall.tm_sec > 59) {
    return std::nullopt;
  }
  std::time_t time = 0;
  try {
    time = localTime(wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday, wall.tm_hour, wall.tm_min,
                     wall.tm_sec);
  } catch (const TimeOutOfRange&) {
    return std::nullopt;
  }
  // mktime moves 31 February to March; such a date is not a date.
  const std::tm made = localParts(time);
  if (time == -1 || made.tm_mday != wall.tm_mday || made.tm_mon != wall.tm_mon) {
    return std::nullopt;
  }
  // A repeated hour is read as its first pass, as the add-on reads the server's times. A time
  // the clocks skip keeps what mktime made of it.
  return firstPass(time);
}

}  // namespace standin
