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
  static const char* const kWithoutEffect[] = {"auth", "noshout", "HttpProxy"};
  if (equalNoCase(name, "Encoding")) {
    options.encoding = std::move(value);
  } else if (equalNoCase(name, "seekable")) {
    options.seekable = value != "0";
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
  stallMs_ = limits.stallMs;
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
  if (!headOnly && options.seekable) {
    ranged_ = true;
    curl_easy_setopt(easy_, CURLOPT_RANGE, "0-");
  }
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

bool HttpTransfer::run() {
  while (pending_.size() == taken_ && !done_) {
    step();
  }
  if (pending_.size() > taken_) {
    return true;  // the body has begun: however it ends, the reads tell
  }
  if (done_ && error_.empty()) {
    error_ = failure();
  }
  return error_.empty();
}

bool HttpTransfer::retryWithoutRange() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (!ranged_ || (status < 400 && result_ != CURLE_RANGE_ERROR)) {
    return false;
  }
  curl_multi_remove_handle(multi_, easy_);
  curl_easy_setopt(easy_, CURLOPT_RANGE, nullptr);
  ranged_ = false;
  retried_ = true;
  pending_.clear();
  taken_ = 0;
  received_ = 0;
  paused_ = false;
  done_ = false;
  result_ = CURLE_OK;
  refusal_.clear();
  refusalKind_ = Refusal::None;
  error_.clear();
  errorText_[0] = '\0';
  curl_multi_add_handle(multi_, easy_);
  return true;
}

bool HttpTransfer::start() {
  if (!run() && !(retryWithoutRange() && run())) {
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
  // The stall limit counts the time this read waits, from its start or the last data.
  const auto readStart = std::chrono::steady_clock::now();
  while (pending_.size() == taken_ && !done_) {
    if (paused_) {
      // Going on hands over the piece that paused the transfer, at once.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      continue;
    }
    step();
    if (pending_.size() == taken_ && !done_ &&
        std::chrono::steady_clock::now() - std::max(readStart, lastData_) >=
            std::chrono::milliseconds(stallMs_)) {
      stalled_ = true;
      done_ = true;
      error_ = "no data came for " + std::to_string(stallMs_ / 1000) + " s after " +
               std::to_string(received_) + " bytes";
    }
  }
  if (pending_.size() == taken_) {
    if (error_.empty()) {
      error_ = failure();
    }
    return 0;
  }
  const size_t placed = std::min(static_cast<size_t>(size), pending_.size() - taken_);
  std::memcpy(buffer, pending_.data() + taken_, placed);
  taken_ += placed;
  handedOver_ += static_cast<long long>(placed);
  if (taken_ == pending_.size()) {
    pending_.clear();
    taken_ = 0;
  }
  return static_cast<int64_t>(placed);
}

TransferReport HttpTransfer::report() const {
  TransferReport report;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &report.status);
  report.bytes = handedOver_;
  report.ranged = ranged_;
  report.retried = retried_;
  report.error = error_;
  if (stalled_) {
    report.outcome = TransferOutcome::Stalled;
  } else if (!done_ || pending_.size() > taken_) {
    report.outcome = TransferOutcome::Unfinished;
  } else if (refusalKind_ != Refusal::None) {
    report.outcome = refusalKind_ == Refusal::ErrorStatus ? TransferOutcome::Answered
                     : refusalKind_ == Refusal::TooLarge  ? TransferOutcome::TooLarge
                                                          : TransferOutcome::Failed;
  } else {
    switch (result_) {
      case CURLE_OK:
        // An error without a result of libcurl's is the host's own (no handle, no memory).
        report.outcome = error_.empty() || report.status >= 400 ? TransferOutcome::Answered
                                                                : TransferOutcome::Failed;
        break;
      case CURLE_COULDNT_CONNECT:
        report.outcome = TransferOutcome::Refused;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        report.outcome = TransferOutcome::TimedOut;
        break;
      case CURLE_PARTIAL_FILE:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        report.outcome = TransferOutcome::Cut;
        break;
      case CURLE_BAD_CONTENT_ENCODING:
        report.outcome = TransferOutcome::Undecodable;
        break;
      case CURLE_FILESIZE_EXCEEDED:
        report.outcome = TransferOutcome::TooLarge;
        break;
      default:
        report.outcome = TransferOutcome::Failed;
        break;
    }
  }
  return report;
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
    transfer.refusalKind_ = Refusal::ErrorStatus;
    return 0;
  }
  if (transfer.pending_.size() - transfer.taken_ >= kWaitingLimit) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (static_cast<unsigned long long>(transfer.received_) + bytes >
      static_cast<unsigned long long>(transfer.limit_)) {
    transfer.refusal_ = replyTooLarge(transfer.limit_);
    transfer.refusalKind_ = Refusal::TooLarge;
    return 0;
  }
  try {
    transfer.pending_.append(data, bytes);
  } catch (const std::exception& error) {
    transfer.refusal_ = std::string("the reply does not fit in memory (") + error.what() + ")";
    transfer.refusalKind_ = Refusal::Memory;
    return 0;
  }
  transfer.received_ += static_cast<long long>(bytes);
  transfer.lastData_ = std::chrono::steady_clock::now();
  return bytes;
}

}  // namespace standin
