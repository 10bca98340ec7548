#include "LocalTime.h"

#include <cctype>

namespace standin {

namespace {

// A `count` of 0 passes, so a caller that needs a digit has to check for that itself.
bool allDigits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) {
    return false;
  }
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// Call only after allDigits has accepted the same range; std::stoi throws on text without a
// number.
int digitsAt(const std::string& text, size_t from, size_t count) {
  return std::stoi(text.substr(from, count));
}

bool sameClock(std::time_t time, const std::tm& wall) {
  std::tm local{};
  localtime_r(&time, &local);
  return local.tm_year == wall.tm_year && local.tm_mon == wall.tm_mon &&
         local.tm_mday == wall.tm_mday && local.tm_hour == wall.tm_hour &&
         local.tm_min == wall.tm_min && local.tm_sec == wall.tm_sec;
}

// The times at most an hour from `time` that show the same local clock time: both passes of a
// repeated hour, whichever of them mktime chose.
constexpr std::time_t kPassDistances[] = {-3600, -1800, 0, 1800, 3600};

}  // namespace

std::string guideDateTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d%m%Y%H%M", &local);
  return text;
}

std::optional<std::time_t> parseCommandDateTime(const std::string& text) {
  if (text.size() != 15 || text[8] != '_' || !allDigits(text, 0, 8) || !allDigits(text, 9, 6)) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_mday = digitsAt(text, 0, 2);
  local.tm_mon = digitsAt(text, 2, 2) - 1;
  local.tm_year = digitsAt(text, 4, 4) - 1900;
  local.tm_hour = digitsAt(text, 9, 2);
  local.tm_min = digitsAt(text, 11, 2);
  local.tm_sec = digitsAt(text, 13, 2);
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return std::nullopt;
  }
  const std::tm wall = local;
  std::time_t time = std::mktime(&local);
  // mktime moves 31 February to March; such a date is not a date.
  if (time == -1 || local.tm_mday != wall.tm_mday || local.tm_mon != wall.tm_mon) {
    return std::nullopt;
  }
  // A repeated hour is read as its first pass, as the add-on reads the server's times. A time
  // the clocks skip keeps what mktime made of it.
  for (const std::time_t distance : kPassDistances) {
    if (sameClock(time + distance, wall)) {
      return time + distance;
    }
  }
  return time;
}

std::optional<std::time_t> laterPass(std::time_t time) {
  std::tm wall{};
  localtime_r(&time, &wall);
  for (const std::time_t distance : kPassDistances) {
    if (distance > 0 && sameClock(time + distance, wall)) {
      return time + distance;
    }
  }
  return std::nullopt;
}

std::optional<int> parseClockTime(const std::string& text) {
  if (text.size() != 5 || text[2] != ':' || !allDigits(text, 0, 2) || !allDigits(text, 3, 2)) {
    return std::nullopt;
  }
  int hour = digitsAt(text, 0, 2);
  int minute = digitsAt(text, 3, 2);
  if (hour > 23 || minute > 59) {
    return std::nullopt;
  }
  return hour * 60 + minute;
}

std::time_t localTimeOnDay(std::time_t reference, int dayOffset, int minuteOfDay) {
  std::tm local{};
  localtime_r(&reference, &local);
  // The day may leave its month: 30 June plus 3 makes day 33 of June, which mktime turns into 3
  // July.
  local.tm_mday += dayOffset;
  local.tm_hour = minuteOfDay / 60;
  local.tm_min = minuteOfDay % 60;
  local.tm_sec = 0;
  // Let mktime decide on summer time for the day asked for.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::optional<std::time_t> parseRelativeTime(const std::string& text, std::time_t now) {
  if (text.size() > 4 && text.compare(0, 3, "now") == 0 && (text[3] == '+' || text[3] == '-')) {
    const char unit = text.back();
    // Five characters are not digits: "now", the sign and the unit. "now+90m" has 7, so `count` is
    // 2.
    const size_t count = text.size() - 5;
    if ((unit != 'm' && unit != 'h') || count == 0 || count > 4 || !allDigits(text, 4, count)) {
      return std::nullopt;
    }
    long seconds = digitsAt(text, 4, count) * (unit == 'h' ? 3600L : 60L);
    return text[3] == '+' ? now + seconds : now - seconds;
  }
  // "+Nd HH:MM"
  const size_t dayMark = text.find("d ");
  // The mark at 2 to 4 allows one to three digits of days. In "+1d 20:15", the shortest form, it
  // is at 2 and the clock time starts at 4.
  if (text.size() < 9 || (text[0] != '+' && text[0] != '-') || dayMark == std::string::npos ||
      dayMark < 2 || dayMark > 4 || !allDigits(text, 1, dayMark - 1)) {
    return std::nullopt;
  }
  std::optional<int> clock = parseClockTime(text.substr(dayMark + 2));
  if (!clock) {
    return std::nullopt;
  }
  int days = digitsAt(text, 1, dayMark - 1);
  return localTimeOnDay(now, text[0] == '+' ? days : -days, *clock);
}

}  // namespace standin
