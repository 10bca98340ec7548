#pragma once
// Where the build laid out the pieces that the tests, the benchmark and the fuzz targets use: the
// one place that names them. The build compiles the paths of its own tree in.

#include <string>

namespace standin::test {

// The stand-in host's base directory, with the host's two libraries below it, and its variant
// whose PVR library lacks one name.
std::string HostDir();
std::string HostWithoutDemuxDir();
// The built add-on package directory and its library.
std::string AddonDir();
std::string AddonLibraryPath();
// A small add-on library whose capabilities answer an error (fixture_capabilities_answer).
std::string CapabilitiesFixturePath();
// The bundled sample data of the stand-in server (copy it before serving it).
std::string ServerSampleDir();
// The built programs: the command-line host and the stand-in server.
std::string PvrhostExecutable();
std::string StandInServerExecutable();
// The top of this build tree.
std::string BuildDir();
// Data directories of the stand-in host's tests (such as utf8-lineup).
std::string HostTestDataDir();

}  // namespace standin::test
