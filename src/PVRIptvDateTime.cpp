// The server's date texts, read and written in one place: ParseDateTime reads the local times of
// the guide and the record list ("DDMMYYYYhhmm"), DateTimeToString writes the local times of the
// timer commands ("DDMMYYYY_hhmmss").

#include "PVRIptvData.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "LocalDateTime.h"

time_t PVRIptvData::ParseDateTime(CStdString strDate, bool iDateFormat) {
  struct tm timeinfo;
  memset(&timeinfo, 0, sizeof(tm));

  if (iDateFormat)
    sscanf(strDate.c_str(), "%02d%02d%04d%02d%02d", &timeinfo.tm_mday, &timeinfo.tm_mon,
           &timeinfo.tm_year, &timeinfo.tm_hour, &timeinfo.tm_min);
  else
    sscanf(strDate.c_str(), "%02d.%02d.%04d%02d:%02d", &timeinfo.tm_mday, &timeinfo.tm_mon,
           &timeinfo.tm_year, &timeinfo.tm_hour, &timeinfo.tm_min);

  timeinfo.tm_mon -= 1;
  timeinfo.tm_year -= 1900;
  // The server writes local time; the zone's rules decide on summer time, so that a text means
  // the same instant whatever was read before it.
  return LocalTimeToInstant(timeinfo);
}

std::string PVRIptvData::DateTimeToString(time_t time) {
  struct tm timeinfo;
  char buffer[16];
  // A local year of other than four digits does not fit the fixed form: the text is empty then.
  if (!localtime_r(&time, &timeinfo) ||
      strftime(buffer, sizeof(buffer), "%d%m%Y_%H%M%S", &timeinfo) != 15)
    return std::string();
  return buffer;
}
