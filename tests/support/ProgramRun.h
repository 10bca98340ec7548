#pragma once
// Runs a program of the build as a person would from a shell: to its end, or while the test talks
// to it; and a stand-in Quellvar server program for it on loopback.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace standin::test {

struct ProgramRun {
  int exitCode = -1;  // -1 when the program did not end normally (a signal ended it)
  std::string out;
  std::string err;
};

// How a program is run besides its arguments.
struct RunSettings {
  std::vector<std::string> environment;  // NAME=VALUE entries set on top of this process's
  bool errorsOnTerminal = false;         // standard error is a pseudo-terminal rather than a file
};

// Runs `program` with `arguments` and waits for it; its output is kept in files under
// `scratch`. Throws std::runtime_error when the program cannot be started.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratch, const RunSettings& settings = {});

// A running program whose standard output and error come through one pipe, for a test that reads
// its lines as they come and signals it.
class RunningProgram {
 public:
  // Throws std::runtime_error when the program cannot be started.
  RunningProgram(const std::string& program, const std::vector<std::string>& arguments);
  ~RunningProgram();  // kills the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // The next line of output, without its line end; empty at the end of the output.
  std::string readLine();
  void sendSignal(int signal);
  // Waits for the program to end; answers its exit code, as ProgramRun's.
  int wait();
  // Everything the program wrote that readLine has not taken yet, up to its end.
  std::string restOfOutput();

 private:
  pid_t process_ = -1;
  int output_ = -1;
  std::string pending_;
};

// The stand-in server on a free port of 127.0.0.1, serving a copy of `sampleDir` kept under
// `scratch` with `options` (such as --delay-ms) added; stopped when destroyed (and by itself
// after a minute at the latest).
class StandInServerProcess {
 public:
  StandInServerProcess(const std::string& program, const std::filesystem::path& sampleDir,
                       const std::filesystem::path& scratch,
                       const std::vector<std::string>& options = {});
  ~StandInServerProcess();
  StandInServerProcess(const StandInServerProcess&) = delete;
  StandInServerProcess& operator=(const StandInServerProcess&) = delete;

  // "http://127.0.0.1:PORT/"
  const std::string& url() const { return url_; }

 private:
  pid_t process_ = -1;
  std::string url_;
};

}  // namespace standin::test
