#pragma once
// The stand-in Quellvar server: serves the channel line-up, the programme guide and the record list
// of a data directory over HTTP, carries out the recorder's commands, and can be told to fail in
// the ways a real server and network fail. It runs in the process that owns it (tests, the
// command-line program), on its own threads, and takes requests from several clients at once.
//
// The data directory holds the sample files (lineup.xml, schedule.xml, sample-records.xml, see
// README.md) and the server's record list, records.xml, which the server writes there on every
// change. The server therefore needs a writable copy of the bundled sample (copySample); it
// refuses to serve the bundled sample directory itself.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/common/StandInError.h"

namespace standin {

class StandInServer {
 public:
  // Prepares a server for `dataDirectory` on `address`:`port` (port 0: a free port chosen at
  // start). Nothing is read or bound before start().
  explicit StandInServer(std::filesystem::path dataDirectory, std::string address = "127.0.0.1",
                         int port = 0);
  // Stops the server if it is running.
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // Reads the data directory (creating records.xml from sample-records.xml when it has none yet),
  // writes the guide for yesterday to three days ahead in local time, binds the address and starts
  // serving; returns once requests are accepted. Throws StandInError for a missing data
  // directory, a malformed data file, an address or port that cannot be bound, or a second start.
  void start();
  // Stops accepting requests, ends delays in progress, and returns when every server thread has
  // finished. Does nothing when the server is not running; a stopped server cannot start again.
  void stop();

  // The port the server listens on (the chosen one when constructed with port 0); 0 before start.
  int port() const;
  // "http://ADDRESS:PORT/", the base URL clients put in front of every path.
  std::string baseUrl() const;
  const std::filesystem::path& dataDirectory() const;

  // Fault switches, for the documents (xbmc.pvr/playlist, epg, records) and the commands
  // (records/add, del, stop); the streams are never faulted. They may be changed while the server
  // runs and apply to requests that arrive afterwards. When several are on, the delay comes first,
  // then the error status wins over the body faults, the empty body over the cut ones, and a
  // connection closed mid-body over a truncated body.
  //
  // Every response waits this long before it is written (0: no delay).
  void setResponseDelay(std::chrono::milliseconds delay);
  // Answers with this HTTP status and a small HTML error page instead (0: off). A command is then
  // not carried out.
  void setErrorStatus(int httpStatus);
  // Answers 200 with an empty body. A command is still carried out: only its reply is lost.
  void setEmptyBody(bool on);
  // Answers 200 with the first half of the body only, Content-Length matching what is sent.
  void setTruncatedBody(bool on);
  // Promises the whole body in Content-Length, sends the first half and closes the connection
  // (of the bytes as sent: of the compressed body when it is compressed).
  void setCloseMidBody(bool on);
  // Claims gzip for a document whose request accepts it, and sends bytes that do not decode: the
  // gzip stream of the body with its check value inverted (see ReplyEncoding.h).
  void setUndecodableGzip(bool on);
  // The playlist reports a failure of the server itself (its login to the streaming service,
  // say): success 0 and `error` as its error text, no line-up. An empty text turns it off.
  void setPlaylistFailure(const std::string& error);
  // Publishes the guide `hours` hours off the time its programmes run, as a server whose guide
  // comes from another zone does (GuideShift.h); the recorder keeps the real clock. 0: in step.
  // It is no fault switch: clearFaults() leaves it.
  void setGuideShift(int hours);
  // Turns every fault switch off.
  void clearFaults();

  // How replies travel; not faults, so clearFaults leaves them. With compression (the default) a
  // document (xbmc.pvr/playlist, epg, records) is answered gzip-compressed, with Content-Encoding:
  // gzip, when its request accepts gzip with a q-value above 0, and every document reply carries
  // Vary: Accept-Encoding; without it the server answers plain, as a server that cannot compress.
  void setCompression(bool on);
  // Serves `document` as the guide from now on, in place of the one written from schedule.xml
  // (which repeats one day): for a benchmark that needs a week of distinct programmes. An empty
  // text serves the written guide again.
  void serveGuide(std::string document);
  // Writes every reply body no faster than this (0, the default: as fast as the link goes),
  // counted from its first byte; a connection cut mid-body is not paced.
  void setRate(int bytesPerSecond);

  // The requests the server received since start (or the last clearRequests), oldest first, as
  // the request line's target: the path and the query exactly as sent. Only the most recent
  // thousand are kept, so that a long run holds no more than a few megabytes of them.
  std::vector<std::string> requests() const;
  void clearRequests();
  // Receives one line per answered request, "METHOD TARGET STATUS N bytes ENCODING", N the body's
  // bytes as sent and ENCODING "gzip" or "plain" (bytes of the target that are no printable ASCII
  // written as %XX), on the server thread that answered it, so it
  // must be thread-safe. Set before start(); none by default.
  void setRequestLogger(std::function<void(const std::string& line)> logger);

  // Copies the sample files of `from` into `to` (created when missing), overwriting files of the
  // same names, so that a server can be run on a writable copy. Throws StandInError on failure.
  static void copySample(const std::filesystem::path& from, const std::filesystem::path& to);
  // The sample directory of the source tree: copy it, never serve it directly.
  static std::filesystem::path bundledSample();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace standin
