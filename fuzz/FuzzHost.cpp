#include "FuzzHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "PvrReports.h"
#include "standin/common/HostLibraryPaths.h"
#include "standin/common/LoadedLibrary.h"

namespace fuzzing {

namespace {

// The host's libraries stay loaded until the process ends, as in the media center, also after
// the binding unloads them at exit: LeakSanitizer's check at exit reads the thread-local storage
// of what they load (the TLS library under libcurl), which an unload would leave dangling.
void KeepHostLibrariesLoaded() {
  for (const std::string& library : {standin::addonLibraryFile(), standin::pvrLibraryFile()}) {
    try {
      // Closing a library opened with RTLD_NODELETE leaves it loaded.
      standin::LoadedLibrary(standin::test::HostDir() + library, RTLD_NOW | RTLD_NODELETE);
    } catch (const standin::HostError& error) {
      fprintf(stderr, "fuzz target: %s\n", error.what());
      abort();
    }
  }
}

testing_support::BoundHost& Binding() {
  // Made on first use and kept until exit, when its scratch directory is removed.
  static testing_support::BoundHost binding;
  return binding;
}

// Reads every record the add-on hands over, and every text an EPG tag points to, so that
// AddressSanitizer checks each of them, and keeps none: a generated document of hundreds of
// thousands of elements would otherwise cost the host gigabytes of copies.
void ReadRecord(int event, const void*, const void* record) {
  static const size_t kSizes[] = {
      sizeof(PVR_CHANNEL), sizeof(PVR_CHANNEL_GROUP), sizeof(PVR_CHANNEL_GROUP_MEMBER),
      sizeof(EPG_TAG),     sizeof(PVR_TIMER),         sizeof(PVR_RECORDING)};
  if (!record || event < 0 || static_cast<size_t>(event) >= sizeof(kSizes) / sizeof(kSizes[0]))
    return;
  static thread_local PVR_RECORDING copy;  // the largest record
  memcpy(&copy, record, kSizes[event]);
  // Used, so that the reads stay.
  static volatile size_t iTotal;
  iTotal = iTotal + reinterpret_cast<const unsigned char*>(&copy)[kSizes[event] - 1];
  if (event == STANDIN_PVR_EPG_TAG) {
    const EPG_TAG& tag = *static_cast<const EPG_TAG*>(record);
    size_t iLength = 0;
    for (const char* text : {tag.strTitle, tag.strPlotOutline, tag.strPlot, tag.strIconPath,
                             tag.strGenreDescription, tag.strEpisodeName}) {
      if (text)
        iLength += strlen(text);
    }
    iTotal = iTotal + iLength;
  }
}

}  // namespace

standin::HostServices& Host() {
  return Binding().host();
}

void ForgetHostRecords() {
  Host().clear();
}

std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

void Bind() {
  // A zone with summer time, so that mktime's own decision about it is exercised too.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  KeepHostLibrariesLoaded();
  Binding();
  static testing_support::PvrReports reports(standin::test::HostDir(), ReadRecord);
}

}  // namespace fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::Bind();
  return 0;
}
