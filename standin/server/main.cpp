// quellvar-standin: the stand-in Quellvar server on the command line. Serves a data directory
// (a writable copy of the bundled sample) until SIGINT or SIGTERM, or for a given time.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/common/StopSignals.h"
#include "standin/server/GuideShift.h"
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
    "  --stall-mid-body N  send half the body, send nothing for N seconds, then the rest\n"
    "  --bad-gzip          claim gzip for a document whose request accepts it, send bytes\n"
    "                      that do not decode (the gzip stream with its check inverted)\n"
    "  --refuse-ranges     answer a request that asks for a range with 416\n"
    "  --no-compression    answer the documents plain even when a request accepts gzip\n"
    "  --rate BYTES        write every reply at most BYTES bytes per second (0: no limit)\n"
    "  --guide-shift HOURS publish the guide HOURS hours off (-14 to 12) while the recorder\n"
    "                      keeps the real clock; the add-on's TimeZone of -HOURS corrects it\n"
    "  --exit-after SECS   stop after SECS seconds (0: never, the default)\n"
    "  --log-requests      print a line per request: METHOD TARGET STATUS N bytes ENCODING\n"
    "                      (N bytes of the body as sent, ENCODING gzip or plain), then\n"
    "                      range RANGE when the request asked for a range\n"
    "  --version           show the version\n"
    "  --help, -h          show this text\n"
    "Options that take a value accept --option VALUE and --option=VALUE.\n"
    "\n"
    "Prints \"quellvar-standin: serving DIR at http://ADDR:PORT/\" once it accepts requests;\n"
    "SIGINT and SIGTERM stop it.\n";

struct Options {
  std::string dataDirectory;
  std::string address = "127.0.0.1";
  int port = 8089;
  long long delayMilliseconds = 0;
  int guideShiftHours = 0;
  int status = 0;
  bool emptyBody = false;
  bool truncate = false;
  bool closeMidBody = false;
  long long stallSeconds = 0;
  bool badGzip = false;
  bool refuseRanges = false;
  bool compression = true;
  int rateBytesPerSecond = 0;
  std::optional<long long> exitAfterSeconds;
  bool logRequests = false;
};

// What the command line asks for besides serving.
enum class Request { Serve, Help, Version };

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

// Reads the command line into `options`; answers what it asks for. Throws UsageError.
Request parseOptions(const std::vector<std::string>& arguments, Options& options) {
  bool haveData = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // "--option=value" carries its value; "--option value" takes the next argument.
    const size_t equals = arguments[i].find('=');
    const bool joined = arguments[i].rfind("--", 0) == 0 && equals != std::string::npos;
    const std::string option = joined ? arguments[i].substr(0, equals) : arguments[i];
    bool valueTaken = false;
    auto value = [&]() -> std::string {
      valueTaken = true;
      if (joined) {
        return arguments[i].substr(equals + 1);
      }
      if (i + 1 >= arguments.size()) {
        throw UsageError{option + " needs a value"};
      }
      return arguments[++i];
    };
    if (option == "--help" || option == "-h") {
      return Request::Help;
    } else if (option == "--version") {
      return Request::Version;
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
    } else if (option == "--stall-mid-body") {
      options.stallSeconds = numberOption(option, value(), 0, 3600);
    } else if (option == "--bad-gzip") {
      options.badGzip = true;
    } else if (option == "--refuse-ranges") {
      options.refuseRanges = true;
    } else if (option == "--no-compression") {
      options.compression = false;
    } else if (option == "--rate") {
      options.rateBytesPerSecond = static_cast<int>(numberOption(option, value(), 0, 2000000000));
    } else if (option == "--guide-shift") {
      options.guideShiftHours = static_cast<int>(numberOption(
          option, value(), standin::fewestGuideShiftHours, standin::mostGuideShiftHours));
    } else if (option == "--exit-after") {
      const long long seconds = numberOption(option, value(), 0, 31536000);
      options.exitAfterSeconds = seconds == 0 ? std::nullopt : std::optional<long long>(seconds);
    } else if (option == "--log-requests") {
      options.logRequests = true;
    } else {
      throw UsageError{"unknown option '" + option + "'"};
    }
    if (joined && !valueTaken) {
      throw UsageError{option + " takes no value"};
    }
  }
  if (!haveData || options.dataDirectory.empty()) {
    throw UsageError{"--data DIR is required"};
  }
  return Request::Serve;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  Request request = Request::Serve;
  try {
    request = parseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  } catch (const UsageError& error) {
    std::cerr << kProgram << ": " << error.message << " (see --help)\n";
    return 2;
  }
  if (request == Request::Help) {
    std::cout << kUsage;
    return 0;
  }
  if (request == Request::Version) {
    std::cout << kProgram << " " << QUELLVAR_STANDIN_VERSION << "\n";
    return 0;
  }

  // Blocked before the server starts its threads, so that only the wait below receives them.
  const standin::StopSignals stopSignals;

  try {
    standin::StandInServer server(options.dataDirectory, options.address, options.port);
    server.setResponseDelay(std::chrono::milliseconds(options.delayMilliseconds));
    server.setErrorStatus(options.status);
    server.setEmptyBody(options.emptyBody);
    server.setTruncatedBody(options.truncate);
    server.setCloseMidBody(options.closeMidBody);
    server.setStallMidBody(std::chrono::seconds(options.stallSeconds));
    server.setUndecodableGzip(options.badGzip);
    server.setRangeRefusal(options.refuseRanges);
    server.setCompression(options.compression);
    server.setRate(options.rateBytesPerSecond);
    server.setGuideShift(options.guideShiftHours);
    if (options.logRequests) {
      server.setRequestLogger([](const std::string& line) {
        static std::mutex outputMutex;
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << kProgram << ": " << line << std::endl;
      });
    }
    server.start();
    std::cout << kProgram << ": serving " << options.dataDirectory << " at " << server.baseUrl()
              << std::endl;
    stopSignals.wait(options.exitAfterSeconds);
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
