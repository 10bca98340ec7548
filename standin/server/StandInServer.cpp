#include "StandInServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>

#include "HttpDefences.h"
#include "LineUp.h"
#include "ProblemReport.h"
#include "standin/common/PercentDecoding.h"
#include "RecordList.h"
#include "ReplyEncoding.h"
#include "ReplyPacing.h"
#include "RouteFailures.h"
#include "standin/common/WholeNumber.h"
#include "standin/common/XmlFile.h"

namespace standin {

namespace {

const char* const kDocumentType = "application/xml; charset=utf-8";
const char* const kReplyType = "text/plain; charset=utf-8";
const char* const kStreamType = "video/mp2t";

// The request log keeps the most recent targets only.
const size_t kLoggedRequests = 1000;

// A request target as a log line may show it: bytes that are no printable ASCII become %XX.
std::string printableTarget(const std::string& target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string printable;
  for (unsigned char c : target) {
    if (c > 0x20 && c < 0x7f) {
      printable += static_cast<char>(c);
    } else {
      // The high and low half of the byte each index one hex digit: a newline, 0x0A, becomes "%0A"
      // and a space "%20", so a target cannot break a log line in two. A "%" the client sent is
      // printable and stays as it is.
      printable += {'%', kHex[c >> 4], kHex[c & 0x0f]};
    }
  }
  return printable;
}

// The query of a request target, split and decoded here rather than by the HTTP library, so that
// the commands see exactly what the client encoded (a "+" stays a "+").
CommandArguments queryArguments(const std::string& target) {
  CommandArguments arguments;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) {
    return arguments;
  }
  const std::string query = target.substr(mark + 1);
  size_t begin = 0;
  while (begin <= query.size()) {
    size_t end = query.find('&', begin);
    if (end == std::string::npos) {
      end = query.size();
    }
    const std::string pair = query.substr(begin, end - begin);
    const size_t equals = pair.find('=');
    if (!pair.empty()) {
      std::string name = percentDecode(pair.substr(0, equals), PlusSign::Itself);
      std::string value = equals == std::string::npos
                              ? ""
                              : percentDecode(pair.substr(equals + 1), PlusSign::Itself);
      // The first occurrence of a parameter counts.
      arguments.emplace(std::move(name), std::move(value));
    }
    begin = end + 1;
  }
  return arguments;
}

bool isStream(const httplib::Request& request) {
  return request.path == "/channels/play" || request.path == "/records/play";
}

// A few kilobytes that look like an MPEG transport stream: 188-byte packets starting with the sync
// byte, each carrying `marker` so that a test can tell which stream it got.
std::string streamBody(const std::string& marker) {
  const size_t kPacketSize = 188;
  const int kPackets = 24;
  std::string body;
  for (int packet = 0; packet < kPackets; ++packet) {
    // The low four bits of the fourth byte count the packets and wrap after 16: packet 17 gets
    // 0x11 again, as packet 1 did. The braces build the string byte by byte, so the zero byte does
    // not end it.
    std::string bytes = {'\x47', '\x41', '\x00', static_cast<char>(0x10 | (packet & 0x0f))};
    // At most 188 - 4 - 1 = 183 bytes of the marker fit beside the header and the newline; a
    // longer one is cut. The resize below then only ever pads, keeping each packet at exactly 188
    // bytes and the body at 24 * 188 = 4512.
    bytes += marker.substr(0, kPacketSize - bytes.size() - 1) + "\n";
    bytes.resize(kPacketSize, '\xff');
    body += bytes;
  }
  return body;
}

std::string errorPage(int status) {
  const std::string code = std::to_string(status);
  return "<html><head><title>Error " + code + "</title></head><body><h1>Error " + code +
         "</h1><p>The stand-in Quellvar server was told to fail this request.</p></body></html>\n";
}

}  // namespace

struct StandInServer::Impl {
  Impl(std::filesystem::path dataDirectory, std::string address, int port)
      : dataDirectory(std::move(dataDirectory)), address(std::move(address)), requestedPort(port) {}

