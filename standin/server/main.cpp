// quellvar-standin: the stand-in Quellvar server on the command line. Serves a data directory
// (a writable copy of the bundled sample) until SIGINT or SIGTERM, or for a given time.

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "standin/server/StandInServer.h"

namespace {

const char* const kProgram = "quellvar-standin";

const char* const kUsage =
    "usage: quellvar-standin --data DIR [options]\n"
    "Serves the channel line-up, programme guide and record list of DIR as a Quellvar server.\n"
    "DIR must be writable: the server keeps its record list there (DIR/records.xml). Serve a\n"
    "copy of the bundled sample, e.g. cp -r standin/server/sample /tmp/quellvar-data.\n"
    "\n"
    "options:\n"
    "  --data DIR          data directory (required)\n"
    "  --address ADDR      address to listen on (default 127.0.0.1)\n"
    "  --port PORT         port to listen on, 0 for a free one (default 8089)\n"
    "  --delay-ms N        wait N milliseconds before every document or command reply\n"
    "  --status CODE       answer documents and commands with HTTP status CODE\n"
    "  --empty-body        answer documents and commands with an empty body\n"
    "  --truncate          send only the first half of every document or reply\n"
    "  --close-mid-body    promise the whole body, send half, close the connection\n"
    "  --exit-after SECS   stop after SECS seconds\n"
    "  --help              show this text\n"
    "\n"
    "Prints \"quellvar-standin: serving DIR at http://ADDR:PORT/\" once it accepts requests;\n"
    "SIGINT and SIGTERM stop it.\n";

struct Options {
  std::string dataDirectory;
  std::string address = "127.0.0.1";
  int port = 8089;
  long long delayMilliseconds = 0;
  int status = 0;
  bool emptyBody = false;
  bool truncate = false;
  bool closeMidBody = false;
  std::optional<long long> exitAfterSeconds;
};

struct UsageError {
  std::string message;
};

long long numberOption(const std::string& option, const std::string& value, long long minimum,
                       long long maximum) {
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno != 0 || number < minimum || number > maximum) {
    throw UsageError{option + " needs a number from " + std::to_string(minimum) + " to " +
                     std::to_string(maximum) + ", not '" + value + "'"};
  }
  return number;
}

// Answers the options, or nothing when --help was asked for. Throws UsageError.
std::optional<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool haveData = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) {
        throw UsageError{option + " needs a value"};
      }
      return arguments[++i];
    };
    if (option == "--help" || option == "-h") {
      return std::nullopt;
    } else if (option == "--data") {
      options.dataDirectory = value();
      haveData = true;
    } else if (option == "--address") {
      options.address = value();
    } else if (option == "--port") {
      options.port = static_cast<int>(numberOption(option, value(), 0, 65535));
    } else if (option == "--delay-ms") {
      options.delayMilliseconds = numberOption(option, value(), 0, 3600000);
    } else if (option == "--status") {
      options.status = static_cast<int>(numberOption(option, value(), 100, 599));
    } else if (option == "--empty-body") {
      options.emptyBody = true;
    } else if (option == "--truncate") {
      options.truncate = true;
    } else if (option == "--close-mid-body") {
      options.closeMidBody = true;
    } else if (option == "--exit-after") {
      options.exitAfterSeconds = numberOption(option, value(), 0, 31536000);
    } else {
      throw UsageError{"unknown option '" + option + "'"};
    }
  }
  if (!haveData || options.dataDirectory.empty()) {
    throw UsageError{"--data DIR is required"};
  }
  return options;
}

// Waits for SIGINT or SIGTERM (blocked in every thread), or until the time is up.
void waitForStop(const sigset_t& stopSignals, const std::optional<long long>& seconds) {
  if (!seconds) {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  while (true) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                     static_cast<long>(nanoseconds % 1000000000)};
    if (sigtimedwait(&stopSignals, nullptr, &timeout) > 0) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << kProgram << ": " << error.message << " (see --help)\n";
    return 2;
  }
  if (!options) {
    std::cout << kUsage;
    return 0;
  }

  // Blocked before the server starts its threads, so that only waitForStop receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    standin::StandInServer server(options->dataDirectory, options->address, options->port);
    server.setResponseDelay(std::chrono::milliseconds(options->delayMilliseconds));
    server.setErrorStatus(options->status);
    server.setEmptyBody(options->emptyBody);
    server.setTruncatedBody(options->truncate);
    server.setCloseMidBody(options->closeMidBody);
    server.start();
    std::cout << kProgram << ": serving " << options->dataDirectory << " at " << server.baseUrl()
              << std::endl;
    waitForStop(stopSignals, options->exitAfterSeconds);
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
