// Programmes and records on the nights of 2026 when the clocks change, in both hemispheres and with
// a half-hour change: each keeps the instants the zone's rules give it, whatever else the document
// holds, in whatever order, and whatever the shape of its date texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "StoreHarness.h"

using testing_support::BoundHost;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

// "YYYY-MM-DD hh:mm" in UTC as seconds since the epoch.
time_t Utc(const char* text) {
  // Zeroed first, because the text sets only five fields: seconds stay 0 and no daylight saving
  // flag is left to chance.
  struct tm fields = {};
  sscanf(text, "%d-%d-%d %d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday, &fields.tm_hour,
         &fields.tm_min);
  // struct tm counts years from 1900 and months from 0, so "2026-03-29 01:00" ends up as year 126,
  // month 2, day 29.
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  // timegm takes the fields as UTC whatever zone is in force. mktime would apply the zone the test
  // has just set, and the expected values would then depend on the very rules being tested.
  return timegm(&fields);
}

// A programme of the guide: its local date texts and the instants they must give, in UTC.
struct Case {
  // Handed to TimeZone, and the key by which the cases are grouped into one guide per zone.
  const char* zone;
  // Doubles as the programme's title, by which the loaded entry is found again. It must therefore
  // be unique within its zone, though zones may share names, and hold nothing that needs escaping
  // in a double-quoted attribute.
  const char* name;
  // Local clock time as DDMMYYYYhhmm, with no offset. A time in a repeated hour means its first
  // occurrence, and one in a skipped hour means the instant of the change: 02:15 and 02:45 in
  // Berlin on 29.03 are both 01:00Z.
  const char* start;
  const char* stop;
  const char* startUtc;
  // Not before startUtc in any case. A stop that would precede its start is tried as the second
  // occurrence: Berlin 02:45 to 02:15 on 25.10 starts at 00:45Z, and the first 02:15 is 00:15Z, so
  // it ends at 01:15Z. If even that is too early, as for 03:10 to 02:15, the stop equals the
  // start.
  const char* stopUtc;
};

