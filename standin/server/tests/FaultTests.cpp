// The fault switches as a client on the other end of the socket sees them.

#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"

namespace standin::test {
namespace {

// The tests that loop over these paths put the same fault on each document. Tests that also cover
// commands copy the list and append an add command.
const char* const kDocuments[] = {"/xbmc.pvr/playlist", "/xbmc.pvr/epg", "/xbmc.pvr/records"};

// Builds the request for a one-hour recording on channel 105, starting at 10:00 two days from
// today. The name is percent-encoded because callers pass names with spaces, such as "Reply lost",
// which cannot stand raw in a request target.
std::string addCommand(const std::string& name) {
  const std::time_t start = localClockTime(2, 10, 0);
  return "/records/add?channel_id=105&start=" + commandTime(start) +
         "&end=" + commandTime(start + 3600) + "&name=" + percentEncodeAll(name);
}

// Asks the server over HTTP like any other client, so a fault that affects plain requests must be
// cleared before the call; otherwise the record list itself would be lost.
bool isListed(SampleServer& sample, const std::string& title) {
  for (const Attributes& record :
       elementsOf(sample.fetch("/xbmc.pvr/records"), "records", "record")) {
    if (record.at("title") == title) {
      return true;
    }
  }
  return false;
}

TEST(Faults, ErrorStatusAnswersAnErrorPageAndCarriesOutNothing) {
  SampleServer sample;
  sample.server().setErrorStatus(503);
  std::vector<std::string> targets(std::begin(kDocuments), std::end(kDocuments));
  targets.push_back(addCommand("Refused"));
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    RawResponse response = rawGet(sample.server().port(), target);
    EXPECT_EQ(503, response.status);
    EXPECT_NE(std::string::npos, response.body.find("<h1>Error 503</h1>"));
  }
  // The list can only be read once the error status is gone. That the recording is absent then
  // shows the command was refused, not merely answered with an error.
  sample.server().clearFaults();
  EXPECT_FALSE(isListed(sample, "Refused"));
}

TEST(Faults, PlaylistFailureReportsTheErrorInsteadOfTheLineUp) {
  SampleServer sample;
  sample.server().setPlaylistFailure("login to the service failed <403>");
  const std::string failed = sample.fetch("/xbmc.pvr/playlist");
  EXPECT_NE(std::string::npos, failed.find("<success>0</success>"));
  // The message must arrive escaped, since a raw <403> would be read as markup and break the
  // document.
  EXPECT_NE(std::string::npos,
            failed.find("<error>login to the service failed &lt;403&gt;</error>"));
  // The space after the name matters: without it the search would also match a <channels> element.
  EXPECT_EQ(std::string::npos, failed.find("<channel "));
  sample.server().clearFaults();
  EXPECT_EQ(12u,
            elementsOf(sample.fetch("/xbmc.pvr/playlist"), "result/channels", "channel").size());
}

// The counterpart of the error status: here the command is carried out and only its answer is
// missing, so a client cannot tell from the empty reply that the recording exists.
TEST(Faults, EmptyBodyLosesTheReplyButNotTheCommand) {
  SampleServer sample;
  sample.server().setEmptyBody(true);
  std::vector<std::string> targets(std::begin(kDocuments), std::end(kDocuments));
  targets.push_back(addCommand("Reply lost"));
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    RawResponse response = rawGet(sample.server().port(), target);
    EXPECT_EQ(200, response.status);
    EXPECT_EQ("0", response.headers["content-length"]);
    EXPECT_EQ("", response.body);
  }
  sample.server().clearFaults();
  EXPECT_TRUE(isListed(sample, "Reply lost"));
}

// Because the length matches the shortened body, nothing in HTTP tells the client that half is
// missing; only the content can. Halves round down, so 101 bytes would be cut to 50.
TEST(Faults, TruncatedBodyIsTheFirstHalfWithAMatchingLength) {
  SampleServer sample;
  for (const char* document : kDocuments) {
    SCOPED_TRACE(document);
    const std::string whole = sample.fetch(document);
    sample.server().setTruncatedBody(true);
    RawResponse response = rawGet(sample.server().port(), document);
    // Cleared before the next pass, whose reference copy must be fetched whole.
    sample.server().clearFaults();
    EXPECT_EQ(200, response.status);
    EXPECT_EQ(whole.substr(0, whole.size() / 2), response.body);
    EXPECT_EQ(std::to_string(response.body.size()), response.headers["content-length"]);
  }
}

