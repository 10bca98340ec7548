#pragma once
// How a stand-in program that serves until it is told to stop waits: SIGINT and SIGTERM go to the
// one thread that waits for them, never to a server's threads, and an optional time limit ends
// the wait as they would.

#include <signal.h>

#include <atomic>
#include <optional>

namespace standin {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts afterwards:
  // construct before the server starts its threads.
  StopSignals();

  // Returns once SIGINT or SIGTERM has arrived, `seconds` have passed (none: no limit), or
  // `finished` (when given) holds true; `finished` is looked at every 100 ms.
  void wait(std::optional<long long> seconds, const std::atomic<bool>* finished = nullptr) const;

 private:
  sigset_t signals_;
};

}  // namespace standin
