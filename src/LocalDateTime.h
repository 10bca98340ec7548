#pragma once
// Local wall-clock times of the process's time zone as instants, decided by the zone's own rules
// alone. mktime with tm_isdst -1 settles a time that the clock shows twice from the offset of the
// conversion before it, so the same text could mean two instants within one load; these answers
// never depend on what was converted before.

#include <ctime>

// The instants at which the clock of the process's time zone shows the local time `fields`
// (year, month, day, hour, minute, second as mktime takes them; values out of their range are
// normalised as mktime normalises them; tm_isdst is not read). `iFirst` and `iLast` are its first
// and last occurrence: equal for a time the clock shows once, an hour (or the zone's step) apart
// for a time in the hour that is repeated when summer time ends. A time the clock skips when
// summer time begins never occurs: both are then the instant of the change. Both are -1 when
// mktime cannot represent the time.
struct PVRIptvLocalOccurrences {
  time_t iFirst;
  time_t iLast;
};
PVRIptvLocalOccurrences LocalTimeOccurrences(const struct tm& fields);

// The instant of the local time `fields`: its first occurrence (LocalTimeOccurrences). Outside
// the changes of the zone's offset this is exactly what mktime answers.
time_t LocalTimeToInstant(const struct tm& fields);

// The end to keep for a guide programme that starts at `iStart` and whose end text means `iEnd`
// (its first occurrence). An end before the start only because its text lies in a repeated hour
// takes that hour's second occurrence; an end that is still before the start becomes the start.
// An end at or after the start is kept as it is.
time_t ProgrammeEnd(time_t iStart, time_t iEnd);
