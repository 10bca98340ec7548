// The recorder's commands as a client sends them, seen through the next record list.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "TimeZone.h"
#include "standin/common/LocalTime.h"

namespace standin::test {
namespace {

// Drives a running server over HTTP with add, delete and stop commands, then judges each by what
// the next record list, or the saved records.xml, shows. The helpers cover the round trip:
// addCommand writes times and a name into a request target, listRecords fetches the list, and
// findRecord picks one entry out of it. Many cases turn on local time, because commands carry
// clock times without a zone, and a clock time can occur twice when the clocks go back. The first
// test checks the time functions directly, and the last two look at the streams and at the
// remembered requests.
std::vector<Attributes> listRecords(SampleServer& sample) {
  return elementsOf(sample.fetch("/xbmc.pvr/records"), "records", "record");
}

// Gives the first match, or null when there is none. The pointer leads into the caller's vector,
// so a temporary list may be searched only for a null check, and assigning a new list to the
// vector makes the pointer stale. A record without the field makes at() throw instead of being
// skipped.
const Attributes* findRecord(const std::vector<Attributes>& records, const std::string& field,
                             const std::string& value) {
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const Attributes& record) { return record.at(field) == value; });
  return found == records.end() ? nullptr : &*found;
}

// Every character of the name is percent-encoded, so a quote, a space or an & in it cannot be
// taken for part of the query's own syntax.
std::string addCommand(int channel, std::time_t start, std::time_t end, const std::string& name) {
  return "/records/add?channel_id=" + std::to_string(channel) + "&start=" + commandTime(start) +
         "&end=" + commandTime(end) + "&name=" + percentEncodeAll(name);
}

