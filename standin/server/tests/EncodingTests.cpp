// How the documents travel: gzip-compressed when the request accepts gzip, plain otherwise or
// when the server cannot compress, paced when told, and undecodable when told to be.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

#include "TestSupport.h"
#include "standin/server/ReplyEncoding.h"

namespace standin::test {
namespace {

// The body of a gzip stream, or nothing when it does not decode to its end.
std::optional<std::string> gunzip(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    return std::nullopt;
  }
  std::string body;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    body.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END || stream.avail_in != 0) {
    return std::nullopt;
  }
  return body;
}

TEST(Encoding, AcceptEncodingDecidesByTheQualityOfGzipOrElseOfAnyCoding) {
  const struct {
    const char* acceptEncoding;
    bool gzip;
  } cases[] = {{"gzip", true},           {"GZip", true},
               {"x-gzip", true},         {"deflate, gzip;q=0.5", true},
               {"gzip ; Q=0.001", true}, {"gzip;q=0", false},
               {"gzip;q=0.0, *", false}, {"*", true},
               {"*;q=0", false},         {"identity", false},
               {"br, deflate", false},   {"", false},
               {"gzipx", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acceptEncoding);
    EXPECT_EQ(c.gzip, acceptsGzip(c.acceptEncoding));
  }
}

// The three documents, each asked for with and without gzip, from a server with compression on
// and off: the body decodes to the plain document, and the headers say what was done.
TEST(Encoding, DocumentsAreCompressedOnlyForRequestsThatAcceptGzip) {
  SampleServer sample;
  for (const char* path : {"/xbmc.pvr/playlist", "/xbmc.pvr/epg", "/xbmc.pvr/records"}) {
    for (bool compression : {true, false}) {
      SCOPED_TRACE(std::string(path) + (compression ? " compressing" : " not compressing"));
      sample.server().setCompression(compression);
      const RawResponse plain = rawGet(sample.server().port(), path);
      const RawResponse asked =
          rawGet(sample.server().port(), path, {"Accept-Encoding: deflate, gzip"});
      ASSERT_EQ(200, plain.status);
      ASSERT_EQ(200, asked.status);
      EXPECT_EQ(0u, plain.headers.count("content-encoding"));
      EXPECT_EQ(compression ? "Accept-Encoding" : "",
                plain.headers.count("vary") ? plain.headers.at("vary") : "");
      EXPECT_EQ(plain.headers.count("vary"), asked.headers.count("vary"));
      if (compression) {
        ASSERT_EQ("gzip", asked.headers.at("content-encoding"));
        EXPECT_EQ(std::to_string(asked.body.size()), asked.headers.at("content-length"));
        EXPECT_LT(asked.body.size(), plain.body.size());
        EXPECT_EQ(plain.body, gunzip(asked.body).value_or("does not decode"));
      } else {
        EXPECT_EQ(0u, asked.headers.count("content-encoding"));
        EXPECT_EQ(plain.body, asked.body);
      }
    }
  }
  // A stream is never compressed.
  const RawResponse command =
      rawGet(sample.server().port(), "/channels/play?id=101", {"Accept-Encoding: gzip"});
  EXPECT_EQ(0u, command.headers.count("content-encoding"));
}

TEST(Encoding, TheUndecodableFaultClaimsGzipAndFailsItsCheck) {
  SampleServer sample;
  const std::string plain = sample.fetch("/xbmc.pvr/epg");
  for (bool compression : {true, false}) {
    SCOPED_TRACE(compression ? "compressing" : "not compressing");
    sample.server().setCompression(compression);
    sample.server().setUndecodableGzip(true);
    const RawResponse faulty =
        rawGet(sample.server().port(), "/xbmc.pvr/epg", {"Accept-Encoding: gzip"});
    EXPECT_EQ("gzip", faulty.headers.at("content-encoding"));
    EXPECT_EQ(std::nullopt, gunzip(faulty.body));
    // All but the trailer's check is the sound stream.
    const std::string sound = gzipCompress(plain);
    ASSERT_EQ(sound.size(), faulty.body.size());
    EXPECT_EQ(sound.substr(0, sound.size() - 8), faulty.body.substr(0, sound.size() - 8));
    // A request that does not accept gzip gets the plain document.
    EXPECT_EQ(plain, rawGet(sample.server().port(), "/xbmc.pvr/epg").body);
    sample.server().clearFaults();
    EXPECT_EQ(
        plain,
        gunzip(rawGet(sample.server().port(), "/xbmc.pvr/epg", {"Accept-Encoding: gzip"}).body)
            .value_or(compression ? "does not decode" : plain));
  }
}

