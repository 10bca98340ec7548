#pragma once
// Where the host finds its libraries, the add-on and the add-on's user data, and how it runs:
// what the command line gives the hosted add-on.

#include <string>

namespace pvrhost {

struct HostOptions {
  std::string hostDir;
  std::string addonPath;
  std::string userDir;
  std::string logPath;     // empty: no log file
  bool verbose = false;    // the add-on's log lines on standard error as they come
  int timeoutSeconds = 0;  // the total timeout of the host's fetches; 0: the host's own
};

}  // namespace pvrhost