// The add-on reads the server's local times as the first pass of an hour that the clocks repeat,
// and writes its own so; the server reads them back the same way.
TEST(CommandTimes, ARepeatedHourIsReadAsItsFirstPass) {
  const struct {
    const char* zone;
    const char* text;
    std::time_t expected;  // seconds since 1970
    // The second moment at which the clocks show the same text, or empty when they show it once.
    // Berlin's 02:10 comes at 1792887000 and again 3600 seconds later. On Lord Howe Island the gap
    // is only 1800 seconds, which a fixed step of one hour would get wrong.
    std::optional<std::time_t> later;
  } cases[] = {
      // Berlin, 25 October 2026: 02:00-02:59 first in summer time (00:00-00:59 UTC), then again.
      {"Europe/Berlin", "25102026_021000", 1792887000, 1792890600},
      {"Europe/Berlin", "25102026_015959", 1792886399, std::nullopt},
      {"Europe/Berlin", "25102026_030000", 1792893600, std::nullopt},
      {"Europe/Berlin", "24102026_023000", 1792801800, std::nullopt},
      // New York, 1 November 2026: 01:00-01:59 first in daylight time (05:00-05:59 UTC).
      {"America/New_York", "01112026_013000", 1793511000, 1793514600},
      // Lord Howe Island repeats half an hour.
      {"Australia/Lord_Howe", "05042026_014500", 1775313900, 1775315700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // Set before the text is read, since the text names no zone and means a moment only in the
    // zone in force.
    testing_support::TimeZone zone(c.zone);
    const std::optional<std::time_t> read = parseCommandDateTime(c.text);
    // An ASSERT because the next lines dereference the result. It ends the whole test, not just
    // this case.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(laterPass(*read), c.later);
  }
}

// The next night on which Berlin's clocks go back, a day or more ahead: the last Sunday of
// October, as DDMMYYYY.
std::string nextAutumnNightInBerlin() {
  // Needs the zone set to Berlin by the caller, as localtime_r and mktime below work in the zone
  // of the process. The day of margin keeps every timer built on the result in the future.
  const std::time_t soon = std::time(nullptr) + 24 * 3600;
  std::tm day{};
  localtime_r(&soon, &day);
  // Has no end condition because it returns in the first or second round: when this year's night
  // is past or too near, next year's is far enough ahead. tm_year counts from 1900, and both uses
  // of it here do the same.
  for (int year = day.tm_year;; ++year) {
    std::tm last{};
    last.tm_year = year;
    // Months count from 0, so 9 is October.
    last.tm_mon = 9;
    last.tm_mday = 31;
    last.tm_hour = 12;
    // Leaves it to mktime to find out whether summer time holds on that day.
    last.tm_isdst = -1;
    // Called for its side effect: it fills in tm_wday, which the next line needs.
    std::mktime(&last);
    // Sunday is weekday 0, so taking off the weekday lands on the last Sunday. In 2026 the 31st is
    // a Saturday, weekday 6, which gives the 25th. When the 31st is itself a Sunday, nothing is
    // taken off.
    last.tm_mday -= last.tm_wday;
    last.tm_hour = 1;
    // This second mktime also brings the changed fields back into order before strftime prints
    // them.
    if (std::mktime(&last) > soon) {
      char text[16];
      std::strftime(text, sizeof text, "%d%m%Y", &last);
      return text;
    }
  }
}

TEST(Commands, TimersInTheRepeatedHourKeepTheirLength) {
  // Comes first, because both the server's reading of the times and the search for the night
  // depend on the local zone.
  testing_support::TimeZone zone("Europe/Berlin");
  SampleServer sample;
  const std::string night = nextAutumnNightInBerlin();
  const struct {
    const char* name;
    const char* start;
    const char* end;
    // Seconds between the two real moments, not between the two clock readings. In the first row
    // 02:30 summer time is 00:30 UTC and 02:00 winter time is 01:00 UTC, so 1800 seconds pass
    // although the clock reads earlier at the end.
    const char* duration;
  } cases[] = {
      // 02:30 summer time to 03:00 summer time, which the clock shows as 02:00 winter time.
      {"Into the second pass", "_023000", "_020000", "1800"},
      {"Within the first pass", "_021000", "_024000", "1800"},
      // An end that can be either pass is its first: the second only where the first would end
      // before the start.
      {"From before the hour into it", "_013000", "_021500", "2700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = night + c.start;
    ASSERT_EQ("OK", sample.fetch("/records/add?channel_id=101&start=" + start + "&end=" + night +
                                 c.end + "&name=" + percentEncodeAll(c.name)));
    // The list outlives the record found in it.
    const std::vector<Attributes> records = listRecords(sample);
    const Attributes* record = findRecord(records, "title", c.name);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.duration, record->at("duration"));
    // The length alone would also be right if both ends had moved by an hour, so the start is
    // compared as a moment too.
    EXPECT_EQ(parseCommandDateTime(start), readGuideTime(record->at("start")));
  }
}

TEST(Commands, AddedRecordIsListedAsScheduledWithTheDecodedName) {
  SampleServer sample;
  const std::time_t start = localClockTime(1, 21, 45);
  const std::time_t end = start + 5400;
  // Holds characters that have a meaning of their own in a query or in XML, and two letters that
  // take two bytes each in UTF-8. The title must come through the request, the list and its
  // parsing unchanged.
  const std::string title = "Late Film: \"Cold Evidence\" & more \xc3\xa9t\xc3\xa9";

  httplib::Result reply = sample.get(addCommand(108, start, end, title));
  ASSERT_TRUE(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("OK", reply->body);

  const std::vector<Attributes> records = listRecords(sample);
  const Attributes* record = findRecord(records, "title", title);
  // An ASSERT, since every check below dereferences the record.
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("Wait", record->at("status"));
  EXPECT_EQ("108", record->at("channel_id"));
  EXPECT_EQ("5400", record->at("duration"));
  EXPECT_EQ(start, readGuideTime(record->at("start")));
  const std::string& id = record->at("id");
  EXPECT_FALSE(id.empty());
  // The id is put unencoded into the play, delete and stop targets, so it may hold nothing that
  // would need encoding there.
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(c) != 0; })) << id;
  // There is no slash before "records" because the base URL already ends in one.
  EXPECT_EQ(sample.server().baseUrl() + "records/play?id=" + id, record->at("url"));
}

TEST(Commands, NameIsDecodedWhateverTheCaseOfTheHexDigits) {
  SampleServer sample;
  const std::time_t start = localClockTime(2, 9, 0);
  // N, o and m encode as 4e, 6f and 6d, so the two encoded parts do exercise hex letters in either
  // case. The bare + must come back as a plus and not as a space.
  const std::string name = percentEncodeAll("Mixed ") + percentEncodeAll("Nome", true) + "+plain";
  ASSERT_EQ("OK", sample.fetch("/records/add?channel_id=101&start=" + commandTime(start) +
                               "&end=" + commandTime(start + 60) + "&name=" + name));
  EXPECT_NE(nullptr, findRecord(listRecords(sample), "title", "Mixed Nome+plain"));
}