  void loadData();
  void bind();
  // Sets up `http`: the defences, then each of the steps below.
  void route();
  // Keeps the request log and, when a logger is set, hands it a line per answer.
  void logRequests();
  // Reports a route that throws on standard error and answers 500.
  void answerFailures();
  // The three documents: playlist, guide and record list.
  void routeDocuments();
  // The record commands: add, del and stop.
  void routeCommands();
  // The streams of channels and recordings.
  void routeStreams();
  std::string baseUrlOf(const httplib::Request& request) const;
  // Shared, so that a reply copies the guide after the data lock is released: a guide of many
  // megabytes takes a while to copy, and requests for other documents must not wait for that.
  std::shared_ptr<const std::string> currentGuide(std::time_t now);

  // Runs `produce` (under the data lock) and answers its text, with the fault switches applied.
  // With an error status set, `produce` is not run at all.
  void answer(const httplib::Request& request, httplib::Response& response, const char* contentType,
              const std::function<std::string()>& produce);
  // The same for a text that `produce` shares: it is copied into the reply outside the lock.
  void answerShared(const httplib::Request& request, httplib::Response& response,
                    const char* contentType,
                    const std::function<std::shared_ptr<const std::string>()>& produce);
  // Whether the fault switches apply to `request`: to every one, or to the faulted path's alone.
  bool faulted(const httplib::Request& request) const;
  void waitForDelay();
  // Compression, pacing and the cut mid-body, applied to every reply once its handler has run.
  void shapeReply(const httplib::Request& request, httplib::Response& response);
  void deliver(httplib::Response& response, std::string body, const char* contentType,
               bool faults) const;
  void serveStream(httplib::Response& response, const std::optional<std::string>& marker,
                   const std::string& what) const;

  const std::filesystem::path dataDirectory;
  const std::string address;
  const int requestedPort;
  // Zero until bind() has stored the port really bound; atomic because handlers and port() read it
  // without a lock.
  std::atomic<int> boundPort{0};

  httplib::Server http;
  // Joinable from a successful start() until stop(), which is how stop() tells whether there is
  // anything to stop.
  std::thread listener;
  // Serialises start(), stop() and setRequestLogger(). The handlers never take it, so stop() can
  // hold it while it waits for them to finish.
  std::mutex lifecycleMutex;
  // Never goes back to false, so one object serves for one start only.
  bool started = false;

  // The server's data, guarded by dataMutex. The line-up and the playlist never change after
  // start; the guide is written again when the local date has moved on.
  std::mutex dataMutex;
  LineUp lineUp;
  std::string playlist;
  std::string playlistFailure;
  std::shared_ptr<const std::string> guide;
  std::shared_ptr<const std::string> servedGuide;  // serveGuide's, when set
  std::string guideDate;
  int guideShiftHours = 0;
  // Optional because a RecordList needs the line-up to be built, and that is read only in
  // loadData().
  std::optional<RecordList> recordList;

  mutable std::mutex requestMutex;
  std::deque<ReceivedRequest> requestLog;
  std::function<void(const std::string&)> requestLogger;

  // int, not a wider type: the i486 has no 8-byte atomic operations.
  std::atomic<int> delayMilliseconds{0};
  std::atomic<int> errorStatus{0};
  std::atomic<bool> emptyBody{false};
  std::atomic<bool> truncatedBody{false};
  std::atomic<bool> closeMidBody{false};
  std::atomic<bool> undecodableGzip{false};
  std::atomic<bool> rangeRefusal{false};
  std::atomic<int> stallMilliseconds{0};
  std::atomic<bool> compression{true};
  std::atomic<int> rateBytesPerSecond{0};
  GzipCache gzipCache;
  mutable std::mutex faultPathMutex;
  std::string faultPath;  // empty: the faults apply to every document and command

  // Lets stop() cut a response delay short.
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  // Guarded by stopMutex and never reset: once stop() has run, any later delay ends at once.
  bool stopping = false;
};

