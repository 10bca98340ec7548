// Recordings and timers: the record list, what the host receives of it, and the timer commands.

#include <gtest/gtest.h>

#include <cstring>

#include "StoreHarness.h"

using testing_support::BoundHost;
using testing_support::HostTimer;
using testing_support::LocalTime;
using testing_support::ScriptedStore;
using testing_support::TimeZone;
using testing_support::TomorrowAt;
using Trigger = standin::Trigger;

namespace {

// The fixture gives a test a store whose fetches are answered by scripted replies, a host that
// records what it is sent, and the zone UTC. Serve() sets the record list, which the store loads
// for a listing, a delete or an update; the test then compares the host's transfers, triggers and
// log, or the URLs that Commands() picks out. Start times are written with the local clock and
// read back with it, so the zone must not change between building a document and loading it.
const char* const kBase = "http://quellvar.test:8089/";

// Writes a start as the record list carries it: day, month, year, hour and minute of the local
// clock without separators. In UTC 1797970500 becomes 221220262015, twelve characters that fit in
// the 16 bytes with their closing zero. Seconds are cut off, so a start read back can lie up to 59
// seconds earlier.
std::string Stamp(long time) {
  char text[16];
  struct tm local;
  time_t value = time;
  localtime_r(&value, &local);
  strftime(text, sizeof(text), "%d%m%Y%H%M", &local);
  return text;
}

// Duration and channel are fixed, which is why the tests expect channel 7 and an end 3600 seconds
// after the start. The id and status go in unescaped, so they must not hold characters that are
// special in an XML attribute.
std::string Record(const std::string& id, const std::string& status, long start = 1797970500,
                   const std::string& extra = "") {
  return "<record id=\"" + id + "\" title=\"Title " + id +
         "\" url=\"http://q/records/play?id=" + id + "\" start=\"" + Stamp(start) +
         "\" duration=\"3600\" channel_id=\"7\" status=\"" + status + "\" " + extra + "/>";
}

std::string Records(const std::string& inner) {
  return "<records>" + inner + "</records>";
}

// Members are built in the order declared and destroyed in reverse: the zone and the host are
// there before SetUp creates the store and remain until it is gone.
class RecordsTest : public ::testing::Test {
 protected:
  // An empty playlist is enough. Timers and commands carry the channel id as given, so id 7 works
  // here without a channel of that id in the store.
  void SetUp() override { store = ScriptedStore::Create(""); }

  // The reply is filed under this part of the URL. Serving again replaces the former list, and the
  // store sees the new one at its next load.
  void Serve(const std::string& document) { store->reply("xbmc.pvr/records", document); }

  // Leaves out fetches of the list itself, whose URL contains xbmc.pvr. The result covers the
  // whole life of the store, so tests note its size before a call and compare afterwards.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const auto& url : store->fetched()) {
      if (url.find("records/") != std::string::npos && url.find("xbmc.pvr") == std::string::npos)
        commands.push_back(url);
    }
    return commands;
  }

  TimeZone zone{"UTC"};
  BoundHost bound;
  std::unique_ptr<ScriptedStore> store;
  ADDON_HANDLE_STRUCT handle{};
};

// Any word that is not recognised gives 1, the same state as "Wait". So "Started" and "Finish"
// show that a longer or shorter word is not taken for "Start" or "Finished", which would give 2 or
// 3.
TEST_F(RecordsTest, StatusWordsAreMatchedWholeInAnyCase) {
  struct Case {
    const char* status;
    int state;
  } cases[] = {{"Init", 0},     {"Wait", 1},     {"WAIT", 1},     {"Start", 2}, {"starting", 2},
               {"STARTING", 2}, {"Finished", 3}, {"finished", 3}, {"Error", 8}, {"eRRoR", 8},
               {"Stopped", 1},  {"Started", 1},  {"Finish", 1},   {"", 1},      {" Wait", 1}};
  std::string document;
  for (const Case& c : cases)
    document += Record("r", c.status);
  // A missing attribute has to count like an empty one. This record comes on top of the 15 cases,
  // hence the size of 16 and the separate check of back().
  document += "<record id=\"no-status\"/>";
  Serve(Records(document));
  ASSERT_TRUE(store->LoadRecordings());
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]) + 1, store->m_vecRecords.size());
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    SCOPED_TRACE(cases[i].status);
    EXPECT_EQ(cases[i].state, store->m_vecRecords[i].iRecordState);
  }
  EXPECT_EQ(1, store->m_vecRecords.back().iRecordState);
}

