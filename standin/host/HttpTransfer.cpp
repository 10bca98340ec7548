#include "HttpTransfer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "standin/common/AsciiText.h"
#include "../common/PercentDecoding.h"

namespace standin {

namespace {

bool holdsControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Whether an option can reach the request as it is meant: a header name of visible characters
// without ":", and no line break or other control character anywhere.
bool sendable(const std::string& name, const std::string& value) {
  return !name.empty() && name.find_first_of(": ") == std::string::npos && !holdsControl(name) &&
         !holdsControl(value);
}

void applyOption(const std::string& name, std::string value, TransferOptions& options) {
  static const char* const kWithoutEffect[] = {"auth", "noshout", "seekable", "HttpProxy"};
  if (equalNoCase(name, "Encoding")) {
    options.encoding = std::move(value);
  } else if (equalNoCase(name, "User-Agent")) {
    options.userAgent = std::move(value);
  } else if (equalNoCase(name, "Referer")) {
    options.referer = std::move(value);
  } else if (equalNoCase(name, "Cookie")) {
    options.cookie = std::move(value);
  } else if (std::none_of(std::begin(kWithoutEffect), std::end(kWithoutEffect),
                          [&name](const char* known) { return equalNoCase(name, known); })) {
    options.headers.emplace_back(name, std::move(value));
  }
}

}  // namespace

OptionedUrl splitProtocolOptions(const std::string& url) {
  OptionedUrl split;
  const size_t bar = url.find('|');
  split.address = url.substr(0, bar);
  if (bar == std::string::npos) {
    return split;
  }
  const std::string list = url.substr(bar + 1);
  size_t begin = 0;
  while (begin < list.size()) {
    const size_t end = std::min(list.find('&', begin), list.size());
    const std::string element = list.substr(begin, end - begin);
    begin = end + 1;
    const size_t equals = element.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string name = percentDecode(element.substr(0, equals), PlusSign::Space);
    std::string value = percentDecode(element.substr(equals + 1), PlusSign::Space);
    if (sendable(name, value)) {
      applyOption(name, std::move(value), split.options);
    }
  }
  return split;
}

std::string replyTooLarge(long long limit) {
  return "the reply is larger than the host's limit of " + std::to_string(limit) + " bytes";
}

// What has arrived and not been read waits; beyond this much the transfer pauses until the
// reader has taken it.
static constexpr size_t kWaitingLimit = 64 * 1024;

HttpTransfer::HttpTransfer(const std::string& address, const TransferOptions& options,
                           const TransferLimits& limits, bool headOnly)
    : easy_(curl_easy_init()), multi_(curl_multi_init()) {
  // curl_global_init is not thread-safe; a function-local static runs it once.
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) {
    error_ = std::string("libcurl failed to start: ") + curl_easy_strerror(globalInit);
    done_ = true;
    return;
  }
  if (easy_ == nullptr || multi_ == nullptr) {
    error_ = "libcurl could not make a transfer handle";
    done_ = true;
    return;
  }
  limit_ = std::max(0LL, limits.replyLimitBytes);
  curl_easy_setopt(easy_, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  // Timeouts by signal do not mix with the add-on's threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(easy_, CURLOPT_NOBODY, headOnly ? 1L : 0L);
  if (!headOnly) {
    // A reply that announces more than the limit is refused before its body comes.
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit_));
  }
  setHeaders(options);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::take);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_multi_add_handle(multi_, easy_);
}

void HttpTransfer::setHeaders(const TransferOptions& options) {
  if (!options.encoding.empty()) {
    // libcurl asks for these encodings and decodes the reply as it arrives.
    decoding_ = true;
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, options.encoding.c_str());
  }
  if (!options.userAgent.empty()) {
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());
  }
  if (!options.referer.empty()) {
    curl_easy_setopt(easy_, CURLOPT_REFERER, options.referer.c_str());
  }
  if (!options.cookie.empty()) {
    curl_easy_setopt(easy_, CURLOPT_COOKIE, options.cookie.c_str());
  }
  for (const auto& [name, value] : options.headers) {
    // "Name;" is libcurl's form of a header sent with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (curl_slist* longer = curl_slist_append(headers_, line.c_str())) {
      headers_ = longer;
    }
  }
  if (headers_ != nullptr) {
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  }
}