// Runs before the listener thread exists, so it touches the data without dataMutex. The line-up
// must be read first, since the playlist, the guide and the record list are all made from it.
void StandInServer::Impl::loadData() {
  std::error_code error;
  if (!std::filesystem::exists(dataDirectory, error)) {
    throw StandInError("data directory " + dataDirectory.string() + " does not exist");
  }
  if (!std::filesystem::is_directory(dataDirectory, error)) {
    throw StandInError("data directory " + dataDirectory.string() + " is not a directory");
  }
  // This has to come before the record list is built, because that constructor may already write
  // into the directory. equivalent compares the file system entries rather than the spelling, so a
  // symbolic link or a relative path to the sample is caught too.
  if (std::filesystem::equivalent(dataDirectory, bundledSample(), error)) {
    throw StandInError("refusing to serve the bundled sample " + dataDirectory.string() +
                       " itself: the server writes its record list into its data directory; "
                       "serve a copy of it");
  }
  const std::time_t now = std::time(nullptr);
  lineUp = readLineUp(dataDirectory);
  playlist = playlistDocument(lineUp);
  // Builds the guide now and drops the result, so that a guide that cannot be made fails start()
  // instead of the first request.
  currentGuide(now);
  recordList.emplace(dataDirectory, lineUp, now);
}

void StandInServer::Impl::bind() {
  try {
    boundPort = bindUnshared(http, address, requestedPort);
  } catch (const ListenError& error) {
    throw StandInError("cannot listen on " + address + ":" + std::to_string(requestedPort) + ": " +
                       error.what());
  }
}

std::string StandInServer::Impl::baseUrlOf(const httplib::Request& request) const {
  // The client's own name for the server, so that the URLs in the documents work for it.
  std::string host = request.get_header_value("Host");
  if (host.empty()) {
    host = address + ":" + std::to_string(boundPort.load());
  }
  return "http://" + host + "/";
}

std::shared_ptr<const std::string> StandInServer::Impl::currentGuide(std::time_t now) {
  if (servedGuide) {
    return servedGuide;
  }
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  if (!guide || guideDate != date) {
    guide = std::make_shared<const std::string>(guideDocument(lineUp, now, guideShiftHours));
    guideDate = date;
  }
  return guide;
}

void StandInServer::Impl::waitForDelay() {
  const std::chrono::milliseconds delay(delayMilliseconds.load());
  if (delay.count() <= 0) {
    return;
  }
  std::unique_lock<std::mutex> lock(stopMutex);
  // Waiting releases stopMutex, so several replies can be delayed at the same time. The predicate
  // ignores spurious wake-ups and also returns at once when stop() came before the wait began.
  stopSignal.wait_for(lock, delay, [this] { return stopping; });
}

bool StandInServer::Impl::faulted(const httplib::Request& request) const {
  std::lock_guard<std::mutex> lock(faultPathMutex);
  return faultPath.empty() || request.path == faultPath;
}

void StandInServer::Impl::answer(const httplib::Request& request, httplib::Response& response,
                                 const char* contentType,
                                 const std::function<std::string()>& produce) {
  answerShared(request, response, contentType,
               [&produce] { return std::make_shared<const std::string>(produce()); });
}

void StandInServer::Impl::answerShared(
    const httplib::Request& request, httplib::Response& response, const char* contentType,
    const std::function<std::shared_ptr<const std::string>()>& produce) {
  const bool faults = faulted(request);
  if (faults) {
    waitForDelay();
  }
  if (const int status = errorStatus.load(); faults && status != 0) {
    response.status = status;
    response.set_content(errorPage(status), "text/html");
    return;
  }
  std::shared_ptr<const std::string> body;
  {
    std::lock_guard<std::mutex> lock(dataMutex);
    body = produce();
  }
  deliver(response, *body, contentType, faults);
}

void StandInServer::Impl::deliver(httplib::Response& response, std::string body,
                                  const char* contentType, bool faults) const {
  // A connection closed mid-body is cut as the bytes go out (shapeReply), compressed or not.
  if (faults && emptyBody) {
    body.clear();
  } else if (faults && truncatedBody && !closeMidBody) {
    body.resize(body.size() / 2);
  }
  response.set_content(body, contentType);
}

