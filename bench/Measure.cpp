/*
 * Reads memory figures from the kernel and the allocator, and runs work in a forked child that
 * sends its numbers back through a pipe. The figures describe the calling process, so work that
 * takes them inside InChildProcess measures the child. A peak measurement needs ResetResidentPeak
 * before the work and StatusBytes after it.
 */
#include "Measure.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0)
      return std::atoll(line.c_str() + length) * 1024;
  }
  return -1;
}

double AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

bool ResetResidentPeak() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  // The stream buffers its output, so a refusal by the kernel shows only after the flush.
  clearRefs.flush();
  return clearRefs.good();
}

std::vector<double> InChildProcess(const std::function<std::vector<double>()>& work) {
  int channel[2];
  if (pipe(channel) != 0)
    throw std::runtime_error(std::string("cannot make a pipe to a child process: ") +
                             strerror(errno));
  // Empties the stdio buffers, or the child would inherit pending text and print it again at its
  // own fflush.
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0)
    throw std::runtime_error(std::string("cannot fork a child process: ") + strerror(errno));
  if (child == 0) {
    close(channel[0]);
    int status = 0;
    try {
      const std::vector<double> figures = work();
      const size_t bytes = figures.size() * sizeof(double);
      if (write(channel[1], figures.data(), bytes) != static_cast<ssize_t>(bytes))
        status = 1;
    } catch (const std::exception& error) {
      fprintf(stderr, "guide_bench: in the child process: %s\n", error.what());
      status = 1;
    }
    close(channel[1]);
    fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(status);
  }
  // While the parent holds a write end, its read loop would never meet end of file and would hang.
  close(channel[1]);
  std::vector<double> figures;
  double figure;
  while (read(channel[0], &figure, sizeof(figure)) == static_cast<ssize_t>(sizeof(figure)))
    figures.push_back(figure);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child process measuring memory failed");
  return figures;
}

}  // namespace bench
