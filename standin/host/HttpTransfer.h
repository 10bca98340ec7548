#pragma once
// The stand-in host's http(s) transfers: the protocol options a URL may carry after its first "|",
// read as the media center's file layer reads them, and one GET (or HEAD) driven step by step as
// its reader asks.

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// What the options after the first "|" of a URL ask of the transfer. The options are
// `name=value` pairs joined by "&", both URL-decoded ("%XX", and "+" a space), names compared
// without regard to letter case:
// - Encoding: the encodings to ask for and decode as the reply arrives (empty: none);
// - User-Agent, Referer, Cookie: sent as those request headers;
// - auth, noshout, seekable, HttpProxy: understood and without effect in the stand-in host;
// - any other name (Accept-Charset among them): a request header of that name and value.
// An element with no "=", one with an empty name, and one whose decoded name or value holds a
// control character or whose name holds a ":" or a space, are left out: none of them could be
// sent as a header without changing what the request says.
struct TransferOptions {
  std::string encoding;
  std::string userAgent;
  std::string referer;
  std::string cookie;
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
};

std::string replyTooLarge(long long limit);

// One GET (or HEAD) of an http(s) address with the host's timeouts and reply limit, redirects
// followed, driven step by step as its reader asks: the body is handed over as it arrives, and
// the host holds only what has arrived and not been read yet (a few pieces of the transfer), as
// the media center's file layer does. With an encoding asked for, that bound holds for the
// decoded bytes, and a body that does not decode fails the read where it stops decoding.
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
  // Up to `size` bytes of the body; 0 at its end, -1 when the transfer failed on the way.
  int64_t read(void* buffer, int64_t size);

  const std::string& error() const { return error_; }
  // The length the server announced, -1 when it announced none or the reply is decoded (its
  // decoded length is not known before its end).
  long long contentLength() const { return contentLength_; }
  long long lastModified() const { return lastModified_; }  // 0 when the server did not say

 private:
  void step();
  std::string failure() const;
  static size_t take(char* data, size_t size, size_t count, void* context);
  void setHeaders(const TransferOptions& options);

  CURL* const easy_;
  CURLM* const multi_;
  curl_slist* headers_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = "";
  long long limit_ = 0;
  bool decoding_ = false;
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