void StandInServer::Impl::shapeReply(const httplib::Request& request, httplib::Response& response) {
  const bool faults = faulted(request);
  encodeDocumentReply(request, response, compression, faults && undecodableGzip, gzipCache);
  const bool stream = isStream(request);
  BodyWriting writing;
  writing.bytesPerSecond = rateBytesPerSecond;
  // Only a delivered document or command reply is cut or stalled, whole or a range: never a
  // stream, an error page or a 404.
  const bool delivered = faults && (response.status == 200 || response.status == 206) && !stream;
  writing.cutMidBody = closeMidBody && delivered;
  writing.stallMidBody = std::chrono::milliseconds(delivered ? stallMilliseconds.load() : 0);
  writeBody(response, writing, [this] {
    std::lock_guard<std::mutex> lock(stopMutex);
    return stopping;
  });
}

// Answers a stream request directly, so the delay, the error status and the body faults do not
// affect it. No marker means that the id named nothing, which gives a 404.
void StandInServer::Impl::serveStream(httplib::Response& response,
                                      const std::optional<std::string>& marker,
                                      const std::string& what) const {
  if (!marker) {
    response.status = 404;
    response.set_content("unknown " + what + "\n", kReplyType);
    return;
  }
  response.set_content(streamBody(*marker), kStreamType);
}

void StandInServer::Impl::route() {
  defendAgainstSlowClients(http);
  logRequests();
  answerFailures();
  routeDocuments();
  routeCommands();
  routeStreams();
  http.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        shapeReply(request, response);
      });
}

void StandInServer::Impl::logRequests() {
  http.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        {
          std::lock_guard<std::mutex> lock(requestMutex);
          requestLog.push_back({request.target, request.get_header_value("Range"),
                                request.get_header_value("Accept-Encoding")});
          if (requestLog.size() > kLoggedRequests) {
            requestLog.pop_front();
          }
        }
        if (rangeRefusal && faulted(request) && request.has_header("Range") && !isStream(request)) {
          response.status = 416;
          response.set_content(errorPage(416), "text/html");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  if (requestLogger) {
    http.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
      const std::string range = request.get_header_value("Range");
      requestLogger(request.method + " " + printableTarget(request.target) + " " +
                    std::to_string(response.status) + " " + sentBodyText(response) +
                    (range.empty() ? "" : " range " + printableTarget(range)));
    });
  }
}

void StandInServer::Impl::answerFailures() {
  // What went wrong goes to the server's standard error, not to the client: it names local
  // paths, which are none of the client's business.
  answerRouteFailures(http, [](const httplib::Request& request, httplib::Response& response,
                               const std::string& what) {
    reportProblem("answering " + printableTarget(request.target) + " failed: " + what);
    response.status = 500;
    response.set_content("The stand-in Quellvar server could not answer this request.\n",
                         kReplyType);
  });
}

void StandInServer::Impl::routeDocuments() {
  http.Get("/xbmc.pvr/playlist",
           [this](const httplib::Request& request, httplib::Response& response) {
             answer(request, response, kDocumentType, [this] {
               return playlistFailure.empty() ? playlist : playlistFailureDocument(playlistFailure);
             });
           });
  http.Get("/xbmc.pvr/epg", [this](const httplib::Request& request, httplib::Response& response) {
    answerShared(request, response, kDocumentType,
                 [this] { return currentGuide(std::time(nullptr)); });
  });
  http.Get("/xbmc.pvr/records",
           [this](const httplib::Request& request, httplib::Response& response) {
             const std::string base = baseUrlOf(request);
             answer(request, response, kDocumentType,
                    [this, &base] { return recordList->document(base, std::time(nullptr)); });
           });
}

