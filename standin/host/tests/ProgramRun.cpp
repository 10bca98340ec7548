/*
 * Runs other programs for the tests and captures what they print. Both users go through
 * spawnProgram, which sends output to files in a scratch directory, so no pipe has to be drained
 * while the program runs. runProgram waits for the end and then collects exit code and output.
 * StandInServerProcess leaves its program running, polls the output file for the address it serves
 * at, and terminates it on destruction.
 */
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
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace standin::test {

namespace {

// The result points into the caller's strings, which must stay alive and unchanged until the spawn
// is done. The closing null marks the end of the list.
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
    // The name keeps its '=', so "LANG=C" replaces "LANG=..." but leaves "LANGUAGE=..." alone. A
    // setting must contain '=', since an empty name would match every entry. When a name is given
    // twice, the later setting wins.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
        entries.end());
    entries.push_back(setting);
  }
  return entries;
}

// Starts `program` with standard input from /dev/null and its output in files (none for an
// empty path).
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath,
                   const std::vector<std::string>& environment = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::pair<int, const std::filesystem::path*> outputs[] = {{STDOUT_FILENO, &outPath},
                                                                  {STDERR_FILENO, &errPath}};
  for (const auto& [descriptor, path] : outputs) {
    // A stream with an empty path keeps the descriptor of this process, so the server's errors
    // appear among the test's own.
    if (!path->empty()) {
      posix_spawn_file_actions_addopen(&actions, descriptor, path->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  std::vector<char*> argv = argumentVector(program, arguments);
  std::vector<std::string> entries = environmentWith(environment);
  std::vector<char*> envp;
  // The pointers are taken only once the list is complete, because growing it could move the
  // strings.
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t process = -1;
  // posix_spawn returns the error number itself, so the message is made from the result and not
  // from errno.
  const int spawned =
      posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  return process;
}

// A file that does not exist yet reads as empty text, which the server's start-up loop relies on.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// A pseudo-terminal whose other side the program writes to; closed when destroyed.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                               std::strerror(errno));
    }
    // ptsname returns a buffer that a later call may overwrite, so the name is copied.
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
    // The zero timeout takes only what is already there, so read does not block when the terminal
    // has nothing more.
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
  // The terminal must live until its text has been read at the end of this function. It is for
  // short error output: nothing reads it while the program runs, and a full terminal buffer would
  // block the program.
  std::optional<PseudoTerminal> terminal;
  if (settings.errorsOnTerminal) {
    terminal.emplace();
  }
  const std::filesystem::path errPath = terminal ? terminal->path() : scratch / "program.err";
  const pid_t process = spawnProgram(program, arguments, outPath, errPath, settings.environment);
  int status = 0;
  while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  // Exit codes run from 0 to 255, so -1 stands clearly apart for a program ended by a signal.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = fileText(outPath);
  run.err = terminal ? terminal->written() : fileText(errPath);
  return run;
}

StandInServerProcess::StandInServerProcess(const std::string& program,
                                           const std::filesystem::path& sampleDir,
                                           const std::filesystem::path& scratch,
                                           const std::vector<std::string>& options) {
  const std::filesystem::path dataDir = scratch / "quellvar-data";
  std::filesystem::create_directories(dataDir);
  // The server works on a copy, so nothing it writes reaches the sample directory.
  std::filesystem::copy(sampleDir, dataDir, std::filesystem::copy_options::recursive);

  // Its output goes to a file: a pipe closed early would end the server at its next line.
  const std::filesystem::path outPath = scratch / "quellvar.out";
  std::vector<std::string> arguments = {"--data", dataDir.string(), "--port",
                                        "0",      "--exit-after",   "60"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  process_ = spawnProgram(program, arguments, outPath, {});

  // The server names its address once it accepts requests; it gets ten seconds for that.
  std::string line;
  // 500 waits of 20 ms make up the ten seconds. Waiting for the line break keeps a half-written
  // address from being used.
  for (int attempt = 0; attempt < 500 && line.find('\n') == std::string::npos; ++attempt) {
    usleep(20000);
    line = fileText(outPath);
  }
  const size_t at = line.find("http://");
  if (at == std::string::npos || line.find('\n') == std::string::npos) {
    // The destructor does not run when the constructor throws, so the process has to be ended and
    // collected here.
    kill(process_, SIGTERM);
    waitpid(process_, nullptr, 0);
    throw std::runtime_error(program + " did not say where it serves: '" + line + "'");
  }
  // The address ends at the next space or line break, so other words may follow it on the line.
  url_ = line.substr(at, line.find_first_of(" \n", at) - at);
}

StandInServerProcess::~StandInServerProcess() {
  kill(process_, SIGTERM);
  // Waiting collects the ended process, which would otherwise remain as a zombie until the tests
  // exit.
  while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace standin::test