// Berlin: 29.03 02:00 CET skips to 03:00 CEST (01:00Z); 25.10 03:00 CEST goes back to 02:00 CET
// (01:00Z). New York: 08.03 02:00 EST skips to 03:00 EDT (07:00Z); 01.11 02:00 EDT goes back to
// 01:00 EST (06:00Z). Lord Howe, half an hour: 05.04 02:00 +11 goes back to 01:30 +1030 (15:00Z
// the day before); 04.10 02:00 +1030 skips to 02:30 +11 (15:30Z the day before). Santiago: 04.04
// 24:00 -03 goes back to 23:00 -04 (03:00Z on 05.04); 06.09 00:00 -04 skips to 01:00 -03 (04:00Z).
const Case kCases[] = {
    {"Europe/Berlin", "spring, inside the skipped hour", "290320260215", "290320260245",
     "2026-03-29 01:00", "2026-03-29 01:00"},
    {"Europe/Berlin", "spring, at the skipped hour's start", "290320260200", "290320260215",
     "2026-03-29 01:00", "2026-03-29 01:00"},
    {"Europe/Berlin", "spring, into the skipped hour", "290320260130", "290320260230",
     "2026-03-29 00:30", "2026-03-29 01:00"},
    {"Europe/Berlin", "spring, out of the skipped hour", "290320260245", "290320260300",
     "2026-03-29 01:00", "2026-03-29 01:00"},
    {"Europe/Berlin", "spring, across", "290320260130", "290320260330", "2026-03-29 00:30",
     "2026-03-29 01:30"},
    {"Europe/Berlin", "spring, up to the change", "290320260100", "290320260200",
     "2026-03-29 00:00", "2026-03-29 01:00"},
    {"Europe/Berlin", "spring, from the change", "290320260300", "290320260315", "2026-03-29 01:00",
     "2026-03-29 01:15"},
    {"Europe/Berlin", "autumn, inside the repeated hour", "251020260215", "251020260245",
     "2026-10-25 00:15", "2026-10-25 00:45"},
    {"Europe/Berlin", "autumn, ends earlier on the clock", "251020260245", "251020260215",
     "2026-10-25 00:45", "2026-10-25 01:15"},
    {"Europe/Berlin", "autumn, out of the repeated hour", "251020260230", "251020260300",
     "2026-10-25 00:30", "2026-10-25 02:00"},
    {"Europe/Berlin", "autumn, across", "251020260130", "251020260330", "2026-10-24 23:30",
     "2026-10-25 02:30"},
    {"Europe/Berlin", "autumn, the repeated hour whole", "251020260200", "251020260300",
     "2026-10-25 00:00", "2026-10-25 02:00"},
    {"Europe/Berlin", "autumn, up to the repeated hour", "251020260100", "251020260200",
     "2026-10-24 23:00", "2026-10-25 00:00"},
    {"Europe/Berlin", "autumn, from the repeated hour's end", "251020260300", "251020260330",
     "2026-10-25 02:00", "2026-10-25 02:30"},
    {"Europe/Berlin", "autumn, earlier on the clock than even the second hour", "251020260310",
     "251020260215", "2026-10-25 02:10", "2026-10-25 02:10"},
    {"Europe/Berlin", "an end before the start on an ordinary night", "221220260500",
     "221220260400", "2026-12-22 04:00", "2026-12-22 04:00"},

    {"America/New_York", "spring, inside the skipped hour", "080320260210", "080320260250",
     "2026-03-08 07:00", "2026-03-08 07:00"},
    {"America/New_York", "spring, across", "080320260130", "080320260330", "2026-03-08 06:30",
     "2026-03-08 07:30"},
    {"America/New_York", "spring, up to the change", "080320260100", "080320260200",
     "2026-03-08 06:00", "2026-03-08 07:00"},
    {"America/New_York", "spring, from the change", "080320260300", "080320260400",
     "2026-03-08 07:00", "2026-03-08 08:00"},
    {"America/New_York", "autumn, inside the repeated hour", "011120260115", "011120260145",
     "2026-11-01 05:15", "2026-11-01 05:45"},
    {"America/New_York", "autumn, ends earlier on the clock", "011120260145", "011120260115",
     "2026-11-01 05:45", "2026-11-01 06:15"},
    {"America/New_York", "autumn, across", "011120260030", "011120260230", "2026-11-01 04:30",
     "2026-11-01 07:30"},
    {"America/New_York", "autumn, the repeated hour whole", "011120260100", "011120260200",
     "2026-11-01 05:00", "2026-11-01 07:00"},
    {"America/New_York", "autumn, from the repeated hour's end", "011120260200", "011120260300",
     "2026-11-01 07:00", "2026-11-01 08:00"},

    {"Australia/Lord_Howe", "spring, inside the skipped half hour", "041020260210", "041020260220",
     "2026-10-03 15:30", "2026-10-03 15:30"},
    {"Australia/Lord_Howe", "spring, into the skipped half hour", "041020260145", "041020260215",
     "2026-10-03 15:15", "2026-10-03 15:30"},
    {"Australia/Lord_Howe", "spring, across", "041020260145", "041020260245", "2026-10-03 15:15",
     "2026-10-03 15:45"},
    {"Australia/Lord_Howe", "spring, up to the change", "041020260130", "041020260200",
     "2026-10-03 15:00", "2026-10-03 15:30"},
    {"Australia/Lord_Howe", "spring, from the change", "041020260230", "041020260300",
     "2026-10-03 15:30", "2026-10-03 16:00"},
    {"Australia/Lord_Howe", "autumn, inside the repeated half hour", "050420260130", "050420260150",
     "2026-04-04 14:30", "2026-04-04 14:50"},
    {"Australia/Lord_Howe", "autumn, ends earlier on the clock", "050420260150", "050420260140",
     "2026-04-04 14:50", "2026-04-04 15:10"},
    {"Australia/Lord_Howe", "autumn, across", "050420260100", "050420260230", "2026-04-04 14:00",
     "2026-04-04 16:00"},
    {"Australia/Lord_Howe", "autumn, up to the repeated half hour", "050420260100", "050420260130",
     "2026-04-04 14:00", "2026-04-04 14:30"},
    {"Australia/Lord_Howe", "autumn, from the repeated half hour's end", "050420260200",
     "050420260230", "2026-04-04 15:30", "2026-04-04 16:00"},

    {"America/Santiago", "autumn, inside the repeated hour", "040420262315", "040420262345",
     "2026-04-05 02:15", "2026-04-05 02:45"},
    {"America/Santiago", "autumn, ends earlier on the clock", "040420262345", "040420262315",
     "2026-04-05 02:45", "2026-04-05 03:15"},
    {"America/Santiago", "autumn, across", "040420262230", "050420260030", "2026-04-05 01:30",
     "2026-04-05 04:30"},
    {"America/Santiago", "autumn, the repeated hour whole", "040420262300", "050420260000",
     "2026-04-05 02:00", "2026-04-05 04:00"},
    {"America/Santiago", "spring, inside the skipped hour", "060920260015", "060920260045",
     "2026-09-06 04:00", "2026-09-06 04:00"},
    {"America/Santiago", "spring, across", "050920262330", "060920260130", "2026-09-06 03:30",
     "2026-09-06 04:30"},
    {"America/Santiago", "spring, up to the change", "050920262300", "060920260000",
     "2026-09-06 03:00", "2026-09-06 04:00"},
    {"America/Santiago", "spring, from the change", "060920260100", "060920260200",
     "2026-09-06 04:00", "2026-09-06 05:00"},
};