void StandInServer::Impl::routeCommands() {
  http.Get("/records/add", [this](const httplib::Request& request, httplib::Response& response) {
    const CommandArguments arguments = queryArguments(request.target);
    answer(request, response, kReplyType,
           [&] { return recordList->add(arguments, lineUp, std::time(nullptr)); });
  });
  http.Get("/records/del", [this](const httplib::Request& request, httplib::Response& response) {
    const CommandArguments arguments = queryArguments(request.target);
    answer(request, response, kReplyType,
           [&] { return recordList->remove(arguments, std::time(nullptr)); });
  });
  http.Get("/records/stop", [this](const httplib::Request& request, httplib::Response& response) {
    const CommandArguments arguments = queryArguments(request.target);
    answer(request, response, kReplyType,
           [&] { return recordList->stop(arguments, std::time(nullptr)); });
  });
}

void StandInServer::Impl::routeStreams() {
  http.Get("/channels/play", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string id = queryArguments(request.target)["id"];
    std::optional<std::string> marker;
    {
      std::lock_guard<std::mutex> lock(dataMutex);
      std::optional<long long> number = parseWholeNumber(id);
      const Channel* channel =
          number && *number <= INT32_MAX ? lineUp.findChannel(static_cast<int>(*number)) : nullptr;
      if (channel != nullptr) {
        marker = "Quellvar stand-in stream: channel " + std::to_string(channel->id) + " " +
                 channel->name;
      }
    }
    serveStream(response, marker, "channel " + id);
  });
  http.Get("/records/play", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string id = queryArguments(request.target)["id"];
    std::optional<std::string> marker;
    {
      std::lock_guard<std::mutex> lock(dataMutex);
      if (std::optional<Record> record = recordList->find(id, std::time(nullptr))) {
        marker = "Quellvar stand-in recording: " + record->id + " " + record->title;
      }
    }
    serveStream(response, marker, "record " + id);
  });
}

StandInServer::StandInServer(std::filesystem::path dataDirectory, std::string address, int port)
    : impl(std::make_unique<Impl>(std::move(dataDirectory), std::move(address), port)) {}

// The thread must be joined before Impl goes: its handlers use Impl, and destroying a joinable
// std::thread terminates the program.
StandInServer::~StandInServer() {
  stop();
}

void StandInServer::start() {
  std::lock_guard<std::mutex> lock(impl->lifecycleMutex);
  if (impl->started) {
    throw StandInError("the stand-in server for " + impl->dataDirectory.string() +
                       " was started already");
  }
  // Set before the steps that can throw, so a start that failed cannot be repeated on the same
  // object.
  impl->started = true;
  impl->loadData();
  // The handlers are installed before the port is bound, so no client can connect to a server
  // without them.
  impl->route();
  impl->bind();
  impl->listener = std::thread([this] { impl->http.listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs, so start returns once it does.
  while (!impl->http.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void StandInServer::stop() {
  std::lock_guard<std::mutex> lock(impl->lifecycleMutex);
  // Covers a server never started, one whose start() threw before the thread was made, and a
  // second stop().
  if (!impl->listener.joinable()) {
    return;
  }
  {
    // Setting the flag under stopMutex closes the gap in which a waiting reply has checked it but
    // is not yet asleep and would miss the notification. All this precedes the join, which would
    // otherwise last as long as the delays in progress.
    std::lock_guard<std::mutex> stopLock(impl->stopMutex);
    impl->stopping = true;
  }
  impl->stopSignal.notify_all();
  impl->http.stop();
  impl->listener.join();
}

int StandInServer::port() const {
  return impl->boundPort;
}

// Uses the configured address, not a client's Host header, and has port 0 until start() has bound
// one.
std::string StandInServer::baseUrl() const {
  return "http://" + impl->address + ":" + std::to_string(impl->boundPort.load()) + "/";
}

const std::filesystem::path& StandInServer::dataDirectory() const {
  return impl->dataDirectory;
}

void StandInServer::setResponseDelay(std::chrono::milliseconds delay) {
  // The value must fit the int that the handlers read: -5 ms becomes 0, which means no delay, and
  // anything above INT_MAX milliseconds, about 24 days, is held at that limit.
  impl->delayMilliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      delay.count(), 0, std::numeric_limits<int>::max()));
}

void StandInServer::setErrorStatus(int httpStatus) {
  impl->errorStatus = httpStatus;
}

void StandInServer::setEmptyBody(bool on) {
  impl->emptyBody = on;
}

void StandInServer::setTruncatedBody(bool on) {
  impl->truncatedBody = on;
}

void StandInServer::setCloseMidBody(bool on) {
  impl->closeMidBody = on;
}

void StandInServer::setUndecodableGzip(bool on) {
  impl->undecodableGzip = on;
}

void StandInServer::setFaultPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl->faultPathMutex);
  impl->faultPath = path;
}