// Pacing changes when the bytes arrive, never which: every reply, documents compressed or not,
// commands and streams, arrives whole. (How fast is the benchmark's figure.)
TEST(Encoding, PacedRepliesArriveWhole) {
  SampleServer sample;
  const std::string guide = sample.fetch("/xbmc.pvr/epg");
  const std::string stream = sample.fetch("/channels/play?id=101");
  sample.server().setRate(4 * 1024 * 1024);
  EXPECT_EQ(guide, sample.fetch("/xbmc.pvr/epg"));
  EXPECT_EQ(stream, sample.fetch("/channels/play?id=101"));
  const RawResponse compressed =
      rawGet(sample.server().port(), "/xbmc.pvr/epg", {"Accept-Encoding: gzip"});
  EXPECT_EQ("gzip", compressed.headers.at("content-encoding"));
  EXPECT_FALSE(compressed.connectionClosedEarly);
  // The length is announced, so that a client knows where the body ends on a kept connection.
  EXPECT_EQ(std::to_string(compressed.body.size()), compressed.headers.at("content-length"));
  EXPECT_EQ(guide, gunzip(compressed.body).value_or("does not decode"));
}

// A guide document given to the server is served in place of the written one, compressed like it,
// until an empty one is given.
TEST(Encoding, AServedGuideReplacesTheWrittenOneUntilCleared) {
  SampleServer sample;
  const std::string written = sample.fetch("/xbmc.pvr/epg");
  const std::string week = "<programms><channel id=\"w\" name=\"Week\"/></programms>\n";
  sample.server().serveGuide(week);
  EXPECT_EQ(week, sample.fetch("/xbmc.pvr/epg"));
  EXPECT_EQ(week,
            gunzip(rawGet(sample.server().port(), "/xbmc.pvr/epg", {"Accept-Encoding: gzip"}).body)
                .value_or("does not decode"));
  sample.server().serveGuide("");
  EXPECT_EQ(written, sample.fetch("/xbmc.pvr/epg"));
}

// The cut mid-body works on the bytes as sent: a compressed reply is cut in its compressed bytes,
// paced or not.
TEST(Encoding, ACompressedReplyIsCutInItsCompressedBytes) {
  SampleServer sample;
  const std::string sound = gzipCompress(sample.fetch("/xbmc.pvr/epg"));
  for (int rate : {0, 4 * 1024 * 1024}) {
    SCOPED_TRACE(rate);
    sample.server().setRate(rate);
    sample.server().setCloseMidBody(true);
    const RawResponse cut =
        rawGet(sample.server().port(), "/xbmc.pvr/epg", {"Accept-Encoding: gzip"});
    EXPECT_EQ("gzip", cut.headers.at("content-encoding"));
    EXPECT_EQ(std::to_string(sound.size()), cut.headers.at("content-length"));
    EXPECT_TRUE(cut.connectionClosedEarly);
    EXPECT_EQ(sound.substr(0, sound.size() / 2), cut.body);
  }
}

