// The TimeZone setting's hours as a guide shift in seconds, for every float: the input's first
// four bytes as a float's bits (NaN, infinities and subnormals included), and the input as the
// text of the setting. The answer must be the header's contract: the exact product with 3600
// truncated toward zero when that fits an int, else false with 0 seconds.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzHost.h"
#include "client.h"

namespace {

void Check(float fHours) {
  int iSeconds = 12345;
  const bool bShifted = TimeZoneToShiftSeconds(fHours, iSeconds);
  // A float has 24 significant bits and 3600 twelve: their product is exact in a double.
  const double fTruncated = std::trunc(static_cast<double>(fHours) * 3600.0);
  const bool bFits = fTruncated >= static_cast<double>(INT_MIN) &&
                     fTruncated <= static_cast<double>(INT_MAX);  // false for NaN
  const int iExpected = bFits ? static_cast<int>(fTruncated) : 0;
  if (bShifted != bFits || iSeconds != iExpected) {
    fprintf(stderr, "fuzz_timezone: %.9g hours answered %s with %d seconds, expected %s with %d\n",
            static_cast<double>(fHours), bShifted ? "true" : "false", iSeconds,
            bFits ? "true" : "false", iExpected);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  float fHours;
  if (size >= sizeof(fHours)) {
    memcpy(&fHours, data, sizeof(fHours));
    Check(fHours);
  }
  Check(strtof(fuzzing::Text(data, size).c_str(), nullptr));
  return 0;
}
