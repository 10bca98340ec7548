#pragma once
// The stand-in host's http(s) transfers: the protocol options a URL may carry after its first "|",
// read as the media center's file layer reads them, and one GET (or HEAD) driven step by step as
// its reader asks.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TransferOutcome.h"

namespace standin {

// What the options after the first "|" of a URL ask of the transfer. The options are
// `name=value` pairs joined by "&", both URL-decoded ("%XX", and "+" a space), names compared
// without regard to letter case:
// - Encoding: the encodings to ask for and decode as the reply arrives (empty: none);
// - User-Agent, Referer, Cookie: sent as those request headers;
// - seekable: "0" asks for the body without a range (see HttpTransfer);
// - auth, noshout, HttpProxy: understood and without effect in the stand-in host;
// - any other name (Accept-Charset among them): a request header of that name and value.
// An element with no "=", one with an empty name, and one whose decoded name or value holds a
// control character or whose name holds a ":" or a space, are left out: none of them could be
// sent as a header without changing what the request says.
struct TransferOptions {
  std::string encoding;
  std::string userAgent;
  std::string referer;
  std::string cookie;
  bool seekable = true;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order of the URL
};

// A URL split at its first "|": the address before it, and the options after it.
struct OptionedUrl {
  std::string address;
  TransferOptions options;
};
OptionedUrl splitProtocolOptions(const std::string& url);

// The host's limits for one transfer.
struct TransferLimits {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 30000;
  long long replyLimitBytes = 0;  // of the body as read, decoded bytes when the reply is decoded
  long stallMs = 10000;           // once the body has begun, this long without data ends it
};

// What the host knows of one transfer once it is over or its file is closed.
struct TransferReport {
  TransferOutcome outcome = TransferOutcome::Answered;
  long status = 0;       // the HTTP status of the last try; 0 when none came
  long long bytes = 0;   // body bytes handed to the reader (decoded, when decoded)
  bool ranged = false;   // the last try asked for `Range: bytes=0-`
  bool retried = false;  // the first try, which asked for the range, failed and was made again
  std::string error;     // libcurl's or the host's words; empty when answered
};

std::string replyTooLarge(long long limit);

// One GET (or HEAD) of an http(s) address with the host's timeouts and reply limit, redirects
// followed, driven step by step as its reader asks: the body is handed over as it arrives, and
// the host holds only what has arrived and not been read yet (a few pieces of the transfer), as
// the media center's file layer does. With an encoding asked for, that bound holds for the
// decoded bytes, and a body that does not decode ends where it stops decoding.
//
// A GET asks for `Range: bytes=0-`, as the media center's HTTP file starts out seekable, unless
// the options say seekable=0; when that first try fails with an HTTP error status or a range
// error, it is made once more without the range.
class HttpTransfer {
 public:
  HttpTransfer(const std::string& address, const TransferOptions& options,
               const TransferLimits& limits, bool headOnly);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Runs the transfer until its body begins or it ends; false, with `error()`, when it failed or
  // the server answered a status of 400 or more.
  bool start();
  // Up to `size` bytes of the body; 0 at its end, and 0 too when the transfer failed on the way,
  // was cut or stalled (report() then says so).
  int64_t read(void* buffer, int64_t size);

  const std::string& error() const { return error_; }
  // What became of the transfer so far; Unfinished while its body has not ended.
  TransferReport report() const;
  // The length the server announced, -1 when it announced none or the reply is decoded (its
  // decoded length is not known before its end).
  long long contentLength() const { return contentLength_; }
  long long lastModified() const { return lastModified_; }  // 0 when the server did not say

 private:
  enum class Refusal { None, ErrorStatus, TooLarge, Memory };
  void step();
  bool run();
  // Starts the try again without the range; false when there is nothing to try again.
  bool retryWithoutRange();
  std::string failure() const;
  static size_t take(char* data, size_t size, size_t count, void* context);
  void setHeaders(const TransferOptions& options);

  CURL* const easy_;
  CURLM* const multi_;
  curl_slist* headers_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = "";
  long long limit_ = 0;
  long stallMs_ = 0;
  bool decoding_ = false;
  bool ranged_ = false;
  bool retried_ = false;
  bool stalled_ = false;
  Refusal refusalKind_ = Refusal::None;
  long long handedOver_ = 0;
  std::chrono::steady_clock::time_point lastData_;
  std::string pending_;  // arrived; the first `taken_` bytes are read
  size_t taken_ = 0;
  long long received_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string refusal_;
  std::string error_;
  long long contentLength_ = -1;
  long long lastModified_ = 0;
};

}  // namespace standin
