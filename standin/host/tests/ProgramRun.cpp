#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace standin::test {

namespace {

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

// Starts `program` with standard input from /dev/null and its output in files (none for an
// empty path).
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::pair<int, const std::filesystem::path*> outputs[] = {{STDOUT_FILENO, &outPath},
                                                                  {STDERR_FILENO, &errPath}};
  for (const auto& [descriptor, path] : outputs) {
    if (!path->empty()) {
      posix_spawn_file_actions_addopen(&actions, descriptor, path->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  std::vector<char*> argv = argumentVector(program, arguments);
  pid_t process = -1;
  const int spawned =
      posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  return process;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratch) {
  const std::filesystem::path outPath = scratch / "program.out";
  const std::filesystem::path errPath = scratch / "program.err";
  const pid_t process = spawnProgram(program, arguments, outPath, errPath);
  int status = 0;
  while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = fileText(outPath);
  run.err = fileText(errPath);
  return run;
}

StandInServerProcess::StandInServerProcess(const std::string& program,
                                           const std::filesystem::path& sampleDir,
                                           const std::filesystem::path& scratch) {
  const std::filesystem::path dataDir = scratch / "quellvar-data";
  std::filesystem::create_directories(dataDir);
  std::filesystem::copy(sampleDir, dataDir, std::filesystem::copy_options::recursive);

  // Its output goes to a file: a pipe closed early would end the server at its next line.
  const std::filesystem::path outPath = scratch / "quellvar.out";
  process_ = spawnProgram(
      program, {"--data", dataDir.string(), "--port", "0", "--exit-after", "60"}, outPath, {});

  // The server names its address once it accepts requests; it gets ten seconds for that.
  std::string line;
  for (int attempt = 0; attempt < 500 && line.find('\n') == std::string::npos; ++attempt) {
    usleep(20000);
    line = fileText(outPath);
  }
  const size_t at = line.find("http://");
  if (at == std::string::npos || line.find('\n') == std::string::npos) {
    kill(process_, SIGTERM);
    waitpid(process_, nullptr, 0);
    throw std::runtime_error(program + " did not say where it serves: '" + line + "'");
  }
  url_ = line.substr(at, line.find_first_of(" \n", at) - at);
}

StandInServerProcess::~StandInServerProcess() {
  kill(process_, SIGTERM);
  while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace standin::test