TEST(Commands, EveryNewRecordGetsAnIdOfItsOwn) {
  SampleServer sample;
  // The sample brings records of its own, so the final count is measured from this one.
  const std::size_t before = listRecords(sample).size();
  const std::time_t start = localClockTime(1, 12, 0);
  const int kClients = 6;
  const int kAddsPerClient = 8;
  std::vector<std::thread> clients;
  // One slot for each thread, sized before any thread starts, so the threads write to separate
  // elements and need no lock.
  std::vector<int> accepted(kClients, 0);
  for (int client = 0; client < kClients; ++client) {
    // The loop variable is captured by value because it changes while the threads run. Everything
    // else is captured by reference and has to outlive the join below.
    clients.emplace_back([&, client] {
      for (int add = 0; add < kAddsPerClient; ++add) {
        const std::string name = "client " + std::to_string(client) + " add " + std::to_string(add);
        httplib::Result reply = sample.get(addCommand(104, start, start + 600, name));
        // The reply is tested before its body is read, so a failed connection counts as 0 and not
        // as a crash.
        accepted[client] += reply && reply->body == "OK";
      }
    });
  }
  // Joined before anything is read, so the counts are final and the list holds all 48 additions.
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
  // A set drops duplicates, so equal sizes mean that no id occurs twice, the sample's own ids
  // included.
  EXPECT_EQ(records.size(), ids.size());
}

TEST(Commands, DeleteRemovesTheRecord) {
  SampleServer sample;
  std::vector<Attributes> records = listRecords(sample);
  // Copied out as a string, since records is assigned afresh below. The test relies on the sample
  // holding a record with this title.
  const std::string id = findRecord(records, "title", "Boxing: Fight Night")->at("id");

  EXPECT_EQ("OK", sample.fetch("/records/del?id=" + id));

  records = listRecords(sample);
  EXPECT_EQ(nullptr, findRecord(records, "id", id));
  // Another record must still be there, or an emptied list would pass as a deletion.
  EXPECT_NE(nullptr, findRecord(records, "title", "Evening News"));
}

// A record under way ends two hours ahead: a local time in an hour that the clocks repeat is read
// as its first pass, and an end an hour ahead could be read as now.
TEST(Commands, StopFinishesARunningRecordAtTheMomentOfStopping) {
  SampleServer sample;
  // Two minutes in the past, with the end still ahead, so the record is under way as soon as it is
  // added.
  const std::time_t start = std::time(nullptr) - 120;
  ASSERT_EQ("OK", sample.fetch(addCommand(102, start, start + 7200, "City at Six")));
  std::vector<Attributes> records = listRecords(sample);
  const Attributes* running = findRecord(records, "title", "City at Six");
  ASSERT_NE(nullptr, running);
  ASSERT_EQ("Start", running->at("status"));
  // Copied because the list that running points into is replaced further down.
  const std::string id = running->at("id");
  // The start as the server lists it, to the minute: an hour early in the second pass of a
  // repeated hour, as the server reads that pass's clock time as the first.
  const std::time_t listedStart = readGuideTime(running->at("start"));

  // The server's own moment of stopping lies somewhere between this reading and afterStop, so the
  // length is checked against a range and not against one number.
  const std::time_t beforeStop = std::time(nullptr);
  EXPECT_EQ("OK", sample.fetch("/records/stop?id=" + id));
  const std::time_t afterStop = std::time(nullptr);

  records = listRecords(sample);
  const Attributes* stopped = findRecord(records, "id", id);
  ASSERT_NE(nullptr, stopped);
  EXPECT_EQ("Finished", stopped->at("status"));
  const long recorded = std::stol(stopped->at("duration"));
  // The lower bound uses the exact start, so the recorded length is at least about 120 seconds.
  // The upper bound uses the listed start, which has lost its seconds: a start at 12:00:40 is
  // listed as 12:00, and the bound grows by 40.
  EXPECT_GE(recorded, beforeStop - start);
  EXPECT_LE(recorded, afterStop - listedStart);
}

TEST(Commands, StatusesFollowTheClockAndAreKept) {
  // Sets up its own directory and server, because the record list has to be in place before the
  // server starts.
  ScratchDirectory directory;
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  // A list saved while a record was still to come, read again after its end has passed.
  const std::time_t now = std::time(nullptr);
  // The planted record began two hours ago and lasts 3600 seconds, so it ended an hour ago
  // although its status still says Wait.
  writeFile(directory.path() / "records.xml",
            "<records><record id=\"over1\" title=\"Already over\" channel_id=\"101\" "
            "start_time=\"" +
                std::to_string(now - 7200) + "\" duration=\"3600\" status=\"Wait\"/></records>");
  StandInServer server(directory.path());
  server.start();
  // Two hours and more ahead, so that a repeated hour read as its first pass leaves each where
  // it is meant to be: under way, and still to come.
  ASSERT_EQ("OK", fetchBody(server.port(), addCommand(101, now - 60, now + 7200, "Under way")));
  ASSERT_EQ("OK", fetchBody(server.port(),
                            addCommand(101, now + 3 * 3600, now + 4 * 3600, "Still to come")));

  const std::vector<Attributes> records =
      elementsOf(fetchBody(server.port(), "/xbmc.pvr/records"), "records", "record");
  EXPECT_EQ("Finished", findRecord(records, "title", "Already over")->at("status"));
  EXPECT_EQ("Start", findRecord(records, "title", "Under way")->at("status"));
  EXPECT_EQ("Wait", findRecord(records, "title", "Still to come")->at("status"));
  // Read straight from the file, after the list was fetched, to show that the new statuses were
  // written down and not only worked out for the reply.
  const std::vector<Attributes> saved =
      elementsOf(readFile(directory.path() / "records.xml"), "records", "record");
  EXPECT_EQ("Finished", findRecord(saved, "title", "Already over")->at("status"));
  EXPECT_EQ("Start", findRecord(saved, "title", "Under way")->at("status"));
}

