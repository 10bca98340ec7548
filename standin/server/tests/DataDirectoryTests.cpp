// The data directory: the record list made from the sample, kept across restarts, and the errors
// for data the server cannot use.

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace standin::test {
namespace {

// The record list without the urls, which name the port of the server that wrote them.
std::vector<Attributes> recordsWithoutUrls(const std::string& document) {
  std::vector<Attributes> records = elementsOf(document, "records", "record");
  for (Attributes& record : records) {
    record.erase("url");
  }
  return records;
}

TEST(DataDirectory, RecordListSurvivesARestart) {
  ScratchDirectory directory;
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  std::vector<Attributes> before;
  {
    // Lives in a block of its own, so that it is gone before the second server opens the same
    // directory.
    StandInServer server(directory.path());
    server.start();
    const std::time_t start = localClockTime(1, 18, 30);
    ASSERT_EQ("OK",
              fetchBody(server.port(), "/records/add?channel_id=106&start=" + commandTime(start) +
                                           "&end=" + commandTime(start + 7200) +
                                           "&name=" + percentEncodeAll("Football: Cup Match")));
    std::vector<Attributes> records =
        elementsOf(fetchBody(server.port(), "/xbmc.pvr/records"), "records", "record");
    // One record is added and another deleted, so the restarted server has to show both kinds of
    // change. The list to compare with is fetched only after this.
    ASSERT_EQ("OK", fetchBody(server.port(), "/records/del?id=" + records.front().at("id")));
    before = recordsWithoutUrls(fetchBody(server.port(), "/xbmc.pvr/records"));
  }

  StandInServer restarted(directory.path());
  restarted.start();
  EXPECT_EQ(before, recordsWithoutUrls(fetchBody(restarted.port(), "/xbmc.pvr/records")));
}

TEST(DataDirectory, AListThatCannotBeSavedIsReportedOnStandardErrorAndNotToClients) {
  SampleServer sample;
  const int port = sample.server().port();
  const std::time_t now = std::time(nullptr);
  // Scheduled while its start has passed: the next read moves it on to recording and saves. Its
  // end is two hours ahead, so that no repeated hour read as its first pass makes it now.
  ASSERT_EQ("OK", sample.fetch("/records/add?channel_id=101&start=" + commandTime(now - 60) +
                               "&end=" + commandTime(now + 7200) + "&name=Late"));
  // The temporary file the list is written through cannot be made.
  const std::filesystem::path blocked = sample.dataDir() / "records.xml.tmp";
  // A directory of that name cannot be opened as a file, so from here on every save fails. It is
  // made after the add above, which still had to succeed.
  std::filesystem::create_directory(blocked);

  testing::internal::CaptureStderr();
  // Fetching the list triggers the save that fails, yet the reply must still be 200 and show the
  // new status.
  const RawResponse list = rawGet(port, "/xbmc.pvr/records");
  // Adding differs from reading: here the client is told that the save failed, though without any
  // path.
  const RawResponse added =
      rawGet(port, "/records/add?channel_id=101&start=" + commandTime(now + 3600) +
                       "&end=" + commandTime(now + 7200) + "&name=Later");
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_EQ(200, list.status);
  EXPECT_NE(std::string::npos, list.body.find("title=\"Late\"")) << list.body;
  EXPECT_NE(std::string::npos, list.body.find("status=\"Start\"")) << list.body;
  EXPECT_EQ(200, added.status);
  EXPECT_EQ("ERROR: the record list could not be saved", added.body);
  const std::string directory = sample.dataDir().string();
  // The directory must not show up in a body or in a header of either reply. The loop goes over
  // pointers, which spares copying the replies.
  for (const RawResponse* response : {&list, &added}) {
    EXPECT_EQ(std::string::npos, response->body.find(directory)) << response->body;
    for (const auto& [name, value] : response->headers) {
      EXPECT_EQ(std::string::npos, (name + ": " + value).find(directory)) << name << ": " << value;
    }
  }
  // The full path belongs on standard error, where whoever runs the server can see which file
  // could not be written.
  EXPECT_NE(std::string::npos, errors.find("quellvar-standin: cannot write " + blocked.string()))
      << errors;
}

TEST(DataDirectory, FreshDirectoryGetsTheSampleRecordsAroundToday) {
  SampleServer sample;
  const std::vector<Attributes> records =
      elementsOf(sample.fetch("/xbmc.pvr/records"), "records", "record");
  struct Expected {
    const char* title;
    // Days from today, then hour and minute, in local time: -1, 19, 0 is yesterday at 19:00.
    std::time_t start;
    const char* status;
  } expected[] = {
      {"Evening News", localClockTime(-1, 19, 0), "Finished"},
      {"Football: League Match", localClockTime(-2, 18, 30), "Finished"},
      {"Space Station Kepler", localClockTime(-3, 14, 0), "Error"},
      {"Harbour of Lost Things", localClockTime(1, 20, 15), "Wait"},
      {"Adventure Island", localClockTime(3, 15, 0), "Init"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.title);
    auto record = std::find_if(records.begin(), records.end(),
                               [&](const Attributes& r) { return r.at("title") == e.title; });
    ASSERT_NE(records.end(), record);
    EXPECT_EQ(e.start, readGuideTime(record->at("start")));
    EXPECT_EQ(e.status, record->at("status"));
  }
  // Looked up by its status, since its start depends on when the test runs and no fixed clock time
  // could be expected.
  auto running = std::find_if(records.begin(), records.end(),
                              [](const Attributes& r) { return r.at("status") == "Start"; });
  ASSERT_NE(records.end(), running);
  EXPECT_LE(readGuideTime(running->at("start")), std::time(nullptr));
}

TEST(DataDirectory, TheBundledSampleIsNeverServedOrWritten) {
  const std::filesystem::path bundled = StandInServer::bundledSample();
  // Checked before the start too, so that the same check at the end proves something about this
  // server and not about files left from earlier.
  EXPECT_FALSE(std::filesystem::exists(bundled / "records.xml"));
  StandInServer server(bundled);
  try {
    server.start();
    // Reached only when start returns without throwing.
    FAIL() << "the server started on the bundled sample";
  } catch (const StandInError& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find(bundled.string())) << error.what();
  }
  // A refusal that came after the list had been written would fail here.
  EXPECT_FALSE(std::filesystem::exists(bundled / "records.xml"));
}

TEST(DataDirectory, UnusableDataIsReportedWithFileAndLine) {
  struct Case {
    const char* what;
    const char* file;
    const char* text;  // replaces the file; null removes it
    const char* message;
  } cases[] = {
      {"lineup not XML", "lineup.xml", "<lineup>\n<categories>\n</lineup>",
       "malformed XML in DIR/lineup.xml line 3"},
      {"lineup missing", "lineup.xml", nullptr, "cannot read DIR/lineup.xml"},
      {"unknown category", "lineup.xml",
       "<lineup><categories><category id=\"1\" name=\"News\"/></categories>\n<channels>\n"
       "<channel id=\"101\" name=\"News One\" category=\"2\"/></channels></lineup>",
       "DIR/lineup.xml line 3: channel 101 names unknown category 2"},
      {"channel id twice", "lineup.xml",
       "<lineup><categories><category id=\"1\" name=\"News\"/></categories><channels>\n"
       "<channel id=\"101\" name=\"A\" category=\"1\"/>\n"
       "<channel id=\"101\" name=\"B\" category=\"1\"/></channels></lineup>",
       "DIR/lineup.xml line 3: channel id 101 appears twice"},
      {"bad clock time", "schedule.xml",
       "<schedule>\n<channel id=\"101\">\n<program at=\"24:00\" title=\"X\"/></channel></schedule>",
       "DIR/schedule.xml line 3: at \"24:00\" is not a clock time HH:MM"},
      {"channel without schedule", "schedule.xml", "<schedule/>",
       "DIR/schedule.xml: no schedule for channel 101"},
      {"bad relative start", "sample-records.xml",
       "<sample-records>\n<record title=\"T\" channel_id=\"101\" start=\"soon\" "
       "duration=\"60\" status=\"Wait\"/></sample-records>",
       "DIR/sample-records.xml line 2: start \"soon\""},
      {"unknown status in the record list", "records.xml",
       "<records>\n\n<record id=\"a1\" title=\"T\" channel_id=\"101\" start_time=\"0\" "
       "duration=\"60\" status=\"Paused\"/></records>",
       "DIR/records.xml line 3: status \"Paused\""},
      {"record list without root", "records.xml", "<record/>", "DIR/records.xml: no <records>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that one broken file cannot affect the next case.
    ScratchDirectory directory;
    StandInServer::copySample(StandInServer::bundledSample(), directory.path());
    if (c.text != nullptr) {
      writeFile(directory.path() / c.file, c.text);
    } else {
      std::filesystem::remove(directory.path() / c.file);
    }
    std::string message = c.message;
    // Replaces the first DIR only, and needs one to be there: without it find gives npos and
    // replace throws std::out_of_range.
    message.replace(message.find("DIR"), 3, directory.path().string());
    StandInServer server(directory.path());
    try {
      server.start();
      // Notes the failure and lets the loop go on, so the remaining cases still run.
      ADD_FAILURE() << "the server started";
    } catch (const StandInError& error) {
      // Looks for the text anywhere in the error, so an expected message may leave out how the
      // real one ends.
      EXPECT_NE(std::string::npos, std::string(error.what()).find(message)) << error.what();
    }
  }
}

}  // namespace
}  // namespace standin::test
