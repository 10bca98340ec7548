/*
 * The paths come from macros that must be defined when this is compiled, and nothing is checked on
 * disk: a missing piece shows only when a caller uses its path.
 */
#include "TestPaths.h"

namespace standin::test {

std::string HostDir() {
  return NIMBREL_HOST_DIR;
}
std::string HostWithoutDemuxDir() {
  return NIMBREL_HOST_WITHOUT_DEMUX_DIR;
}
std::string AddonDir() {
  return NIMBREL_ADDON_DIR;
}
std::string AddonLibraryPath() {
  return AddonDir() + "/pvr.nimbrel.so";
}
std::string CapabilitiesFixturePath() {
  return NIMBREL_CAPABILITIES_FIXTURE;
}
std::string ServerSampleDir() {
  return NIMBREL_SERVER_SAMPLE_DIR;
}
std::string PvrhostExecutable() {
  return NIMBREL_PVRHOST_PROGRAM;
}
std::string StandInServerExecutable() {
  return NIMBREL_STANDIN_SERVER_PROGRAM;
}
std::string BuildDir() {
  return NIMBREL_BUILD_DIR;
}
std::string HostTestDataDir() {
  return NIMBREL_HOST_TEST_DATA_DIR;
}

}  // namespace standin::test
