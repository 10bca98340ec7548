// The recorder's commands as a client sends them, seen through the next record list.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "TestSupport.h"

namespace standin::test {
namespace {

// Fetches the list anew over HTTP on each call, so the result is a snapshot: a test must call it
// again to see what a command changed.
std::vector<Attributes> listRecords(SampleServer& sample) {
  return elementsOf(sample.fetch("/xbmc.pvr/records"), "records", "record");
}

// Returns the first match as a pointer into `records`, or null. The pointer is good only while
// that vector lives and is not reassigned, so tests that read a field keep the list in a variable.
// A record lacking the field makes at() throw, which fails the test.
const Attributes* findRecord(const std::vector<Attributes>& records, const std::string& field,
                             const std::string& value) {
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const Attributes& record) { return record.at(field) == value; });
  return found == records.end() ? nullptr : &*found;
}

// Builds the target of an add command. The name is percent-encoded, so an ampersand or a quote in
// it cannot end the parameter early.
std::string addCommand(int channel, std::time_t start, std::time_t end, const std::string& name) {
  return "/records/add?channel_id=" + std::to_string(channel) + "&start=" + commandTime(start) +
         "&end=" + commandTime(end) + "&name=" + percentEncodeAll(name);
}

// The title holds quotes, an ampersand and two-byte UTF-8 letters, so it comes back unchanged only
// if both the URL decoding and the XML escaping of the list are right.
TEST(Commands, AddedRecordIsListedAsScheduledWithTheDecodedName) {
  SampleServer sample;
  const std::time_t start = localClockTime(1, 21, 45);
  // 5400 seconds are 90 minutes; the list must report the same number as the duration, worked out
  // from the start and end that were sent.
  const std::time_t end = start + 5400;
  const std::string title = "Late Film: \"Cold Evidence\" & more \xc3\xa9t\xc3\xa9";

  httplib::Result reply = sample.get(addCommand(108, start, end, title));
  ASSERT_TRUE(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("OK", reply->body);

  const std::vector<Attributes> records = listRecords(sample);
  const Attributes* record = findRecord(records, "title", title);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("Wait", record->at("status"));
  EXPECT_EQ("108", record->at("channel_id"));
  EXPECT_EQ("5400", record->at("duration"));
  EXPECT_EQ(start, readGuideTime(record->at("start")));
  const std::string& id = record->at("id");
  EXPECT_FALSE(id.empty());
  // With letters and digits only, an id can go into a URL or an XML attribute without escaping, as
  // the expected play address below does.
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(c) != 0; })) << id;
  EXPECT_EQ(sample.server().baseUrl() + "records/play?id=" + id, record->at("url"));
}

TEST(Commands, NameIsDecodedWhateverTheCaseOfTheHexDigits) {
  SampleServer sample;
  const std::time_t start = localClockTime(2, 9, 0);
  // The codes of N, o and m are 4E, 6F and 6D, so they contain hex letters whose case can differ.
  // The plus sign is sent as it is and must stay a plus, not turn into a blank.
  const std::string name = percentEncodeAll("Mixed ") + percentEncodeAll("Nome", true) + "+plain";
  ASSERT_EQ("OK", sample.fetch("/records/add?channel_id=101&start=" + commandTime(start) +
                               "&end=" + commandTime(start + 60) + "&name=" + name));
  EXPECT_NE(nullptr, findRecord(listRecords(sample), "title", "Mixed Nome+plain"));
}