TEST_F(RecordsTest, AttributesBecomeTheHostRecording) {
  std::string longTitle(1500, 't');
  Serve(Records(Record("r1", "Finished") + "<record id=\"r2\" title=\"" + longTitle +
                "\" duration=\"90min\" channel_id=\" 12\" start=\"221220262015\"/>"
                "<record id=\"r3\" duration=\"abc\" channel_id=\"x\"/>"
                "<Record id=\"other case\"/><other><record id=\"nested\"/></other>"));
  ASSERT_TRUE(store->LoadRecordings());
  // Five record-like elements are served and three kept: the element name is matched with its
  // case, and a record inside another element is not looked for.
  ASSERT_EQ(3u, store->m_vecRecords.size());

  const PVRIptvRecording& first = store->m_vecRecords[0];
  EXPECT_STREQ("r1", first.HostRecording().strRecordingId);
  EXPECT_STREQ("r1", first.HostRecording().strDirectory);
  EXPECT_STREQ("Title r1", first.HostRecording().strTitle);
  EXPECT_STREQ("http://q/records/play?id=r1", first.HostRecording().strStreamURL);
  // The start comes back unchanged because 1797970500 is a whole minute; the list has no room for
  // seconds.
  EXPECT_EQ(1797970500, first.HostRecording().recordingTime);
  EXPECT_EQ(3600, first.HostRecording().iDuration);
  EXPECT_EQ(7, first.iServerChannelId);
  EXPECT_STREQ("", first.HostRecording().strPlot);
  EXPECT_EQ(0, first.HostRecording().iPlayCount);

  const PVRIptvRecording& second = store->m_vecRecords[1];
  EXPECT_EQ(longTitle.substr(0, 1023), second.HostRecording().strTitle);
  EXPECT_STREQ("", second.HostRecording().strStreamURL);
  // Numbers are read up to the first character that does not fit: "90min" gives 90, " 12" skips
  // its blank, and "abc" in the third record gives 0 instead of rejecting the record.
  EXPECT_EQ(90, second.HostRecording().iDuration);
  EXPECT_EQ(12, second.iServerChannelId);

  const PVRIptvRecording& third = store->m_vecRecords[2];
  EXPECT_STREQ("", third.HostRecording().strTitle) << "no attribute takes the text of another";
  EXPECT_EQ(0, third.HostRecording().iDuration);
  EXPECT_EQ(0, third.iServerChannelId);
}

// Both builds read what the 32-bit build reads: strtol saturating at the 32-bit limits, never the
// low 32 bits of a wider number.
TEST_F(RecordsTest, NumbersBeyond32BitsSaturateOnEveryBuild) {
  // 4294967303 is 2 to the power of 32 plus 7, so keeping the low 32 bits would give a plausible
  // 7, and -4294967295 would turn into 1. The values next to the limits show that the last number
  // that fits is still read exactly.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"2147483647", INT32_MAX},
               {"2147483648", INT32_MAX},
               {"4294967296", INT32_MAX},
               {"4294967303", INT32_MAX},
               {"99999999999999999999999", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"-2147483649", INT32_MIN},
               {"-4294967295", INT32_MIN},
               {"-99999999999999999999999", INT32_MIN},
               {" +42x", 42}};
  std::string document;
  for (const Case& c : cases) {
    // The same text goes into both number attributes, so duration and channel id are held to one
    // rule.
    document += std::string("<record id=\"r\" duration=\"") + c.text + "\" channel_id=\"" + c.text +
                "\" status=\"Wait\"/>";
  }
  Serve(Records(document));
  ASSERT_TRUE(store->LoadRecordings());
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), store->m_vecRecords.size());
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(cases[i].value, store->m_vecRecords[i].iServerChannelId);
    EXPECT_EQ(cases[i].value, store->m_vecRecords[i].HostRecording().iDuration);
  }
}