HttpTransfer::~HttpTransfer() {
  if (multi_ != nullptr && easy_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
  }
  if (easy_ != nullptr) {
    curl_easy_cleanup(easy_);
  }
  if (multi_ != nullptr) {
    curl_multi_cleanup(multi_);
  }
  curl_slist_free_all(headers_);
}

bool HttpTransfer::start() {
  while (pending_.size() == taken_ && !done_) {
    step();
  }
  if (done_ && error_.empty()) {
    error_ = failure();
  }
  if (!error_.empty()) {
    return false;
  }
  curl_off_t length = -1;
  if (!decoding_ &&
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    contentLength_ = length;
  }
  long fileTime = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_FILETIME, &fileTime) == CURLE_OK && fileTime > 0) {
    lastModified_ = fileTime;
  }
  return true;
}

int64_t HttpTransfer::read(void* buffer, int64_t size) {
  while (pending_.size() == taken_ && !done_) {
    if (paused_) {
      // Going on hands over the piece that paused the transfer, at once.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      continue;
    }
    step();
  }
  if (pending_.size() == taken_) {
    if (error_.empty()) {
      error_ = failure();
    }
    return error_.empty() ? 0 : -1;
  }
  const size_t placed = std::min(static_cast<size_t>(size), pending_.size() - taken_);
  std::memcpy(buffer, pending_.data() + taken_, placed);
  taken_ += placed;
  if (taken_ == pending_.size()) {
    pending_.clear();
    taken_ = 0;
  }
  return static_cast<int64_t>(placed);
}

// One round of the transfer: moves what it can, and when that brought nothing waits for the
// connection (a second at most).
void HttpTransfer::step() {
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_, &running);
  if (code == CURLM_OK && running > 0 && pending_.size() == taken_ && !paused_) {
    code = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  if (code != CURLM_OK) {
    error_ = curl_multi_strerror(code);
    done_ = true;
    return;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) {
      result_ = message->data.result;
      done_ = true;
    }
  }
}

// The reason a transfer that is over failed, or empty when it succeeded.
std::string HttpTransfer::failure() const {
  if (result_ != CURLE_OK) {
    return !refusal_.empty()                    ? refusal_
           : result_ == CURLE_FILESIZE_EXCEEDED ? replyTooLarge(limit_)
           : errorText_[0] != '\0'              ? std::string(errorText_)
                                                : std::string(curl_easy_strerror(result_));
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return status >= 400 ? "HTTP status " + std::to_string(status) : std::string();
}

// Where the body goes (decoded, when it is). A body that would pass the limit, an error status,
// or memory that cannot hold the piece end the transfer (curl then reports a write error) with
// the reason kept.
size_t HttpTransfer::take(char* data, size_t size, size_t count, void* context) {
  HttpTransfer& transfer = *static_cast<HttpTransfer*>(context);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    transfer.refusal_ = "HTTP status " + std::to_string(status);
    return 0;
  }
  if (transfer.pending_.size() - transfer.taken_ >= kWaitingLimit) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (static_cast<unsigned long long>(transfer.received_) + bytes >
      static_cast<unsigned long long>(transfer.limit_)) {
    transfer.refusal_ = replyTooLarge(transfer.limit_);
    return 0;
  }
  try {
    transfer.pending_.append(data, bytes);
  } catch (const std::exception& error) {
    transfer.refusal_ = std::string("the reply does not fit in memory (") + error.what() + ")";
    return 0;
  }
  transfer.received_ += static_cast<long long>(bytes);
  return bytes;
}

}  // namespace standin
