// quellvar-standin: the stand-in Quellvar server on the command line. Serves a data directory
// (a writable copy of the bundled sample) until SIGINT or SIGTERM, or for a given time.

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/common/OptionRows.h"
#include "standin/common/StopSignals.h"
#include "standin/common/WholeNumber.h"
#include "standin/server/GuideShift.h"
#include "standin/server/StandInServer.h"

namespace {

// Turns the command line into one Options value and runs a StandInServer from it until it is told
// to stop. A single table, built by optionRows, drives both the parsing and the help text: each
// row holds a function that writes its value into the Options the table was built on. main parses
// first and answers help and version itself. Only a plain serve request reaches serve, which
// blocks the stop signals, builds and configures the server, starts it, waits and stops it, in
// that order. Mistakes on the command line travel as UsageError and failures while serving as
// std::exception, so each gets its own exit code.
const char* const kProgram = "quellvar-standin";

const char* const kUsageStart =
    "usage: quellvar-standin --data DIR [options]\n"
    "Serves the channel line-up, programme guide and record list of DIR as a Quellvar server.\n"
    "DIR must be writable: the server keeps its record list there (DIR/records.xml). Serve a\n"
    "copy of the bundled sample, e.g. cp -r standin/server/sample /tmp/quellvar-data.\n"
    "\n"
    "options:\n";

const char* const kUsageEnd =
    "Options that take a value accept --option VALUE and --option=VALUE.\n"
    "\n"
    "Prints \"quellvar-standin: serving DIR at http://ADDR:PORT/\" once it accepts requests;\n"
    "SIGINT and SIGTERM stop it.\n";

// The help lists an option's name and value in this many columns, and its meaning after a space.
constexpr size_t kOptionColumns = 19;

// A value left at its default asks for no fault, no delay and no limit, so configure can pass
// every field on without checking which options were given. The defaults of address and port are
// also spelt out in the help texts of optionRows, and a change to one needs the same change in the
// other.
struct Options {
  std::string dataDirectory;
  std::string address = "127.0.0.1";
  int port = 8089;
  long long delayMilliseconds = 0;
  int guideShiftHours = 0;
  // 0 stands for no forced status. The option accepts only 100 to 599, so a user cannot enter 0 by
  // hand.
  int status = 0;
  bool emptyBody = false;
  bool truncate = false;
  bool closeMidBody = false;
  long long stallSeconds = 0;
  bool badGzip = false;
  std::string faultPath;
  bool refuseRanges = false;
  bool compression = true;
  int rateBytesPerSecond = 0;
  // Empty means that only a signal ends the wait. Giving --exit-after 0 stores empty too, which
  // undoes an earlier --exit-after on the same command line.
  std::optional<long long> exitAfterSeconds;
  bool logRequests = false;
};

// What the command line asks for besides serving.
enum class Request { Serve, Help, Version };

// Not derived from std::exception, so a handler for std::exception does not catch it. Whatever
// calls parseOptions has to catch this type by name, as main does.
struct UsageError {
  std::string message;
};

// Both bounds are inclusive. Text that is no whole number and a number out of range end in the
// same error: --port 70000 gives "--port needs a number from 0 to 65535, not '70000'".
long long numberOption(const std::string& option, const std::string& value, long long minimum,
                       long long maximum) {
  // A sign is allowed for every option because --guide-shift takes negative hours. Where the
  // minimum is 0, the range check below turns -1 away.
  const std::optional<long long> number = standin::parseWholeNumber(value, standin::Sign::allowed);
  if (!number || *number < minimum || *number > maximum) {
    throw UsageError{option + " needs a number from " + std::to_string(minimum) + " to " +
                     std::to_string(maximum) + ", not '" + value + "'"};
  }
  return *number;
}

// Every option, in the order the help lists them, each storing its value into `options`.
std::vector<standin::OptionRow> optionRows(Options& options) {
  using Value = const std::string&;
  // Makes a reader for one option with its name and range fixed in advance. The inner lambda
  // copies all three, since it runs long after this call has returned. The name is copied as a
  // pointer, so it has to be a string literal or something that lives as long.
  const auto number = [](const char* option, long long minimum, long long maximum) {
    return [=](Value value) { return numberOption(option, value, minimum, maximum); };
  };
  // The rows hold a reference to the caller's Options, so they must not be used after it is gone.
  // Rows without a store function, --version and --help, have to be dealt with before anything
  // calls store.
  return {
      {"--data", "DIR", "data directory (required)",
       [&options](Value value) { options.dataDirectory = value; }},
      {"--address", "ADDR", "address to listen on (default 127.0.0.1)",
       [&options](Value value) { options.address = value; }},
      {"--port", "PORT", "port to listen on, 0 for a free one (default 8089)",
       [&options, read = number("--port", 0, 65535)](Value value) {
         // The range check has already limited the value to 65535, so narrowing it to int loses
         // nothing.
         options.port = static_cast<int>(read(value));
       }},
      {"--delay-ms", "N", "wait N milliseconds before every document or command reply",
       [&options, read = number("--delay-ms", 0, 3600000)](Value value) {
         options.delayMilliseconds = read(value);
       }},
      {"--status", "CODE", "answer documents and commands with HTTP status CODE",
       [&options, read = number("--status", 100, 599)](Value value) {
         options.status = static_cast<int>(read(value));
       }},
      {"--empty-body", nullptr, "answer documents and commands with an empty body",
       [&options](Value) { options.emptyBody = true; }},
      {"--truncate", nullptr, "send only the first half of every document or reply",
       [&options](Value) { options.truncate = true; }},
      {"--close-mid-body", nullptr, "promise the whole body, send half, close the connection",
       [&options](Value) { options.closeMidBody = true; }},
      {"--stall-mid-body", "N", "send half the body, send nothing for N seconds, then the rest",
       [&options, read = number("--stall-mid-body", 0, 3600)](Value value) {
         options.stallSeconds = read(value);
       }},
      {"--bad-gzip", nullptr,
       "claim gzip for a document whose request accepts it, send bytes\n"
       "that do not decode (the gzip stream with its check inverted)",
       [&options](Value) { options.badGzip = true; }},
      {"--refuse-ranges", nullptr, "answer a request that asks for a range with 416",
       [&options](Value) { options.refuseRanges = true; }},
      {"--fault-path", "PATH",
       "apply the switches above to requests for PATH alone, e.g.\n"
       "/xbmc.pvr/records (the other documents and commands are answered)",
       [&options](Value value) {
         // Searching backwards from position 0 can match only at the very start, so this tests for
         // a leading slash. An empty value has none and is refused as well.
         if (value.rfind('/', 0) != 0) {
           throw UsageError{"--fault-path takes a path that starts with '/', not '" + value + "'"};
         }
         options.faultPath = value;
       }},
      {"--no-compression", nullptr, "answer the documents plain even when a request accepts gzip",
       [&options](Value) { options.compression = false; }},
      {"--rate", "BYTES", "write every reply at most BYTES bytes per second (0: no limit)",
       [&options, read = number("--rate", 0, 2000000000)](Value value) {
         // The upper limit of 2000000000 stays below 2147483647, the largest 32-bit int, so the
         // cast keeps the value.
         options.rateBytesPerSecond = static_cast<int>(read(value));
       }},
      {"--guide-shift", "HOURS",
       "publish the guide HOURS hours off (-14 to 12) while the recorder\n"
       "keeps the real clock; the add-on's TimeZone of -HOURS corrects it",
       [&options, read = number("--guide-shift", standin::fewestGuideShiftHours,
                                standin::mostGuideShiftHours)](Value value) {
         options.guideShiftHours = static_cast<int>(read(value));
       }},
      {"--exit-after", "SECS", "stop after SECS seconds (0: never, the default)",
       [&options, read = number("--exit-after", 0, 31536000)](Value value) {
         const long long seconds = read(value);
         // An optional holding 0 would be a wait of no seconds, not an endless one, so 0 is turned
         // into an empty optional here.
         options.exitAfterSeconds = seconds == 0 ? std::nullopt : std::optional<long long>(seconds);
       }},
      {"--log-requests", nullptr,
       "print a line per request: METHOD TARGET STATUS N bytes ENCODING\n"
       "(N bytes of the body as sent, ENCODING gzip or plain), then\n"
       "range RANGE when the request asked for a range",
       [&options](Value) { options.logRequests = true; }},
      {"--version", nullptr, "show the version"},
      {"--help", nullptr, "show this text", nullptr, "-h"}};
}

std::string usage() {
  // The table can only be built on some Options, so it gets a throwaway one. Just the names and
  // help texts are read, and no store function runs.
  Options unused;
  const std::vector<standin::OptionRow> rows = optionRows(unused);
  std::vector<const standin::OptionRow*> listed;
  for (const standin::OptionRow& row : rows) {
    // These pointers lead into rows, which must neither grow nor go away before the help text has
    // been built.
    listed.push_back(&row);
  }
  return kUsageStart + standin::optionsHelp(listed, kOptionColumns, 1) + kUsageEnd;
}

// Reads the command line into `options`, each option as it comes; answers what it asks for.
// Throws UsageError.
Request parseOptions(const std::vector<std::string>& arguments, Options& options) {
  const std::vector<standin::OptionRow> rows = optionRows(options);
  bool haveData = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // An argument that is no option names no row either: the row reader calls it unknown.
    standin::GivenOption given;
    try {
      given = standin::readOption(rows, arguments, i);
    } catch (const standin::OptionError& error) {
      // Rewrapped so that main needs one handler for every mistake on the command line. The
      // argument puts the same quotes round the user's text as the other messages do.
      throw UsageError{error.message("'")};
    }
    // Taken from the matched row and not from the argument, so the short form -h arrives here as
    // --help.
    const std::string name = given.row->name;
    // Returns at once, without looking at later arguments or asking for --data. An error in an
    // earlier argument has already been thrown by then.
    if (name == "--help") {
      return Request::Help;
    }
    if (name == "--version") {
      return Request::Version;
    }
    haveData = haveData || name == "--data";
    // Options are stored in the order given, so the last one wins when an option is repeated.
    given.row->store(given.value);
  }
  // Checked only after the loop, since --data may stand anywhere. An empty DIR counts as missing.
  if (!haveData || options.dataDirectory.empty()) {
    throw UsageError{"--data DIR is required"};
  }
  return Request::Serve;
}

