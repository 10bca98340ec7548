#pragma once
// What the stand-in server's tests share besides the common test support (scratch directories,
// text files, the sample server, running programs): a plain HTTP client that shows exactly what
// came over the wire, and readers for the server's documents.

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SampleServer.h"
#include "ScratchDirectory.h"
#include "TextFile.h"
#include "standin/server/StandInServer.h"

namespace standin::test {

// One HTTP exchange as it came over the socket.
struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // everything after the header, up to EOF
  bool connectionClosedEarly = false;          // fewer bytes than Content-Length promised
};

// A socket connected to 127.0.0.1:port, for the caller to close; throws when it cannot connect.
int connectLoopback(int port);

// Sends "GET target" with Connection: close (and each of `headers`, "Name: value") to
// 127.0.0.1:port and reads until the server closes.
RawResponse rawGet(int port, const std::string& target,
                   const std::vector<std::string>& headers = {});

// Every byte of `text` as %xx, as the add-on encodes a timer's title.
std::string percentEncodeAll(const std::string& text, bool upperCaseDigits = false);

// The commands' time form DDMMYYYY_HHMMSS in local time.
std::string commandTime(std::time_t time);

// Reads twelve digits DDMMYYYYhhmm as the add-on does: local time, and the first pass of an hour
// that the clocks repeat.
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

}  // namespace standin::test