// Six clients add eight records each at the same time, 48 in all. Channel and times are equal
// throughout, so the differing names are what keeps the adds from being refused as identical
// timers.
TEST(Commands, EveryNewRecordGetsAnIdOfItsOwn) {
  SampleServer sample;
  const std::size_t before = listRecords(sample).size();
  const std::time_t start = localClockTime(1, 12, 0);
  const int kClients = 6;
  const int kAddsPerClient = 8;
  std::vector<std::thread> clients;
  // Each thread writes only its own element and the main thread reads them after the joins, so no
  // lock is needed.
  std::vector<int> accepted(kClients, 0);
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int add = 0; add < kAddsPerClient; ++add) {
        const std::string name = "client " + std::to_string(client) + " add " + std::to_string(add);
        httplib::Result reply = sample.get(addCommand(104, start, start + 600, name));
        accepted[client] += reply && reply->body == "OK";
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }

  const std::vector<Attributes> records = listRecords(sample);
  std::set<std::string> ids;
  for (const Attributes& record : records) {
    ids.insert(record.at("id"));
  }
  EXPECT_EQ(std::vector<int>(kClients, kAddsPerClient), accepted);
  EXPECT_EQ(before + kClients * kAddsPerClient, records.size());
  // A set drops duplicates, so equal sizes mean that no id occurs twice, the records of the sample
  // included.
  EXPECT_EQ(records.size(), ids.size());
}

TEST(Commands, DeleteRemovesTheRecord) {
  SampleServer sample;
  std::vector<Attributes> records = listRecords(sample);
  // The id is copied, since assigning the new list to `records` below destroys the one it came
  // from.
  const std::string id = findRecord(records, "title", "Boxing: Fight Night")->at("id");

  EXPECT_EQ("OK", sample.fetch("/records/del?id=" + id));

  records = listRecords(sample);
  EXPECT_EQ(nullptr, findRecord(records, "id", id));
  EXPECT_NE(nullptr, findRecord(records, "title", "Evening News"));
}

TEST(Commands, StopFinishesARunningRecordAtTheMomentOfStopping) {
  SampleServer sample;
  // Starting two minutes ago and ending 58 minutes from now puts the record in progress, which is
  // the state that stop accepts.
  const std::time_t start = std::time(nullptr) - 120;
  ASSERT_EQ("OK", sample.fetch(addCommand(102, start, start + 3600, "City at Six")));
  std::vector<Attributes> records = listRecords(sample);
  const Attributes* running = findRecord(records, "title", "City at Six");
  ASSERT_NE(nullptr, running);
  ASSERT_EQ("Start", running->at("status"));
  const std::string id = running->at("id");

  EXPECT_EQ("OK", sample.fetch("/records/stop?id=" + id));

  records = listRecords(sample);
  const Attributes* stopped = findRecord(records, "id", id);
  ASSERT_NE(nullptr, stopped);
  EXPECT_EQ("Finished", stopped->at("status"));
  const long recorded = std::stol(stopped->at("duration"));
  // At least the 120 seconds since the start have passed when the stop arrives, and anything below
  // 3600 shows that the planned end was replaced.
  EXPECT_GE(recorded, 120);
  EXPECT_LT(recorded, 3600);
}

TEST(Commands, StatusesFollowTheClockAndAreKept) {
  ScratchDirectory directory;
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  // A list saved while a record was still to come, read again after its end has passed.
  const std::time_t now = std::time(nullptr);
  // Written before the server starts, so that it loads this list instead of creating one from the
  // sample. The record began two hours ago and lasted one, so it ended an hour ago although its
  // saved status is still "Wait".
  writeFile(directory.path() / "records.xml",
            "<records><record id=\"over1\" title=\"Already over\" channel_id=\"101\" "
            "start_time=\"" +
                std::to_string(now - 7200) + "\" duration=\"3600\" status=\"Wait\"/></records>");
  StandInServer server(directory.path());
  server.start();
  ASSERT_EQ("OK", fetchBody(server.port(), addCommand(101, now - 60, now + 3600, "Under way")));
  ASSERT_EQ("OK",
            fetchBody(server.port(), addCommand(101, now + 3600, now + 7200, "Still to come")));

  const std::vector<Attributes> records =
      elementsOf(fetchBody(server.port(), "/xbmc.pvr/records"), "records", "record");
  EXPECT_EQ("Finished", findRecord(records, "title", "Already over")->at("status"));
  EXPECT_EQ("Start", findRecord(records, "title", "Under way")->at("status"));
  EXPECT_EQ("Wait", findRecord(records, "title", "Still to come")->at("status"));
  // Reads the file itself, to show that the new statuses are written to disk and not just worked
  // out for the reply.
  const std::vector<Attributes> saved =
      elementsOf(readFile(directory.path() / "records.xml"), "records", "record");
  EXPECT_EQ("Finished", findRecord(saved, "title", "Already over")->at("status"));
  EXPECT_EQ("Start", findRecord(saved, "title", "Under way")->at("status"));
}