// A stored record costs what its texts need, not a host record of ten 1 KB text fields: a list of
// 215,000 small records loads and delivers also in the 32-bit build's address space, where whole
// host records would need more than 2 GB.
TEST_F(RecordsTest, ALongListOfSmallRecordsStaysSmall) {
  // At least 32 stored records have to fit in the space of one host record. A fixed text buffer
  // added to PVRIptvRecording would soon break this.
  EXPECT_LT(sizeof(PVRIptvRecording) * 32, sizeof(PVR_RECORDING));
  const int kRecords = 215000, kEveryFinished = 50000;
  std::string document = "<records>";
  for (int i = 0; i < kRecords; i++) {
    document += "<record id=\"" + std::to_string(i) + "\" status=\"" +
                (i % kEveryFinished == 0 ? "Finished" : "Wait") + "\"/>";
  }
  Serve(document + "</records>");
  ASSERT_EQ(PVR_ERROR_NO_ERROR, store->GetRecordings(&handle));
  // Rounds up the number of multiples of 50000 below 215000: 214999 / 50000 is 4, and one more for
  // id 0 gives 5, the ids 0, 50000, 100000, 150000 and 200000. The remaining 214995 are timers.
  const int kFinished = (kRecords - 1) / kEveryFinished + 1;
  EXPECT_EQ(kFinished, store->GetRecordingAmount());
  EXPECT_EQ(kRecords - kFinished, store->GetTimersAmount());
  auto recordings = bound.host().recordings();
  ASSERT_EQ(static_cast<size_t>(kFinished), recordings.size());
  EXPECT_STREQ("200000", recordings.back().record.strRecordingId);
  EXPECT_STREQ("200000", recordings.back().record.strDirectory);
}

TEST_F(RecordsTest, AnEmptyListIsNoFailure) {
  Serve(Records(Record("a", "Finished") + Record("b", "Wait")));
  ASSERT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
  EXPECT_EQ(1, store->GetRecordingAmount());
  EXPECT_EQ(1, store->GetTimersAmount());

  // The second list replaces the first. Had the load kept the old records when it finds none, or
  // taken an empty list for a failed one, the counts or the result would differ here.
  Serve("<records/>");
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
  EXPECT_EQ(0, store->GetRecordingAmount());
  EXPECT_EQ(0, store->GetTimersAmount());
}

