#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "TextFile.h"

extern char** environ;

namespace standin::test {

namespace {

// The pointers borrow the caller's strings, which must outlive the vector. posix_spawn() does not
// write through them, so the const_cast holds, and it finds the end by the closing null.
std::vector<char*> argumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  vector.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    vector.push_back(const_cast<char*>(argument.c_str()));
  }
  vector.push_back(nullptr);
  return vector;
}

// This process's environment with `settings` (NAME=VALUE) put over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const std::string& setting : settings) {
    // The '=' stays in the name, so LANG=C replaces LANG=en but leaves LANGUAGE=en alone. A
    // setting must contain '=': without it the name is empty and matches every entry.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
        entries.end());
    entries.push_back(setting);
  }
  return entries;
}

// The emulator that runs the tree's programs when the tree is built for another CPU (empty when
// they run natively): a test running under it starts the programs of the tree through it too, as
// no kernel-wide registration of the emulator is assumed.
constexpr char kProgramEmulator[] = NIMBREL_PROGRAM_EMULATOR;

// Starts `program` (one of the tree's programs) with standard input from /dev/null; `outputs` adds
// the file actions that place its standard output and error.
template <typename Outputs>
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   Outputs outputs, const std::vector<std::string>& environment = {}) {
  std::string started = program;
  std::vector<std::string> startArguments = arguments;
  if (kProgramEmulator[0] != '\0') {
    // A missing program is named as without the emulator, which would only say it in its output.
    if (access(program.c_str(), X_OK) != 0) {
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
    started = kProgramEmulator;
    startArguments.insert(startArguments.begin(), program);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  outputs(actions);
  std::vector<char*> argv = argumentVector(started, startArguments);
  std::vector<std::string> entries = environmentWith(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t process = -1;
  const int spawned =
      posix_spawn(&process, started.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  return process;
}

// File actions that write standard output and error to files (none for an empty path).
auto toFiles(const std::filesystem::path& outPath, const std::filesystem::path& errPath) {
  // Holds only references: both paths must live until spawnProgram() has used them. A temporary
  // does, when both calls stand in one expression.
  return [&outPath, &errPath](posix_spawn_file_actions_t& actions) {
    const std::pair<int, const std::filesystem::path*> outputs[] = {{STDOUT_FILENO, &outPath},
                                                                    {STDERR_FILENO, &errPath}};
    for (const auto& [descriptor, path] : outputs) {
      // With an empty path the program inherits this process's descriptor.
      if (!path->empty()) {
        posix_spawn_file_actions_addopen(&actions, descriptor, path->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
    }
  };
}

// Waits for `process` to end; answers its exit code, -1 when a signal ended it.
int waitForExit(pid_t process) {
  int status = 0;
  // A signal handler can interrupt the wait before the program has ended; only that error repeats
  // it.
  while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A pseudo-terminal whose other side the program writes to; closed when destroyed.
class PseudoTerminal {
 public:
  // O_NOCTTY keeps this from becoming the process's controlling terminal. The other side can be
  // opened only after grantpt() and unlockpt().
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                               std::strerror(errno));
    }
    path_ = ptsname(master_);
  }
  ~PseudoTerminal() { close(master_); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // What the program wrote and the terminal still holds.
  std::string written() const {
    std::string text;
    pollfd ready{master_, POLLIN, 0};
    char buffer[4096];
    // The zero timeout never waits, so text the program writes later is not included. Reading
    // removes the text: a second call gives just what came since.
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  int master_;
  std::filesystem::path path_;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratch, const RunSettings& settings) {
  const std::filesystem::path outPath = scratch / "program.out";
  std::optional<PseudoTerminal> terminal;
  if (settings.errorsOnTerminal) {
    terminal.emplace();
  }
  const std::filesystem::path errPath = terminal ? terminal->path() : scratch / "program.err";
  const pid_t process =
      spawnProgram(program, arguments, toFiles(outPath, errPath), settings.environment);
  ProgramRun run;
  // The end is awaited first, so the output is complete when it is read.
  run.exitCode = waitForExit(process);
  run.out = readFile(outPath);
  run.err = terminal ? terminal->written() : readFile(errPath);
  return run;
}

StandInServerProcess::StandInServerProcess(const std::string& program,
                                           const std::filesystem::path& sampleDir,
                                           const std::filesystem::path& scratch,
                                           const std::vector<std::string>& options) {
  const std::filesystem::path dataDir = scratch / "quellvar-data";
  std::filesystem::create_directories(dataDir);
  std::filesystem::copy(sampleDir, dataDir, std::filesystem::copy_options::recursive);

  // Its output goes to a file: a pipe closed early would end the server at its next line.
  const std::filesystem::path outPath = scratch / "quellvar.out";
  std::vector<std::string> arguments = {"--data", dataDir.string(), "--port",
                                        "0",      "--exit-after",   "60"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  process_ = spawnProgram(program, arguments, toFiles(outPath, {}));

  // The server names its address once it accepts requests; it gets ten seconds for that. Under
  // the emulator the spawn may return before the child has opened its output file.
  std::string line;
  for (int attempt = 0; attempt < 500 && line.find('\n') == std::string::npos; ++attempt) {
    usleep(20000);
    line = std::filesystem::exists(outPath) ? readFile(outPath) : std::string();
  }
  const size_t at = line.find("http://");
  if (at == std::string::npos || line.find('\n') == std::string::npos) {
    kill(process_, SIGTERM);
    waitForExit(process_);
    throw std::runtime_error(program + " did not say where it serves: '" + line + "'");
  }
  url_ = line.substr(at, line.find_first_of(" \n", at) - at);
}

StandInServerProcess::~StandInServerProcess() {
  kill(process_, SIGTERM);
  waitForExit(process_);
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // Close-on-exec drops both original ends in the program; the copies that dup2 makes for its
  // output and error stay open.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  try {
    process_ = spawnProgram(program, arguments, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    });
  } catch (...) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    throw;
  }
  // While this process held a writing end, read() would never report the end of the output.
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

RunningProgram::~RunningProgram() {
  // After wait() process_ is -1, which kill() would take as every process it may signal.
  if (process_ > 0) {
    kill(process_, SIGKILL);
    wait();
  }
  close(output_);
}

// One read may bring several lines or part of one, and the surplus waits in pending_: from "a\nb"
// the result is "a" and "b" stays. At the end of the output an unfinished line is returned as it
// is, then an empty string, just as for an empty line.
std::string RunningProgram::readLine() {
  while (pending_.find('\n') == std::string::npos) {
    char buffer[512];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) {
      std::string last;
      last.swap(pending_);
      return last;
    }
    pending_.append(buffer, static_cast<size_t>(count));
  }
  const size_t end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

// Starts with what readLine() read beyond its last line, then blocks until the writing ends are
// closed, at the latest when the processes holding them exit.
std::string RunningProgram::restOfOutput() {
  std::string rest;
  rest.swap(pending_);
  char buffer[512];
  ssize_t count;
  while ((count = read(output_, buffer, sizeof buffer)) > 0) {
    rest.append(buffer, static_cast<size_t>(count));
  }
  return rest;
}

// For use before wait(), which gives up the process id.
void RunningProgram::sendSignal(int signal) {
  kill(process_, signal);
}

int RunningProgram::wait() {
  const int code = waitForExit(process_);
  process_ = -1;
  return code;
}

}  // namespace standin::test
