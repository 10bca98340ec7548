#pragma once
// How the benchmark takes its figures: wall-clock seconds on the monotonic clock, medians of
// repeated runs, and the process's resident memory as the kernel reports it.

#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds that `work` took.
template <typename Work>
double Seconds(Work&& work) {
  const Clock::time_point begin = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// A "Vm...:" line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; -1 when it cannot be read.
long long StatusBytes(const char* field);

// The bytes the allocator has handed out and not got back, mapped blocks included: what the
// program holds, without what the allocator keeps of freed memory.
double AllocatedBytes();

// Resets the resident high-water mark (VmHWM) to the current resident size by writing "5" to
// /proc/self/clear_refs; false when the kernel refuses.
bool ResetResidentPeak();

// Runs `work` in a child process made by fork, so that what it allocates starts from the
// parent's heap and dies with the child, and answers the numbers it returned. Call it while the
// process has one thread only. Throws std::runtime_error when the child cannot be made or does not
// answer (naming why).
std::vector<double> InChildProcess(const std::function<std::vector<double>()>& work);

}  // namespace bench
