// The protocol options a URL carries after its first "|", read by the host's file layer as the
// media center reads them, and the decoded body that Encoding asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "HostFixture.h"
#include "LoopbackHttpServer.h"
#include "standin/server/ReplyEncoding.h"

namespace standin::test {
namespace {

class HttpOptionsTest : public HostFixture {};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of header `name` (any letter case) in `lines`, or nothing.
std::optional<std::string> headerValue(const LoopbackHttpServer::HeaderLines& lines,
                                       const std::string& name) {
  for (const auto& [lineName, value] : lines) {
    if (lower(lineName) == lower(name)) {
      return value;
    }
  }
  return std::nullopt;
}

// A guide text long enough to compress well and to outgrow one of the host's reads.
std::string guideText() {
  std::string text = "<programms>";
  for (int i = 0; text.size() < 200 * 1024; ++i) {
    text += "<program start=\"" + std::to_string(202701010000LL + i) + "\" title=\"Item " +
            std::to_string(i * 7919 % 100003) + "\"/>\n";
  }
  return text + "</programms>";
}

TEST_F(HttpOptionsTest, OptionsBecomeTheRequestHeadersTheHostSends) {
  LoopbackHttpServer server;
  server.set("/doc", {200, {}, "body"});
  const struct {
    const char* options;  // after the address
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<std::string> notSent;
  } cases[] = {
      {"", {}, {"Accept-Encoding", "Referer", "Cookie"}},
      {"|", {}, {"Accept-Encoding"}},
      {"|Encoding=gzip", {{"Accept-Encoding", "gzip"}}, {"Encoding"}},
      {"|eNcOdInG=gzip", {{"Accept-Encoding", "gzip"}}, {"Encoding"}},
      {"|Encoding=", {}, {"Accept-Encoding", "Encoding"}},
      {"|User-Agent=Media%20Center%2F12&referer=http%3A%2F%2Fhere%2F&COOKIE=a%3D1%3B+b%3D2",
       {{"User-Agent", "Media Center/12"}, {"Referer", "http://here/"}, {"Cookie", "a=1; b=2"}},
       {}},
      {"|X-Token=a+b%2Bc&Accept-Charset=utf-8",
       {{"X-Token", "a b+c"}, {"Accept-Charset", "utf-8"}},
       {}},
      {"|Accept-Encoding=gzip", {{"Accept-Encoding", "gzip"}}, {}},
      {"|seekable=0&noshout=true&auth=basic&HttpProxy=http%3A%2F%2Fproxy%2F",
       {},
       {"seekable", "noshout", "auth", "HttpProxy"}},
      // Malformed elements are left out, the sound ones beside them still count.
      {"|lonely&=nameless&&X-Kept=1", {{"X-Kept", "1"}}, {"lonely", ""}},
      {"|X-Split=a%0D%0AX-Injected:%201&X-Colon%3A=1&X%20Space=1",
       {},
       {"X-Split", "X-Injected", "X-Colon", "X Space"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const size_t before = server.requests().size();
    void* file = open(server.url("/doc") + c.options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), "body");
    close(file);
    ASSERT_EQ(server.requests().size(), before + 1);
    // Nothing after the "|" is part of the address.
    EXPECT_EQ(server.requests().back(), "/doc");
    const LoopbackHttpServer::HeaderLines headers = server.requestHeaders().back();
    for (const auto& [name, value] : c.sent) {
      EXPECT_EQ(headerValue(headers, name), std::optional<std::string>(value)) << name;
    }
    for (const std::string& name : c.notSent) {
      EXPECT_EQ(headerValue(headers, name), std::nullopt) << name;
    }
  }
  EXPECT_EQ(host->openFiles(), 0);
}

// Every open asks for `Range: bytes=0-`, as the media center's HTTP file starts out seekable,
// unless the options say seekable=0; an open whose ranged try is answered with an error status is
// made once more without the range, and one without the range is not made again.
TEST_F(HttpOptionsTest, EveryOpenAsksForTheRangeUnlessNotSeekableAndOnceMoreWithoutIt) {
  LoopbackHttpServer server;
  server.set("/doc", {200, {}, "body"});
  server.set("/refused", {416, {}, "no ranges here"});
  server.set("/broken", {500, {}, "internal trouble"});
  const struct {
    std::string target;
    std::vector<std::optional<std::string>> ranges;  // of each request made, in order
    bool opened;
  } cases[] = {
      {"/doc", {"bytes=0-"}, true},
      {"/doc|seekable=1", {"bytes=0-"}, true},
      {"/doc|seekable=0", {std::nullopt}, true},
      {"/doc|Encoding=gzip&SEEKABLE=0", {std::nullopt}, true},
      {"/refused", {"bytes=0-", std::nullopt}, false},
      {"/broken", {"bytes=0-", std::nullopt}, false},
      {"/missing", {"bytes=0-", std::nullopt}, false},
      {"/broken|seekable=0", {std::nullopt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    host->clear();
    const size_t before = server.requests().size();
    void* file = open(server.url(c.target));
    EXPECT_EQ(file != nullptr, c.opened);
    if (file != nullptr) {
      EXPECT_EQ(readAll(file), "body");
      close(file);
    }
    const std::vector<LoopbackHttpServer::HeaderLines> headers = server.requestHeaders();
    ASSERT_EQ(headers.size(), before + c.ranges.size());
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(headerValue(headers[before + i], "Range"), c.ranges[i]) << "request " << i;
    }
    const std::vector<TransferRecord> transfers = host->transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].retried, c.ranges.size() == 2);
    EXPECT_EQ(transfers[0].ranged, c.ranges.back().has_value());
    EXPECT_EQ(transfers[0].outcome, TransferOutcome::Answered);
    EXPECT_EQ(transfers[0].status >= 400, !c.opened);
  }
  EXPECT_EQ(host->openFiles(), 0);
}

// With Encoding the body is decoded as it arrives: a compressed reply and a plain one (a server
// that ignores the request) read the same at any read size, the length is unknown and the file
// cannot seek. Without it, or with a raw Accept-Encoding header, the bytes arrive as sent.
TEST_F(HttpOptionsTest, EncodingDecodesTheBodyAsItIsRead) {
  const std::string plain = guideText();
  const std::string compressed = gzipCompress(plain);
  LoopbackHttpServer server;
  server.set("/gzip", {200, {{"Content-Encoding", "gzip"}}, compressed});
  server.set("/gzip-unannounced", {200, {{"Content-Encoding", "gzip"}}, compressed, false, true});
  server.set("/plain", {200, {}, plain});
  const struct {
    const char* target;
    std::string body;
    int64_t length;
  } cases[] = {{"/gzip|Encoding=gzip", plain, 0},
               {"/gzip-unannounced|Encoding=gzip", plain, 0},
               {"/plain|Encoding=gzip", plain, 0},
               {"/plain", plain, static_cast<int64_t>(plain.size())},
               {"/gzip|Accept-Encoding=gzip", compressed, static_cast<int64_t>(compressed.size())}};
  for (const auto& c : cases) {
    for (int chunk : {1, 1000, 1024 * 1024}) {
      SCOPED_TRACE(std::string(c.target) + " in reads of " + std::to_string(chunk));
      void* file = open(server.url(c.target));
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(addon->get_file_length(&hostHandle, addonRegistration, file), c.length);
      EXPECT_TRUE(readAll(file, chunk) == c.body);
      close(file);
    }
  }
  void* file = open(server.url("/gzip|Encoding=gzip"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(addon->seek_file(&hostHandle, addonRegistration, file, 0, SEEK_SET), -1);
  close(file);
  EXPECT_TRUE(host->logs().empty());
  EXPECT_EQ(host->openFiles(), 0);
}

// A reply that claims gzip and does not decode, or whose decoded bytes pass the reply limit,
// reads as the media center's file cache reads it: the bytes that decoded, then the end (0),
// never a failed read. The host logs the failure with the address alone, and reports its outcome;
// the reply limit counts decoded bytes, so a small compressed body can pass it.
TEST_F(HttpOptionsTest, UndecodableOrOverlongDecodedBodiesEndTheRead) {
  const std::string plain = guideText();
  std::string wrongCheck = gzipCompress(plain);
  wrongCheck[wrongCheck.size() - 6] ^= 0x5a;
  LoopbackHttpServer server;
  server.set("/check", {200, {{"Content-Encoding", "gzip"}}, wrongCheck});
  server.set("/garbage", {200, {{"Content-Encoding", "gzip"}}, plain});
  server.set("/long", {200, {{"Content-Encoding", "gzip"}}, gzipCompress(plain + plain)});
  host->setReplyLimit(static_cast<long long>(plain.size()) + 1);
  const struct {
    const char* path;
    TransferOutcome outcome;
  } cases[] = {{"/check", TransferOutcome::Undecodable},
               {"/garbage", TransferOutcome::Undecodable},
               {"/long", TransferOutcome::TooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    host->clear();
    std::string read;
    if (void* file = open(server.url(c.path) + "|Encoding=gzip")) {
      char buffer[1024];
      unsigned int placed = 0;
      while ((placed = addon->read_file(&hostHandle, addonRegistration, file, buffer,
                                        sizeof buffer)) > 0 &&
             placed <= sizeof buffer) {
        read.append(buffer, placed);
      }
      EXPECT_EQ(placed, 0u);
      close(file);
    }
    EXPECT_EQ((plain + plain).compare(0, read.size(), read), 0) << "not the decoded body's start";
    EXPECT_LT(read.size(), (plain + plain).size());
    const std::vector<LogLine> logs = host->logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, LogLevel::Error);
    EXPECT_TRUE(logs[0].fromHost);
    EXPECT_EQ(logs[0].text.rfind("cannot fetch " + server.url(c.path) + ": ", 0), 0u)
        << logs[0].text;
    const std::vector<TransferRecord> transfers = host->transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].url, server.url(c.path));
    EXPECT_EQ(transfers[0].outcome, c.outcome);
    EXPECT_EQ(transfers[0].bytes, static_cast<long long>(read.size()));
  }
  EXPECT_TRUE(host->logged(server.url("/long") + ": the reply is larger than the host's limit of " +
                               std::to_string(plain.size() + 1) + " bytes",
                           3));
  EXPECT_EQ(host->openFiles(), 0);
}

}  // namespace
}  // namespace standin::test