TEST(Commands, BadRequestsAreRefusedAndChangeNothing) {
  SampleServer sample;
  std::vector<Attributes> records = listRecords(sample);
  const std::string waiting = findRecord(records, "status", "Wait")->at("id");
  // Supplies the channel times and title for the duplicate timer in the table. The reference stays
  // valid because `records` is not reassigned in this test.
  const Attributes& harbour = *findRecord(records, "title", "Harbour of Lost Things");
  const std::time_t harbourStart = readGuideTime(harbour.at("start"));
  const std::string start = commandTime(localClockTime(1, 20, 0));
  const std::string end = commandTime(localClockTime(1, 21, 0));
  const std::string name = "&name=" + percentEncodeAll("News");
  const std::time_t now = std::time(nullptr);
  // A 32-bit server cannot read a time in 9999 at all; a 64-bit one finds the record too long.
  const char* const tooLong =
      sizeof(std::time_t) > 4 ? "ERROR: from " : "ERROR: unreadable end time";
  // `reply` is only the beginning of the expected text, as several messages go on with times or
  // ids. The two cases around the current time fix the limit: a record ending exactly now is
  // refused just like one that ended an hour ago.
  struct Case {
    const char* what;
    std::string target;
    const char* reply;
  } cases[] = {
      {"unknown channel", "/records/add?channel_id=999&start=" + start + "&end=" + end + name,
       "ERROR: unknown channel 999"},
      {"no channel", "/records/add?start=" + start + "&end=" + end + name,
       "ERROR: unknown channel "},
      {"start without seconds", "/records/add?channel_id=101&start=01012027_2000&end=" + end + name,
       "ERROR: unreadable start time"},
      {"no such day", "/records/add?channel_id=101&start=31022027_200000&end=" + end + name,
       "ERROR: unreadable start time"},
      {"no end", "/records/add?channel_id=101&start=" + start + name, "ERROR: unreadable end time"},
      {"end before start", "/records/add?channel_id=101&start=" + end + "&end=" + start + name,
       "ERROR: end "},
      {"no name", "/records/add?channel_id=101&start=" + start + "&end=" + end,
       "ERROR: missing name"},
      {"NUL in name", "/records/add?channel_id=101&start=" + start + "&end=" + end + "&name=a%00b",
       "ERROR: name holds a NUL byte"},
      {"ended an hour ago", addCommand(101, now - 7200, now - 3600, "News"), "ERROR: end "},
      {"ending this second", addCommand(101, now - 7200, now, "News"), "ERROR: end "},
      {"start before 1970", "/records/add?channel_id=101&start=31121969_230000&end=" + end + name,
       "ERROR: start 31121969_230000 is outside"},
      {"end in the year 9999",
       "/records/add?channel_id=101&start=" + start + "&end=31129999_235959" + name, tooLong},
      {"a second identical timer",
       addCommand(108, harbourStart, harbourStart + std::stol(harbour.at("duration")),
                  "Harbour of Lost Things"),
       "ERROR: the same timer is on the list already as record "},
      {"delete unknown id", "/records/del?id=nosuchid", "ERROR: unknown record id 'nosuchid'"},
      {"delete without id", "/records/del", "ERROR: unknown record id ''"},
      {"stop unknown id", "/records/stop?id=nosuchid", "ERROR: unknown record id 'nosuchid'"},
      {"stop a scheduled record", "/records/stop?id=" + waiting, "ERROR: record "},
  };
  const std::string listBefore = readFile(sample.dataDir() / "records.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result reply = sample.get(c.target);
    ASSERT_TRUE(reply);
    // A refused command still has status 200; only the body tells a client that it failed.
    EXPECT_EQ(200, reply->status);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(0u, reply->body.rfind(c.reply, 0)) << reply->body;
    // Compared after every case, so a change is reported under the request that caused it.
    EXPECT_EQ(listBefore, readFile(sample.dataDir() / "records.xml"));
  }
  // What was refused cannot keep the list from loading again.
  sample.server().stop();
  // The first server is stopped beforehand, so the second one reads the list from disk with no
  // other server writing it.
  StandInServer restarted(sample.dataDir());
  EXPECT_NO_THROW(restarted.start());
}

