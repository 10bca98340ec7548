#pragma once
// How a reply's body goes out once it is made: paced like a home network (no faster than a given
// number of bytes per second, from the moment its first byte goes out), and cut or stalled
// mid-body when the server is told to fail so. They work on the bytes as sent, compressed ones
// included.

#include <chrono>
#include <functional>

#include <httplib.h>

namespace standin {

struct BodyWriting {
  int bytesPerSecond = 0;                     // 0: as fast as the link goes
  bool cutMidBody = false;                    // the first half only, then the connection closes
  std::chrono::milliseconds stallMidBody{0};  // after the first half, this long without a byte
};

// Writes the body of `response` as `writing` says, in slices of a fiftieth of a second when paced,
// with its Content-Length (the whole body's, also when cut) and Content-Type as they were. A
// response with no body, or with no switch on, is left as it is. `stopping` answering true ends a
// paced or stalled write, as a stopped server ends every write.
void writeBody(httplib::Response& response, const BodyWriting& writing,
               std::function<bool()> stopping);

}  // namespace standin