void StandInServer::setStallMidBody(std::chrono::milliseconds stall) {
  impl->stallMilliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      stall.count(), 0, std::numeric_limits<int>::max()));
}

void StandInServer::setRangeRefusal(bool on) {
  impl->rangeRefusal = on;
}

void StandInServer::setCompression(bool on) {
  impl->compression = on;
}

void StandInServer::serveGuide(std::string document) {
  auto served =
      document.empty() ? nullptr : std::make_shared<const std::string>(std::move(document));
  std::lock_guard<std::mutex> lock(impl->dataMutex);
  impl->servedGuide = std::move(served);
}

void StandInServer::setRate(int bytesPerSecond) {
  impl->rateBytesPerSecond = std::max(0, bytesPerSecond);
}

// Takes the data lock because the playlist handler reads this string under it; the other switches
// are atomics and need none. An empty error turns the failure off.
void StandInServer::setPlaylistFailure(const std::string& error) {
  std::lock_guard<std::mutex> lock(impl->dataMutex);
  impl->playlistFailure = error;
}

void StandInServer::setGuideShift(int hours) {
  std::lock_guard<std::mutex> lock(impl->dataMutex);
  impl->guideShiftHours = hours;
  impl->guide.reset();  // written anew, shifted, for the next request
}

void StandInServer::clearFaults() {
  setResponseDelay(std::chrono::milliseconds(0));
  setErrorStatus(0);
  setEmptyBody(false);
  setTruncatedBody(false);
  setCloseMidBody(false);
  setUndecodableGzip(false);
  setStallMidBody(std::chrono::milliseconds(0));
  setRangeRefusal(false);
  setPlaylistFailure("");
  setFaultPath("");
}

std::vector<std::string> StandInServer::requests() const {
  std::lock_guard<std::mutex> lock(impl->requestMutex);
  std::vector<std::string> targets;
  for (const ReceivedRequest& request : impl->requestLog) {
    targets.push_back(request.target);
  }
  return targets;
}

std::vector<StandInServer::ReceivedRequest> StandInServer::receivedRequests() const {
  std::lock_guard<std::mutex> lock(impl->requestMutex);
  return std::vector<ReceivedRequest>(impl->requestLog.begin(), impl->requestLog.end());
}

// Call it before start(): route() installs the library's log hook only if a logger is set by then.
void StandInServer::setRequestLogger(std::function<void(const std::string& line)> logger) {
  std::lock_guard<std::mutex> lock(impl->lifecycleMutex);
  impl->requestLogger = std::move(logger);
}

void StandInServer::clearRequests() {
  std::lock_guard<std::mutex> lock(impl->requestMutex);
  impl->requestLog.clear();
}

// Copies only the regular files directly in `from`; subdirectories are skipped. Files of the same
// name in `to` are overwritten and others stay, so an existing records.xml survives unless the
// sample has one too. After a failure, the files copied so far remain.
void StandInServer::copySample(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    std::filesystem::create_directories(to);
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(from)) {
      if (entry.is_regular_file()) {
        std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
  } catch (const std::filesystem::filesystem_error& error) {
    throw StandInError("cannot copy the sample " + from.string() + " to " + to.string() + ": " +
                       error.code().message());
  }
}

std::filesystem::path StandInServer::bundledSample() {
  // The path is a macro fixed when the program is built; loadData() compares the data directory
  // with it.
  return QUELLVAR_STANDIN_BUNDLED_SAMPLE;
}

}  // namespace standin