TEST(Commands, BadRequestsAreRefusedAndChangeNothing) {
  SampleServer sample;
  std::vector<Attributes> records = listRecords(sample);
  const std::string waiting = findRecord(records, "status", "Wait")->at("id");
  // A reference into records, which must stay unchanged while the cases are built from it.
  const Attributes& harbour = *findRecord(records, "title", "Harbour of Lost Things");
  const std::time_t harbourStart = readGuideTime(harbour.at("start"));
  const std::string start = commandTime(localClockTime(1, 20, 0));
  const std::string end = commandTime(localClockTime(1, 21, 0));
  const std::string name = "&name=" + percentEncodeAll("News");
  const std::time_t now = std::time(nullptr);
  // A 32-bit server cannot read a time in 9999 at all; a 64-bit one finds the record too long.
  const char* const tooLong =
      sizeof(std::time_t) > 4 ? "ERROR: from " : "ERROR: unreadable end time";
  // The reply is only the beginning of the expected text, so a message may go on with times or ids
  // that differ from run to run.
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
      // Two days before 1970 began anywhere on Earth.
      {"start before 1970", "/records/add?channel_id=101&start=30121969_120000&end=" + end + name,
       "ERROR: start 30121969_120000 is outside"},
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
  // Taken after the list was fetched once. Each refusal is then compared with it byte for byte, so
  // even a rewrite with the same records in another form would show.
  const std::string listBefore = readFile(sample.dataDir() / "records.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result reply = sample.get(c.target);
    ASSERT_TRUE(reply);
    // A refused command still answers 200, and only the body tells a client that it failed.
    EXPECT_EQ(200, reply->status);
    EXPECT_EQ(0u, reply->body.rfind(c.reply, 0)) << reply->body;
    EXPECT_EQ(listBefore, readFile(sample.dataDir() / "records.xml"));
  }
  // What was refused cannot keep the list from loading again.
  sample.server().stop();
  // Opened on the same directory after the first server has stopped, so that it loads the list
  // from disk.
  StandInServer restarted(sample.dataDir());
  EXPECT_NO_THROW(restarted.start());
}

TEST(Commands, TimersThatDifferInOnePointAreAllAccepted) {
  SampleServer sample;
  const std::time_t start = localClockTime(2, 20, 0);
  ASSERT_EQ("OK", sample.fetch(addCommand(101, start, start + 1800, "Late News")));
  // Each target changes one thing against the timer added above: the channel, the start, the end,
  // then the name. Only a timer that agrees in all four counts as a repeat, so all of these must
  // be taken.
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
    // Text that has to occur somewhere in the stream's bytes, so that two streams can be told
    // apart. It stays empty and unused in the rows that expect 404.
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
      // An MPEG transport stream is made of packets of 188 bytes that each begin with 0x47. An
      // empty body would pass this line, as 0 leaves no remainder, but at(0) below throws on it.
      EXPECT_EQ(0u, reply->body.size() % 188);
      EXPECT_EQ('\x47', reply->body.at(0));
      EXPECT_NE(std::string::npos, reply->body.find(c.marker));
    }
  }
}

TEST(Requests, TheServerRemembersEveryTargetAsSent) {
  SampleServer sample;
  // The mix is deliberate in effect: an unknown channel and an unknown path must be remembered
  // like the targets that succeed, and the percent escapes must stay as they were written.
  const std::vector<std::string> targets = {
      "/xbmc.pvr/playlist",
      "/records/add?channel_id=7&start=01012027_200000&end=01012027_210000&name=%4e%65%77%73",
      "/channels/play?id=101",
      "/no/such/path?x=%20y",
  };
  for (const std::string& target : targets) {
    sample.get(target);
  }
  // Compares the order and the number of targets as well as their text, so nothing else may have
  // been requested from this server before.
  EXPECT_EQ(targets, sample.server().requests());
  sample.server().clearRequests();
  EXPECT_TRUE(sample.server().requests().empty());
}

}  // namespace
}  // namespace standin::test