// The faults and the pace the options ask of `server`, and the log of its requests.
void configure(standin::StandInServer& server, const Options& options) {
  server.setResponseDelay(std::chrono::milliseconds(options.delayMilliseconds));
  server.setErrorStatus(options.status);
  server.setEmptyBody(options.emptyBody);
  server.setTruncatedBody(options.truncate);
  server.setCloseMidBody(options.closeMidBody);
  server.setStallMidBody(std::chrono::seconds(options.stallSeconds));
  server.setUndecodableGzip(options.badGzip);
  server.setRangeRefusal(options.refuseRanges);
  server.setFaultPath(options.faultPath);
  server.setCompression(options.compression);
  server.setRate(options.rateBytesPerSecond);
  server.setGuideShift(options.guideShiftHours);
  if (options.logRequests) {
    server.setRequestLogger([](const std::string& line) {
      // One mutex shared by all calls of the logger, so that requests answered at the same moment
      // cannot mix their lines.
      static std::mutex outputMutex;
      std::lock_guard<std::mutex> lock(outputMutex);
      std::cout << kProgram << ": " << line << std::endl;
    });
  }
}

// Serves until SIGINT, SIGTERM or the time the options give; throws what stops the server
// from serving.
void serve(const Options& options) {
  // Blocked before the server starts its threads, so that only the wait below receives them.
  const standin::StopSignals stopSignals;
  standin::StandInServer server(options.dataDirectory, options.address, options.port);
  // Comes before start, so that the very first request already meets the faults, the pace and the
  // logger.
  configure(server, options);
  server.start();
  // Printed only after start has returned, so a script can wait for this line before it connects.
  // std::endl flushes it even when the output is a pipe.
  std::cout << kProgram << ": serving " << options.dataDirectory << " at " << server.baseUrl()
            << std::endl;
  stopSignals.wait(options.exitAfterSeconds);
  server.stop();
}

}  // namespace

// Exit codes: 0 after help, version or a normal stop, 1 when serving fails, 2 for a mistake on the
// command line.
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
    std::cout << usage();
    return 0;
  }
  if (request == Request::Version) {
    std::cout << kProgram << " " << QUELLVAR_STANDIN_VERSION << "\n";
    return 0;
  }

  try {
    serve(options);
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
