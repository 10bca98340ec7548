// ParseDateTime in both forms and ReadMarkerValue on any text. Twelve leading digits read in the
// digits-only form must give the same time as the same fields written in the dotted form, and a
// text must read the same whatever was read before it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "FuzzHost.h"

namespace {

bool StartsWithTwelveDigits(const std::string& strText) {
  if (strText.size() < 12)
    return false;
  for (size_t i = 0; i < 12; i++) {
    if (strText[i] < '0' || strText[i] > '9')
      return false;
  }
  return true;
}

// The markers of a playlist line ("#EXTINF:-1 tvg-id="..." tvg-name=... group-title=...").
const char* const kMarkers[] = {
    "tvg-id=", "tvg-name=", "tvg-logo=", "tvg-shift=", "group-title=", "radio="};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Stateless: one store serves every input.
  static auto store = testing_support::ScriptedStore::Create("");
  std::string strText = fuzzing::Text(data, size);

  store->ParseDateTime(strText, false);
  time_t iDigits = store->ParseDateTime(strText, true);
  // One text, one instant: read again after a time of summer and after one of winter, it reads the
  // same (mktime left to itself settles a repeated hour by the conversion before it).
  for (const char* strSeason : {"150720261200", "150120261200"}) {
    store->ParseDateTime(strSeason, true);
    time_t iAgain = store->ParseDateTime(strText, true);
    if (iAgain != iDigits) {
      fprintf(stderr, "fuzz_datetime: '%s' reads %lld, after '%s' %lld\n", strText.c_str(),
              static_cast<long long>(iDigits), strSeason, static_cast<long long>(iAgain));
      abort();
    }
  }
  if (StartsWithTwelveDigits(strText)) {
    // DDMMYYYYhhmm as DD.MM.YYYY hh:mm.
    std::string strDotted = strText.substr(0, 2) + "." + strText.substr(2, 2) + "." +
                            strText.substr(4, 4) + " " + strText.substr(8, 2) + ":" +
                            strText.substr(10, 2);
    time_t iDotted = store->ParseDateTime(strDotted, false);
    if (iDotted != iDigits) {
      fprintf(stderr, "fuzz_datetime: '%s' reads %lld, '%s' reads %lld\n",
              strText.substr(0, 12).c_str(), static_cast<long long>(iDigits), strDotted.c_str(),
              static_cast<long long>(iDotted));
      abort();
    }
  }

  for (const char* strMarker : kMarkers)
    store->ReadMarkerValue(strText, strMarker);
  // A marker of the input's own: the text before its first line break, read in the rest.
  size_t iBreak = strText.find('\n');
  if (iBreak != std::string::npos) {
    std::string strMarker = strText.substr(0, iBreak);
    std::string strLine = strText.substr(iBreak + 1);
    store->ReadMarkerValue(strLine, strMarker.c_str());
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
