#include "LocalDateTime.h"

#include <algorithm>
#include <limits>

namespace {

// The local time `fields` as seconds of a clock that never changes its offset (the fields read as
// UTC), in 64 bits, so that the times at both ends of a 32-bit time value compare exactly. Months
// out of range move into the year first, then days, hours, minutes and seconds add up as they
// are, which is how mktime normalises them.
long long WallSeconds(const struct tm& fields) {
  long long iYear = 1900LL + fields.tm_year + fields.tm_mon / 12;
  int iMonth = fields.tm_mon % 12;
  if (iMonth < 0) {
    iMonth += 12;
    iYear--;
  }
  // Days since 1 January 1970 of the month's first day, counted in years that begin in March so
  // that the leap day comes last.
  const long long iMarchYear = iMonth < 2 ? iYear - 1 : iYear;
  const long long iEra = (iMarchYear >= 0 ? iMarchYear : iMarchYear - 399) / 400;
  const long long iYearOfEra = iMarchYear - iEra * 400;
  const int iMarchMonth = (iMonth + 10) % 12;
  const long long iDayOfEra =
      iYearOfEra * 365 + iYearOfEra / 4 - iYearOfEra / 100 + (153 * iMarchMonth + 2) / 5;
  const long long iDays = iEra * 146097 + iDayOfEra - 719468 + (fields.tm_mday - 1);
  return iDays * 86400 + fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
}

// The offset from UTC, in seconds, of local time at `iTime`.
long OffsetAt(time_t iTime) {
  struct tm local;
  return localtime_r(&iTime, &local) ? local.tm_gmtoff : 0;
}

// mktime of `fields` with summer time fixed to `iIsDst`: the time read with the zone's standard
// offset (0) or its summer offset (1), whether or not the clock shows it then.
struct Reading {
  time_t iTime;
  long iOffset;  // the offset at iTime
  bool bShown;   // whether the clock shows `fields` at iTime
};
Reading ReadWithOffset(const struct tm& fields, int iIsDst, long long iWall) {
  struct tm converted = fields;
  converted.tm_isdst = iIsDst;
  const time_t iTime = mktime(&converted);
  const bool bShown = iTime != static_cast<time_t>(-1) &&
                      static_cast<long long>(iTime) + converted.tm_gmtoff == iWall;
  return {iTime, converted.tm_gmtoff, bShown};
}

// Whether the offset a day before or a day after `iTime` differs from `iOffset`, the offset at it.
bool OffsetChangesNear(time_t iTime, long iOffset) {
  static const time_t kDay = 86400;
  const time_t iEarliest = std::numeric_limits<time_t>::min() + kDay;
  const time_t iLatest = std::numeric_limits<time_t>::max() - kDay;
  return OffsetAt(iTime < iEarliest ? std::numeric_limits<time_t>::min() : iTime - kDay) !=
             iOffset ||
         OffsetAt(iTime > iLatest ? std::numeric_limits<time_t>::max() : iTime + kDay) != iOffset;
}

// Whether the local time `iWall` (WallSeconds) lies so far outside what time_t holds that no
// zone's offset brings it back in (offsets stay well within a day): no instant of this platform
// shows it, and mktime answers -1, though with a 32-bit time_t only after searching for an
// instant at length (tens of microseconds for each reading, which a record without a date, read
// as year 0, would cost every time).
bool BeyondTimeValues(long long iWall) {
  // The wall seconds of int fields lie far inside long long, a day either way included.
  static const long long kDay = 86400;
  return iWall + kDay < static_cast<long long>(std::numeric_limits<time_t>::min()) ||
         iWall - kDay > static_cast<long long>(std::numeric_limits<time_t>::max());
}

}  // namespace

PVRIptvLocalOccurrences LocalTimeOccurrences(const struct tm& fields) {
  const long long iWall = WallSeconds(fields);
  const time_t iFailed = static_cast<time_t>(-1);
  if (BeyondTimeValues(iWall))
    return {iFailed, iFailed};
  const Reading standard = ReadWithOffset(fields, 0, iWall);
  // A day away from any change of offset, a reading the clock shows is the only one. The summer
  // reading is then not asked for: in a zone without summer time mktime searches years for one.
  if (standard.bShown && !OffsetChangesNear(standard.iTime, standard.iOffset))
    return {standard.iTime, standard.iTime};
  const Reading summer = ReadWithOffset(fields, 1, iWall);

  if (standard.bShown && summer.bShown) {
    // Both readings are shown: the repeated hour (or one and the same instant).
    return standard.iTime < summer.iTime ? PVRIptvLocalOccurrences{standard.iTime, summer.iTime}
                                         : PVRIptvLocalOccurrences{summer.iTime, standard.iTime};
  }
  if (standard.bShown)
    return {standard.iTime, standard.iTime};
  if (summer.bShown)
    return {summer.iTime, summer.iTime};

  if (standard.iTime == iFailed || summer.iTime == iFailed)
    return {iFailed, iFailed};
  // Neither reading is shown: the clock skipped this time. The change lies between the two
  // readings, at the first second with the later reading's offset.
  time_t iBefore = std::min(standard.iTime, summer.iTime);
  time_t iAfter = std::max(standard.iTime, summer.iTime);
  const long iAfterOffset = OffsetAt(iAfter);
  if (OffsetAt(iBefore) == iAfterOffset)
    return {standard.iTime, standard.iTime};
  while (iAfter - iBefore > 1) {
    const time_t iMiddle = iBefore + (iAfter - iBefore) / 2;
    if (OffsetAt(iMiddle) == iAfterOffset)
      iAfter = iMiddle;
    else
      iBefore = iMiddle;
  }
  return {iAfter, iAfter};
}

time_t LocalTimeToInstant(const struct tm& fields) {
  return LocalTimeOccurrences(fields).iFirst;
}

time_t ProgrammeEnd(time_t iStart, time_t iEnd) {
  if (iEnd >= iStart)
    return iEnd;
  struct tm local;
  if (localtime_r(&iEnd, &local)) {
    const time_t iLast = LocalTimeOccurrences(local).iLast;
    if (iLast >= iStart)
      return iLast;
  }
  return iStart;
}