// Guides that hold the same programmes with other things before them.
enum class Layout {
  kListed,       // one channel, in the table's order
  kReversed,     // one channel, in the opposite order
  kAfterSummer,  // after a channel with a programme in July
  kAfterWinter,  // after a channel with a programme in January
  kChannelEach,  // each in a channel of its own, after a programme of the other season
  kWithSeconds,  // the date texts written with seconds, a shape the load does not cache
};

// The test walks this table and not the enum, so a new layout is exercised only once it is listed
// here. The text names the layout in a failure's trace.
const std::pair<Layout, const char*> kLayouts[] = {
    {Layout::kListed, "listed"},
    {Layout::kReversed, "reversed"},
    {Layout::kAfterSummer, "after a summer programme"},
    {Layout::kAfterWinter, "after a winter programme"},
    {Layout::kChannelEach, "a channel each, seasons alternating"},
    {Layout::kWithSeconds, "texts with seconds"},
};

// The strings go in unescaped. The apostrophes in some case names do no harm inside double quotes,
// but a double quote, ampersand or less-than sign would break the document.
std::string Program(const std::string& title, const std::string& start, const std::string& stop) {
  return "<program start=\"" + start + "\" stop=\"" + stop + "\" title=\"" + title + "\"/>";
}

// "Summer" means July and "winter" January, in either hemisphere. Berlin has its daylight saving
// offset in July and Santiago in January, so the two variants put both offsets of a zone before
// the night being tested.
std::string SeasonChannel(const std::string& id, bool summer) {
  return "<channel id=\"" + id + "\">" +
         (summer ? Program("summer", "150720261200", "150720261300")
                 : Program("winter", "150120261200", "150120261300")) +
         "</channel>";
}

// The cases are taken by value: reversing them must not reorder the caller's list, which serves
// the remaining layouts too.
std::string Guide(std::vector<const Case*> cases, Layout layout) {
  if (layout == Layout::kReversed)
    std::reverse(cases.begin(), cases.end());
  // Turns twelve digits into fourteen, 290320260215 into 29032026021500. The added seconds are
  // zero, so the expected instants hold for this layout as well.
  const std::string seconds = layout == Layout::kWithSeconds ? "00" : "";
  std::string guide = "<programms>";
  if (layout == Layout::kAfterSummer || layout == Layout::kAfterWinter)
    guide += SeasonChannel("season", layout == Layout::kAfterSummer);
  if (layout == Layout::kChannelEach) {
    for (size_t i = 0; i < cases.size(); i++) {
      // Even indices get the July programme and odd ones January, so that successive night
      // programmes follow dates of opposite seasons. The index also keeps the channel ids
      // distinct.
      guide += SeasonChannel("season" + std::to_string(i), i % 2 == 0);
      guide += "<channel id=\"c" + std::to_string(i) + "\">" +
               Program(cases[i]->name, cases[i]->start, cases[i]->stop) + "</channel>";
    }
  } else {
    // All cases of the zone share this channel although they overlap and are not in time order:
    // Berlin's first starts at 01:00Z and its third at 00:30Z. Each must still come out with its
    // own instants.
    guide += "<channel id=\"night\">";
    for (const Case* c : cases)
      guide += Program(c->name, c->start + seconds, c->stop + seconds);
    guide += "</channel>";
  }
  return guide + "</programms>";
}

