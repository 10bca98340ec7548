#include "ReplyPacing.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace standin {

void paceReply(httplib::Response& response, int bytesPerSecond, std::function<bool()> stopping) {
  if (bytesPerSecond <= 0 || response.body.empty() || response.content_provider_) {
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
  const size_t slice = std::max<size_t>(1024, static_cast<size_t>(bytesPerSecond) / 50);
  auto began = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  response.set_content_provider(
      body->size(), contentType.c_str(),
      [body, slice, began, bytesPerSecond, stopping](size_t offset, size_t,
                                                     httplib::DataSink& sink) {
        using Clock = std::chrono::steady_clock;
        if (!*began) {
          *began = Clock::now();
        }
        const size_t length = std::min(slice, body->size() - offset);
        // The slice goes out once the time of the bytes before it has passed.
        const auto due =
            **began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(offset) / bytesPerSecond));
        while (Clock::now() < due) {
          if (stopping()) {
            return false;
          }
          std::this_thread::sleep_for(
              std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
        }
        return sink.write(body->data() + offset, length);
      });
}

}  // namespace standin