TEST_F(RecordsTest, FinishedRecordsAreRecordingsAndAllOthersTimers) {
  // Tomorrow evening: a scheduled record still to come whatever the date the test runs at.
  long start = TomorrowAt(20, 15);
  Serve(Records(Record("a", "Finished", start) + Record("b", "Wait", start) +
                Record("c", "Finished", start) + Record("d", "Start", start)));

  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetRecordings(&handle));
  auto recordings = bound.host().recordings();
  ASSERT_EQ(2u, recordings.size());
  EXPECT_STREQ("a", recordings[0].record.strRecordingId);
  EXPECT_STREQ("c", recordings[1].record.strRecordingId);
  EXPECT_EQ(&handle, recordings[0].handle);

  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
  auto timers = bound.host().timers();
  ASSERT_EQ(2u, timers.size());
  // The client index is the position in the whole record list, finished records included: "b" is
  // at 1 and "d" at 3, though they are the first and second timer.
  EXPECT_EQ(1u, timers[0].record.iClientIndex);
  EXPECT_EQ(3u, timers[1].record.iClientIndex);
  EXPECT_EQ(2, store->GetRecordingAmount());
  EXPECT_EQ(2, store->GetTimersAmount());

  const PVR_TIMER& timer = timers[0].record;
  EXPECT_EQ(7, timer.iClientChannelUid);
  EXPECT_EQ(start, timer.startTime);
  EXPECT_EQ(start + 3600, timer.endTime);
  EXPECT_EQ(PVR_TIMER_STATE_SCHEDULED, timer.state);
  EXPECT_EQ(PVR_TIMER_STATE_RECORDING, timers[1].record.state);
  EXPECT_STREQ("Title b", timer.strTitle);
  EXPECT_STREQ("b", timer.strDirectory);
  // Every field the add-on does not fill stays zero.
  PVR_TIMER expected;
  memset(&expected, 0, sizeof(expected));
  // The part ahead of strSummary is copied from the timer itself and so compares equal; the test
  // bears on the bytes from strSummary on, which must be zero. A field filled behind strSummary in
  // PVR_TIMER would need its own line here.
  memcpy(&expected, &timer, offsetof(PVR_TIMER, strSummary));
  EXPECT_EQ(0, memcmp(&expected, &timer, sizeof(PVR_TIMER)));
  EXPECT_TRUE(bound.host().triggers().empty()) << "nothing is overdue";
}

TEST_F(RecordsTest, OverdueScheduledRecordsAskForBothLists) {
  long now = static_cast<long>(time(nullptr));
  // Two minutes back and an hour ahead leave room for the seconds that Stamp() cuts off: the
  // written start is up to 59 seconds earlier, which moves neither time to the other side of now.
  long past = now - 120;
  long future = now + 3600;
  struct Case {
    const char* name;
    std::string document;
    bool triggers;
  } cases[] = {
      {"scheduled, started", Records(Record("a", "Wait", past)), true},
      {"unknown word counts as scheduled", Records(Record("a", "Queued", past)), true},
      {"scheduled, ahead", Records(Record("a", "Wait", future)), false},
      {"others long ago",
       Records(Record("a", "Init", past - 86400) + Record("b", "Start", past - 86400) +
               Record("c", "Error", past - 86400) + Record("d", "Finished", past - 86400)),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.document);
    // The host gathers triggers over all calls, so without this the cases that expect none would
    // see those of the cases before them.
    bound.host().clear();
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
    auto triggers = bound.host().triggers();
    if (c.triggers) {
      // The order is part of the check: recordings first, then timers, and one of each per
      // listing.
      EXPECT_EQ((std::vector<Trigger>{Trigger::Recordings, Trigger::Timers}), triggers);
    } else {
      EXPECT_TRUE(triggers.empty());
    }
  }
}

TEST_F(RecordsTest, AddTimerSendsTheProgrammeAsOneCommand) {
  store->reply("records/add?", "OK");
  PVR_TIMER timer = HostTimer("ignored");
  timer.iClientChannelUid = 7;
  timer.startTime = LocalTime(2026, 12, 22, 20, 15);
  // The 30 seconds are there to show that a command, unlike the record list, carries seconds: the
  // end is sent as 211530.
  timer.endTime = LocalTime(2026, 12, 22, 21, 15, 30);
  CopyHostText(timer.strTitle, "News");
  EXPECT_EQ(PVR_ERROR_NO_ERROR, store->AddTimer(timer));
  ASSERT_EQ(1u, Commands().size());
  EXPECT_EQ(std::string(kBase) +
                "records/add?channel_id=7&start=22122026_201500&end=22122026_211530"
                "&name=%4e%65%77%73",
            Commands()[0]);
  EXPECT_EQ((std::vector<Trigger>{Trigger::Timers}), bound.host().triggers());

  // Local time, not the guide's shift.
  TimeZone berlin("Europe/Berlin");
  // The instant that UTC shows as 20:15 is 21:15 in Berlin in winter, so the text must follow the
  // zone in force at the time of the call, not the one the store was created in.
  EXPECT_EQ("22122026_211500", store->DateTimeToString(1797970500));
  // LocalTime() and DateTimeToString() use the same clock, so the hour put in comes out again
  // whatever the zone.
  EXPECT_EQ("01012030_010000", store->DateTimeToString(LocalTime(2030, 1, 1, 1, 0)));
}

