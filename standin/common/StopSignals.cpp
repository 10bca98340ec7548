/*
 * Blocks the stop signals so that they stay pending, then collects them in a timed wait. The wait
 * is cut into slices of at most 100 ms, so the flag and the deadline are looked at between them.
 */
#include "StopSignals.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace standin {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

void StopSignals::wait(std::optional<long long> seconds, const std::atomic<bool>* finished) const {
  using Clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds slice = std::chrono::milliseconds(100);
  const std::optional<Clock::time_point> deadline =
      seconds ? std::optional<Clock::time_point>(Clock::now() + std::chrono::seconds(*seconds))
              : std::nullopt;
  while (finished == nullptr || !*finished) {
    std::chrono::nanoseconds wait = slice;
    if (deadline) {
      const Clock::duration left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        return;
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    }
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                           static_cast<long>(wait.count() % 1000000000)};
    // A timeout or an interrupted call returns -1, which leads back to the loop's checks. The
    // signal that ends the wait is consumed.
    if (sigtimedwait(&signals_, nullptr, &timeout) > 0) {
      return;
    }
  }
}

}  // namespace standin