// The counterpart of the identical timer refused above: two timers are the same only if channel,
// start, end and name all agree. The variants change one of these each, in that order, and the
// times by just 60 seconds.
TEST(Commands, TimersThatDifferInOnePointAreAllAccepted) {
  SampleServer sample;
  const std::time_t start = localClockTime(2, 20, 0);
  ASSERT_EQ("OK", sample.fetch(addCommand(101, start, start + 1800, "Late News")));
  const std::string variants[] = {
      addCommand(102, start, start + 1800, "Late News"),
      addCommand(101, start + 60, start + 1800, "Late News"),
      addCommand(101, start, start + 1860, "Late News"),
      addCommand(101, start, start + 1800, "Late News II"),
  };
  for (const std::string& target : variants) {
    SCOPED_TRACE(target);
    EXPECT_EQ("OK", sample.fetch(target));
  }
}

TEST(Streams, EveryChannelAndRecordingHasAStreamOfItsOwn) {
  SampleServer sample;
  const std::vector<Attributes> records = listRecords(sample);
  const Attributes& recording = *findRecord(records, "title", "The Last Telegram");
  struct Case {
    std::string target;
    int status;
    // Text expected somewhere in the stream, which ties it to its channel or recording; left empty
    // for the 404 cases, where the body is not examined.
    std::string marker;
  } cases[] = {
      {"/channels/play?id=101", 200, "channel 101 News One"},
      {"/channels/play?id=112", 200, "channel 112 Regional Today"},
      {"/records/play?id=" + recording.at("id"), 200, recording.at("id") + " The Last Telegram"},
      {"/channels/play?id=999", 404, ""},
      {"/channels/play?id=", 404, ""},
      {"/records/play?id=nosuchid", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    httplib::Result reply = sample.get(c.target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(c.status, reply->status);
    if (c.status == 200) {
      EXPECT_EQ("video/mp2t", reply->get_header_value("Content-Type"));
      // An MPEG transport stream is made of 188-byte packets that each begin with the sync byte
      // 0x47, so a whole stream has no remainder and starts with that byte.
      EXPECT_EQ(0u, reply->body.size() % 188);
      EXPECT_EQ('\x47', reply->body.at(0));
      EXPECT_NE(std::string::npos, reply->body.find(c.marker));
    }
  }
}

// The replies are ignored, since a target is recorded whatever the answer, an unknown path
// included. Lower-case hex digits and %20 would show up as differences if the server stored the
// decoded form.
TEST(Requests, TheServerRemembersEveryTargetAsSent) {
  SampleServer sample;
  const std::vector<std::string> targets = {
      "/xbmc.pvr/playlist",
      "/records/add?channel_id=7&start=01012027_200000&end=01012027_210000&name=%4e%65%77%73",
      "/channels/play?id=101",
      "/no/such/path?x=%20y",
  };
  for (const std::string& target : targets) {
    sample.get(target);
  }
  // Comparing whole vectors checks the order, oldest first, and that nothing else was recorded.
  EXPECT_EQ(targets, sample.server().requests());
  sample.server().clearRequests();
  EXPECT_TRUE(sample.server().requests().empty());
}

}  // namespace
}  // namespace standin::test