TEST_F(RecordsTest, TitlesAreEncodedByteByByte) {
  // Every byte becomes a percent sign and two lower-case hex digits, letters and digits too: "F"
  // is %46. The two bytes d0 9f give two escapes; they are above 127, so they must be treated as
  // unsigned to stay at two digits where char is signed.
  struct Case {
    std::string title;
    const char* encoded;
  } cases[] = {{"Film 1", "%46%69%6c%6d%20%31"}, {"a\nb", "%61%0a%62"},        {"\t", "%09"},
               {"\xd0\x9f", "%d0%9f"},           {"a&b=c", "%61%26%62%3d%63"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(c.encoded, store->url_encode(c.title));
  }
  EXPECT_EQ("-5", to_string(-5));
  EXPECT_EQ("2147483647", to_string(2147483647));
}

TEST_F(RecordsTest, RepliesOtherThanOkAreFailures) {
  // The reply has to be "OK" as a whole, in any case: a line break after it already makes it a
  // refusal with PVR_ERROR_UNKNOWN. An empty reply counts as a failed request, with another code
  // and a log line that names the server instead of the command.
  struct Case {
    std::string reply;
    PVR_ERROR result;
    std::string logged;
  } cases[] = {
      {"OK", PVR_ERROR_NO_ERROR, ""},
      {"ok", PVR_ERROR_NO_ERROR, ""},
      {"Ok", PVR_ERROR_NO_ERROR, ""},
      {"OK\n", PVR_ERROR_UNKNOWN, "Unable to add records 'http://quellvar.test:8089/records/add?"},
      {"ERROR: unknown channel", PVR_ERROR_UNKNOWN, "Unable to add records 'http://quellvar.test"},
      {"", PVR_ERROR_FAILED, "Unable to add records 'http://quellvar.test:8089/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    store->reply("records/add?", c.reply);
    bound.host().clear();
    PVR_TIMER timer = HostTimer("");
    EXPECT_EQ(c.result, store->AddTimer(timer));
    if (c.result == PVR_ERROR_NO_ERROR) {
      EXPECT_EQ((std::vector<Trigger>{Trigger::Timers}), bound.host().triggers());
    } else {
      // A failed add changes nothing on the server, so the host must not be asked to reload its
      // timers.
      EXPECT_TRUE(bound.host().triggers().empty());
      EXPECT_TRUE(bound.host().logged(c.logged, 3));
    }
  }
}

TEST_F(RecordsTest, DeleteStopsARunningRecordingAndDeletesAnythingElse) {
  Serve(Records(Record("ab12", "Start") + Record("w1", "Wait") + Record("i1", "Init") +
                Record("f1", "Finished") + Record("e1", "Error")));
  // One key answers both stop and del, so the case table depends on the URL that was sent and not
  // on which command has a reply.
  store->reply("records/", "OK");
  // The record's state picks the command, and the id is sent as the timer spells it: "AB12" finds
  // "ab12" and stops it under the name AB12. An id that is not in the list is still sent as a
  // delete. Unlike titles, ids keep letters, digits and - . _ ~ and have just the other bytes
  // escaped, as in a%26b%20c.
  struct Case {
    const char* directory;
    const char* command;
  } cases[] = {{"ab12", "records/stop?id=ab12"},
               {"AB12", "records/stop?id=AB12"},
               {"w1", "records/del?id=w1"},
               {"i1", "records/del?id=i1"},
               {"f1", "records/del?id=f1"},
               {"e1", "records/del?id=e1"},
               {"gone", "records/del?id=gone"},
               {"a&b c", "records/del?id=a%26b%20c"},
               {"x-y.z_~9", "records/del?id=x-y.z_~9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    size_t before = Commands().size();
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->DeleteTimer(HostTimer(c.directory)));
    ASSERT_EQ(before + 1, Commands().size());
    EXPECT_EQ(std::string(kBase) + c.command, Commands().back());
  }

  store->reply("records/", "refused");
  EXPECT_EQ(PVR_ERROR_UNKNOWN, store->DeleteTimer(HostTimer("w1")));
  EXPECT_TRUE(bound.host().logged(
      "Unable to delete records 'http://quellvar.test:8089/records/del?id=w1'", 3));
  store->reply("records/", "");
  EXPECT_EQ(PVR_ERROR_FAILED, store->DeleteTimer(HostTimer("w1")));
  EXPECT_TRUE(bound.host().logged("Unable to delete records 'http://quellvar.test:8089/'", 3));

  // Without the list the store cannot tell whether to stop or delete, so it reports a server error
  // and sends no command.
  store->forget("xbmc.pvr/records");
  size_t before = Commands().size();
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, store->DeleteTimer(HostTimer("w1")));
  EXPECT_EQ(before, Commands().size());
}

TEST_F(RecordsTest, UpdateOnlyCancelsARunningRecording) {
  Serve(Records(Record("run", "Start") + Record("wait", "Wait")));
  store->reply("records/stop?", "OK");
  using Triggers = std::vector<Trigger>;
  // Both lists are asked for even where the update fails, as long as the timer names no running
  // recording: the host's view no longer fits and has to be refreshed.
  const Triggers both{Trigger::Recordings, Trigger::Timers};
  // A change to a running recording other than cancelling it is turned down without a trigger.
  // Cancelling gives three, both lists and then the timers once more, so the test pins their
  // number and order as well as the command.
  struct Case {
    const char* name;
    const char* directory;
    int state;
    PVR_ERROR result;
    Triggers triggers;
    bool stopSent;
  } cases[] = {
      {"no such record", "nothing", PVR_TIMER_STATE_CANCELLED, PVR_ERROR_INVALID_PARAMETERS, both,
       false},
      {"scheduled record changed", "wait", PVR_TIMER_STATE_SCHEDULED, PVR_ERROR_NOT_IMPLEMENTED,
       both, false},
      {"scheduled record cancelled", "wait", PVR_TIMER_STATE_CANCELLED, PVR_ERROR_NOT_IMPLEMENTED,
       both, false},
      {"running record changed",
       "run",
       PVR_TIMER_STATE_RECORDING,
       PVR_ERROR_NOT_IMPLEMENTED,
       {},
       false},
      {"running record cancelled",
       "RUN",
       PVR_TIMER_STATE_CANCELLED,
       PVR_ERROR_NO_ERROR,
       {Trigger::Recordings, Trigger::Timers, Trigger::Timers},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bound.host().clear();
    size_t before = Commands().size();
    EXPECT_EQ(c.result, store->UpdateTimer(HostTimer(c.directory, c.state)));
    EXPECT_EQ(c.triggers, bound.host().triggers());
    EXPECT_EQ(before + (c.stopSent ? 1 : 0), Commands().size());
    if (c.stopSent) {
      EXPECT_EQ(std::string(kBase) + "records/stop?id=RUN", Commands().back());
    }
  }

  // A refused stop is reported, not turned into success.
  store->reply("records/stop?", "no");
  // The result of the stop is passed on: a reply other than OK gives PVR_ERROR_UNKNOWN and an
  // empty one PVR_ERROR_FAILED, the same codes as for a delete.
  EXPECT_EQ(PVR_ERROR_UNKNOWN, store->UpdateTimer(HostTimer("run", PVR_TIMER_STATE_CANCELLED)));
  store->reply("records/stop?", "");
  EXPECT_EQ(PVR_ERROR_FAILED, store->UpdateTimer(HostTimer("run", PVR_TIMER_STATE_CANCELLED)));
}

// Ids that differ only in letter case name different records: the record whose id is exactly the
// timer's comes first, and one that differs in case only when no id is exact.
TEST_F(RecordsTest, AnExactIdWinsOverOneThatDiffersInCase) {
  // The order matters: "ABC" waits and stands ahead of the running "abc". A search that ignored
  // case from the start would find "ABC" for both and send a delete where a stop is due.
  Serve(Records(Record("ABC", "Wait") + Record("abc", "Start") + Record("Run", "Start")));
  store->reply("records/", "OK");

  // The timer list carries each record's own id; each timer as the host hands it back reaches
  // its own record, whether deleted or cancelled.
  ASSERT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
  auto timers = bound.host().timers();
  ASSERT_EQ(3u, timers.size());
  struct Case {
    const char* directory;
    int state;
    const char* deleteCommand;
    PVR_ERROR cancelResult;
  } cases[] = {
      {"ABC", PVR_TIMER_STATE_SCHEDULED, "records/del?id=ABC", PVR_ERROR_NOT_IMPLEMENTED},
      {"abc", PVR_TIMER_STATE_RECORDING, "records/stop?id=abc", PVR_ERROR_NO_ERROR},
      {"Run", PVR_TIMER_STATE_RECORDING, "records/stop?id=Run", PVR_ERROR_NO_ERROR},
  };
  for (size_t i = 0; i < timers.size(); i++) {
    // The timers come in the order of the records, so one index serves both lists; a record added
    // above needs its case at the same place.
    const Case& c = cases[i];
    SCOPED_TRACE(c.directory);
    PVR_TIMER timer = timers[i].record;
    EXPECT_STREQ(c.directory, timer.strDirectory);
    EXPECT_EQ(c.state, timer.state);

    // The served list does not react to commands, so the record is still there with its old state
    // when the same timer is cancelled below.
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->DeleteTimer(timer));
    EXPECT_EQ(std::string(kBase) + c.deleteCommand, Commands().back());

    size_t before = Commands().size();
    timer.state = PVR_TIMER_STATE_CANCELLED;
    EXPECT_EQ(c.cancelResult, store->UpdateTimer(timer));
    if (c.cancelResult == PVR_ERROR_NO_ERROR) {
      ASSERT_EQ(before + 1, Commands().size());
      EXPECT_EQ(std::string(kBase) + "records/stop?id=" + c.directory, Commands().back());
    } else {
      EXPECT_EQ(before, Commands().size());
    }
  }

  // An id that matches no record exactly still finds the first that differs only in case.
  struct Folded {
    // "aBc" matches no id exactly, and the first that differs in case is the waiting "ABC", hence
    // a delete. "RUN" finds the running "Run", hence a stop. Both commands keep the timer's
    // spelling.
    const char* directory;
    const char* deleteCommand;
  } folded[] = {{"aBc", "records/del?id=aBc"}, {"RUN", "records/stop?id=RUN"}};
  for (const Folded& f : folded) {
    SCOPED_TRACE(f.directory);
    EXPECT_EQ(PVR_ERROR_NO_ERROR, store->DeleteTimer(HostTimer(f.directory)));
    EXPECT_EQ(std::string(kBase) + f.deleteCommand, Commands().back());
  }
}

TEST_F(RecordsTest, EmptyServerUrlSendsNothing) {
  // The address is cleared after the store was created, so the fetches made until then are counted
  // in `before` and the three calls must add none.
  store->m_strServerUrl.clear();
  size_t before = store->fetched().size();
  EXPECT_EQ(PVR_ERROR_FAILED, store->AddTimer(HostTimer("a")));
  EXPECT_EQ(PVR_ERROR_FAILED, store->DeleteTimer(HostTimer("a")));
  // An update reports the missing address as a server error, while add and delete report a plain
  // failure; callers that tell the codes apart depend on this difference.
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, store->UpdateTimer(HostTimer("a")));
  EXPECT_EQ(before, store->fetched().size());
  EXPECT_TRUE(
      bound.host().logged("Quellvar Server URL is not configured. Channels not loaded.", 2));
}

}  // namespace