TEST(ClockChangeTest, ProgrammesOnTheNightsOfChangeKeepTheirInstants) {
  BoundHost bound;
  // Grouped so that each zone is set once and one guide holds all its cases.
  std::map<std::string, std::vector<const Case*>> byZone;
  for (const Case& c : kCases)
    byZone[c.zone].push_back(&c);

  for (const auto& [zoneName, cases] : byZone) {
    SCOPED_TRACE(zoneName);
    // The date texts carry no offset, so the zone has to be in force before the guide is loaded.
    // The stores below are created and destroyed within this object's lifetime.
    TimeZone zone(zoneName.c_str());
    for (const auto& [layout, layoutName] : kLayouts) {
      SCOPED_TRACE(layoutName);
      // A new store for each layout, so that the entries checked come from this layout's guide
      // alone.
      auto store = ScriptedStore::Create("");
      store->reply("xbmc.pvr/epg", Guide(cases, layout));
      // The widest window time_t allows, so that no programme is left out for its date. The checks
      // below need the loaded entries, hence the assertion.
      ASSERT_TRUE(
          store->LoadEPG(std::numeric_limits<time_t>::min(), std::numeric_limits<time_t>::max()));
      // Points into the store's own entries, so the store must neither reload nor go away while
      // the map is in use.
      std::map<std::string, const PVRIptvEpgEntry*> byTitle;
      // Every channel is searched, since one layout spreads the cases over many. The season
      // programmes land in the map too, but their titles match no case.
      for (const PVRIptvEpgChannel& channel : store->m_vecEpgChannels) {
        for (const PVRIptvEpgEntry& entry : channel.entries)
          byTitle[channel.Text(entry.iProgTitle)] = &entry;
      }
      for (const Case* c : cases) {
        SCOPED_TRACE(c->name);
        // Stops before the lookups below: operator[] would insert a null pointer for a missing
        // title, and the next line would dereference it.
        ASSERT_EQ(1u, byTitle.count(c->name));
        EXPECT_EQ(Utc(c->startUtc), byTitle[c->name]->iStartTime);
        EXPECT_EQ(Utc(c->stopUtc), byTitle[c->name]->iEndTime);
      }
    }
  }
}

// The record list reads its starts as the guide does; a timer still ends its duration after its
// start.
TEST(ClockChangeTest, RecordStartsInTheRepeatedHourAreTheirFirstOccurrence) {
  BoundHost bound;
  struct RecordCase {
    const char* zone;
    const char* start;
    // The first of two occurrences: Lord Howe's 01:45 on 05.04 is 14:45Z the day before at +11,
    // whereas the second, at +1030, would be 15:15Z. The last case lies in a skipped hour instead
    // and gives the instant of the change.
    const char* startUtc;
  } cases[] = {
      {"Europe/Berlin", "251020260230", "2026-10-25 00:30"},
      {"America/New_York", "011120260130", "2026-11-01 05:30"},
      {"Australia/Lord_Howe", "050420260145", "2026-04-04 14:45"},
      {"America/Santiago", "040420262330", "2026-04-05 02:30"},
      {"Europe/Berlin", "290320260230", "2026-03-29 01:00"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.start);
    TimeZone zone(c.zone);
    // Of the two records in the document only this waiting one is expected as a timer; the
    // finished one is there just to bring in a date from another season.
    const std::string night = "<record id=\"night\" start=\"" + std::string(c.start) +
                              "\" duration=\"1800\" status=\"Wait\"/>";
    for (const char* season : {"150720261200", "150120261200"}) {
      SCOPED_TRACE(season);
      const std::string other =
          "<record id=\"other\" start=\"" + std::string(season) + "\" status=\"Finished\"/>";
      // Both orders are tried, so that the other season's date is read once before the night's
      // record and once after it.
      for (const std::string& document : {"<records>" + other + night + "</records>",
                                          "<records>" + night + other + "</records>"}) {
        auto store = ScriptedStore::Create("");
        store->reply("xbmc.pvr/records", document);
        ADDON_HANDLE_STRUCT handle{};
        // The host outlives every store here, so timers transferred in earlier rounds have to go
        // before exactly one can be expected.
        bound.host().clear();
        ASSERT_EQ(PVR_ERROR_NO_ERROR, store->GetTimers(&handle));
        ASSERT_EQ(1u, bound.host().timers().size());
        const PVR_TIMER timer = bound.host().timers()[0].record;
        EXPECT_EQ(Utc(c.startUtc), timer.startTime);
        // The duration counts elapsed seconds, not clock time. Berlin's first 02:30 is 00:30Z and
        // its timer ends at 01:00Z, just as the clock goes back; taking the end as 03:00 on the
        // clock would give 02:00Z, an hour late.
        EXPECT_EQ(Utc(c.startUtc) + 1800, timer.endTime);
      }
    }
  }
}

}  // namespace