TEST(Faults, ClosedMidBodyPromisesTheWholeBodyAndSendsHalf) {
  SampleServer sample;
  for (const char* document : kDocuments) {
    SCOPED_TRACE(document);
    const std::string whole = sample.fetch(document);
    sample.server().setCloseMidBody(true);
    RawResponse response = rawGet(sample.server().port(), document);
    // The fault holds until it is cleared, so this second request is cut as well. The raw reader
    // records what arrived, while the HTTP client must report a failure.
    httplib::Result clientResult = sample.get(document);
    sample.server().clearFaults();
    EXPECT_EQ(std::to_string(whole.size()), response.headers["content-length"]);
    EXPECT_EQ(whole.substr(0, whole.size() / 2), response.body);
    EXPECT_TRUE(response.connectionClosedEarly);
    EXPECT_FALSE(clientResult) << "an HTTP client took the cut body for a whole one";
  }
}

TEST(Faults, DelayOutlastsAShorterClientTimeout) {
  SampleServer sample;
  // The delay is far above the client's 200 ms limit, so a slow machine does not blur the outcome.
  sample.server().setResponseDelay(std::chrono::milliseconds(1500));
  httplib::Client impatient("127.0.0.1", sample.server().port());
  impatient.set_read_timeout(std::chrono::milliseconds(200));
  EXPECT_FALSE(impatient.Get("/xbmc.pvr/playlist"));
  sample.server().clearFaults();
  // The same client, still limited to 200 ms, now gets its answer in time.
  httplib::Result answer = impatient.Get("/xbmc.pvr/playlist");
  ASSERT_TRUE(answer);
  EXPECT_EQ(200, answer->status);
}

TEST(Faults, StopEndsADelayInProgress) {
  SampleServer sample;
  // Far longer than the test's time limit: the test only ends if stop cuts the delay short.
  sample.server().setResponseDelay(std::chrono::hours(1));
  // Written by the client thread and read only after join, which orders the two accesses, so it
  // needs no lock.
  int status = 0;
  std::thread client([&] {
    httplib::Result answer = sample.get("/xbmc.pvr/records");
    status = answer ? answer->status : -1;
  });
  // Stop must find the request already under way. The server lists a request before its delay is
  // over, so a non-empty list means the client is being held; stopping earlier could leave it
  // without any answer and status -1.
  while (sample.server().requests().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sample.server().stop();
  client.join();
  // The request under way is still answered, just without waiting out its delay.
  EXPECT_EQ(200, status);
}

// A server that cannot serve ranges answers a ranged request 416 and carries out no command asked
// so; the same request without the range is answered as usual.
TEST(Faults, RangeRefusalAnswersOnlyARangedRequestWith416) {
  SampleServer sample;
  sample.server().setRangeRefusal(true);
  std::vector<std::string> targets(std::begin(kDocuments), std::end(kDocuments));
  targets.push_back(addCommand("Ranged"));
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const RawResponse refused = rawGet(sample.server().port(), target, {"Range: bytes=0-"});
    EXPECT_EQ(416, refused.status);
    EXPECT_NE(std::string::npos, refused.body.find("<h1>Error 416</h1>"));
    // A plain request between the refused ones shows that the refusal depends on each request's
    // own header and leaves no state behind.
    EXPECT_EQ(200, rawGet(sample.server().port(), kDocuments[0]).status);
  }
  EXPECT_FALSE(isListed(sample, "Ranged"));
  // The switch is still on here, so the plain command is carried out under the same setting that
  // refused the ranged one.
  EXPECT_EQ(200, rawGet(sample.server().port(), addCommand("Whole")).status);
  EXPECT_TRUE(isListed(sample, "Whole"));
}

TEST(Faults, StreamsAreNeverFaulted) {
  SampleServer sample;
  const std::string whole = sample.fetch("/channels/play?id=104");
  // All five faults are on together, so a single request shows that none of them reaches a stream.
  // The reference copy was taken before the first was set.
  sample.server().setResponseDelay(std::chrono::milliseconds(1));
  sample.server().setErrorStatus(500);
  sample.server().setEmptyBody(true);
  sample.server().setTruncatedBody(true);
  sample.server().setCloseMidBody(true);
  RawResponse response = rawGet(sample.server().port(), "/channels/play?id=104");
  EXPECT_EQ(200, response.status);
  EXPECT_EQ(whole, response.body);
}

}  // namespace
}  // namespace standin::test
