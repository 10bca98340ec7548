#pragma once
// What the stand-in server's tests share: throw-away data directories, a plain HTTP client that
// shows exactly what came over the wire, readers for the server's documents, and a way to run
// the command-line program.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <httplib.h>

#include "standin/server/StandInServer.h"

namespace standin::test {

// A fresh directory below the system's temporary directory, removed with everything in it when
// the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return directory; }

 private:
  std::filesystem::path directory;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// One HTTP exchange as it came over the socket.
struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // everything after the header, up to EOF
  bool connectionClosedEarly = false;          // fewer bytes than Content-Length promised
};

// A socket connected to 127.0.0.1:port, for the caller to close; throws when it cannot connect.
int connectLoopback(int port);

// Sends "GET target" with Connection: close to 127.0.0.1:port and reads until the server closes.
RawResponse rawGet(int port, const std::string& target);

// Every byte of `text` as %xx, as the add-on encodes a timer's title.
std::string percentEncodeAll(const std::string& text, bool upperCaseDigits = false);

// The commands' time form DDMMYYYY_HHMMSS in local time.
std::string commandTime(std::time_t time);

// Reads twelve digits DDMMYYYYhhmm as the add-on does (sscanf, then mktime in local time).
std::time_t readGuideTime(const std::string& text);

// The local time `hour`:`minute` on the day `dayOffset` days after today.
std::time_t localClockTime(int dayOffset, int hour, int minute);

// The elements `element` directly below the element at `path` of `document` ("records", or
// "result/channels": the root and the first child of each name below it), each as its attributes.
using Attributes = std::map<std::string, std::string>;
std::vector<Attributes> elementsOf(const std::string& document, const std::string& path,
                                   const char* element);

struct GuideProgramme {
  std::time_t start;
  std::time_t stop;
  std::string title;
};
struct GuideChannel {
  std::string id;
  std::string name;
  std::vector<GuideProgramme> programmes;
};
std::vector<GuideChannel> readGuide(const std::string& document);

// A finished run of a program: its exit status and what it wrote to standard output and error.
struct ProgramRun {
  int exitStatus;
  std::string output;
};
ProgramRun runProgram(const std::vector<std::string>& arguments);

// A running program whose standard output and error come through one pipe.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& arguments);
  ~RunningProgram();  // kills the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // The next line of output, without its line end; empty at the end of the output.
  std::string readLine();
  void sendSignal(int signal);
  // Waits for the program to end; answers its exit status (128 + signal when killed by one).
  int wait();
  // Everything the program wrote that readLine has not taken yet, up to its end.
  std::string restOfOutput();

 private:
  pid_t pid = -1;
  int output = -1;
  std::string pending;
};

// The body of a 200 answer to GET `target` from 127.0.0.1:port; throws on anything else.
std::string fetchBody(int port, const std::string& target);

// A server on a fresh copy of the bundled sample, started on a free port of 127.0.0.1 and stopped
// with the object.
struct SampleServer {
  SampleServer();
  // GET `target` (path and query) with a new client; an empty result when nothing came back.
  httplib::Result get(const std::string& target);
  // fetchBody from this server.
  std::string fetch(const std::string& target);

  TemporaryDirectory directory;
  StandInServer server;
};

}  // namespace standin::test
