#include "ReplyPacing.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `due`, in steps short enough to notice a stop; false when stopped first.
bool waitUntil(Clock::time_point due, const std::function<bool()>& stopping) {
  while (Clock::now() < due) {
    if (stopping()) {
      return false;
    }
    std::this_thread::sleep_for(
        std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
  }
  return true;
}

}  // namespace

void writeBody(httplib::Response& response, const BodyWriting& writing,
               std::function<bool()> stopping) {
  const bool paced = writing.bytesPerSecond > 0;
  const bool stalls = writing.stallMidBody.count() > 0;
  if (response.body.empty() || response.content_provider_ ||
      (!paced && !writing.cutMidBody && !stalls)) {
    return;
  }
  const std::string contentType = response.get_header_value("Content-Type");
  auto body = std::make_shared<std::string>(std::move(response.body));
  response.body.clear();
  // The library counted both already, for the body as it was; the provider sets the type again,
  // and the length is set here, as the library sets it only before its post-routing step.
  response.headers.erase("Content-Length");
  response.headers.erase("Content-Type");
  response.set_header("Content-Length", std::to_string(body->size()));
  const size_t half = body->size() / 2;
  const size_t end = writing.cutMidBody ? half : body->size();
  const size_t slice =
      paced ? std::max<size_t>(1024, static_cast<size_t>(writing.bytesPerSecond) / 50) : end;
  auto began = std::make_shared<std::optional<Clock::time_point>>();
  // The time the stall moved the pacing on by, once it has come.
  auto stalled = std::make_shared<std::optional<Clock::duration>>();
  const double rate = writing.bytesPerSecond;
  const Clock::duration stall = writing.stallMidBody;
  response.set_content_provider(
      body->size(), contentType.c_str(),
      [body, half, end, slice, began, stalled, stall, rate, paced, stopping](
          size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= end) {
          return false;  // the library then closes the connection with the rest unsent
        }
        if (!*began) {
          *began = Clock::now();
        }
        if (stall.count() > 0 && offset >= half && !*stalled) {
          *stalled = stall;
          if (!waitUntil(Clock::now() + stall, stopping)) {
            return false;
          }
        }
        // A slice goes out once the time of the bytes before it (and of the stall) has passed.
        if (paced && !waitUntil(**began + stalled->value_or(Clock::duration::zero()) +
                                    std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(offset / rate)),
                                stopping)) {
          return false;
        }
        // A stall to come ends the slice at the half.
        const size_t until = stall.count() > 0 && offset < half ? half : end;
        return sink.write(body->data() + offset, std::min(slice, until - offset));
      });
}

}  // namespace standin
