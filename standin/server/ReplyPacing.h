#pragma once
// Replies paced like a home network: a body written no faster than a given number of bytes per
// second, from the moment its first byte goes out.

#include <functional>

#include <httplib.h>

namespace standin {

// Replaces the body of `response` by one written at `bytesPerSecond` (above 0) in slices of a
// fiftieth of a second, with its Content-Length and Content-Type as they were. A response whose
// body already comes from a provider (a connection cut mid-body) is left as it is. `stopping`
// answering true ends the paced write, as a stopped server ends every write.
void paceReply(httplib::Response& response, int bytesPerSecond, std::function<bool()> stopping);

}  // namespace standin