// The media center asks for `Range: bytes=0-` at every open unless told not to: a ranged request
// is answered 206 with the whole body as its range, never compressed, and every fault reaches it
// as it reaches a whole reply. Each document, asked in every shape, under each fault.
TEST(Encoding, ARangeIsAnsweredPlainAndTheFaultsReachEveryShapeOfRequest) {
  SampleServer sample;
  enum class Fault { None, Truncate, CloseMidBody, BadGzip };
  const struct {
    const char* name;
    std::vector<std::string> headers;
  } shapes[] = {{"plain", {}},
                {"ranged", {"Range: bytes=0-"}},
                {"gzip", {"Accept-Encoding: gzip"}},
                {"ranged gzip", {"Range: bytes=0-", "Accept-Encoding: gzip"}}};
  for (const char* document : {"/xbmc.pvr/playlist", "/xbmc.pvr/epg", "/xbmc.pvr/records"}) {
    const std::string whole = sample.fetch(document);
    for (const auto& shape : shapes) {
      const bool ranged = shape.name[0] == 'r';
      const bool gzip = std::string(shape.name).find("gzip") != std::string::npos;
      for (Fault fault : {Fault::None, Fault::Truncate, Fault::CloseMidBody, Fault::BadGzip}) {
        SCOPED_TRACE(std::string(document) + ", " + shape.name + ", fault " +
                     std::to_string(static_cast<int>(fault)));
        sample.server().clearFaults();
        sample.server().setTruncatedBody(fault == Fault::Truncate);
        sample.server().setCloseMidBody(fault == Fault::CloseMidBody);
        sample.server().setUndecodableGzip(fault == Fault::BadGzip);
        const RawResponse response = rawGet(sample.server().port(), document, shape.headers);
        const bool undecodable = fault == Fault::BadGzip && gzip;
        const bool compressed = undecodable || (gzip && !ranged);
        EXPECT_EQ(ranged && !undecodable ? 206 : 200, response.status);
        EXPECT_EQ(compressed ? "gzip" : "", response.headers.count("content-encoding") != 0
                                                ? response.headers.at("content-encoding")
                                                : "");
        if (undecodable) {
          EXPECT_EQ(std::nullopt, gunzip(response.body));
          continue;
        }
        const std::string sent =
            compressed
                ? gzipCompress(fault == Fault::Truncate ? whole.substr(0, whole.size() / 2) : whole)
                : whole;
        if (fault == Fault::CloseMidBody) {
          EXPECT_TRUE(response.connectionClosedEarly);
          EXPECT_EQ(std::to_string(sent.size()), response.headers.at("content-length"));
          EXPECT_EQ(sent.substr(0, sent.size() / 2), response.body);
          continue;
        }
        EXPECT_FALSE(response.connectionClosedEarly);
        const std::string body =
            compressed ? gunzip(response.body).value_or("does not decode") : response.body;
        EXPECT_EQ(fault == Fault::Truncate ? whole.substr(0, whole.size() / 2) : whole, body);
      }
    }
  }
}

// A stalled reply sends half its body, then nothing for the stall, then the rest: a client that
// waits less than the stall for data gives up mid-body; one that waits longer gets it whole,
// ranged or not.
TEST(Encoding, AStalledReplyHoldsBackItsSecondHalf) {
  SampleServer sample;
  const std::string guide = sample.fetch("/xbmc.pvr/epg");
  sample.server().setStallMidBody(std::chrono::milliseconds(1500));
  httplib::Client impatient("127.0.0.1", sample.server().port());
  impatient.set_read_timeout(std::chrono::milliseconds(300));
  EXPECT_FALSE(impatient.Get("/xbmc.pvr/epg", {{"Range", "bytes=0-"}}));
  for (const char* range : {"", "Range: bytes=0-"}) {
    SCOPED_TRACE(range);
    const RawResponse patient =
        rawGet(sample.server().port(), "/xbmc.pvr/epg",
               *range ? std::vector<std::string>{range} : std::vector<std::string>{});
    EXPECT_FALSE(patient.connectionClosedEarly);
    EXPECT_EQ(guide, patient.body);
  }
}

}  // namespace
}  // namespace standin::test
