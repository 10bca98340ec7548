// The playlist and the guide as the add-on reads them.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "TestSupport.h"
#include "standin/common/LocalTime.h"

namespace standin::test {
namespace {

// A small line-up whose category ids are not their positions, with one channel whose schedule
// names every hour of the day, so that the guide's clock can be read off the titles.
void writeHourlyData(const std::filesystem::path& directory) {
  // Category 7 comes first and category 3 second, so the Hour Channel belongs to position 2 and
  // the Film Channel to position 1. Only the Film Channel has an epg_id; the playlist test reads
  // the fallback id off the other one.
  writeFile(directory / "lineup.xml",
            "<lineup><categories>"
            "<category id=\"7\" name=\"Films\"/><category id=\"3\" name=\"Clocks\"/>"
            "</categories><channels>"
            "<channel id=\"5\" name=\"Hour Channel\" logo=\"hour.png\" category=\"3\"/>"
            "<channel id=\"9\" epg_id=\"films.qv\" name=\"Film Channel\" category=\"7\"/>"
            "</channels></lineup>");
  std::string schedule = "<schedule><channel id=\"5\">";
  for (int hour = 0; hour < 24; ++hour) {
    char slot[96];
    // The longest element, such as the one for 23:00, takes 37 characters and a terminator, well
    // within the 96 bytes of the slot.
    std::snprintf(slot, sizeof slot, "<program at=\"%02d:00\" title=\"Hour %02d\"/>", hour, hour);
    schedule += slot;
  }
  // With one programme a day, the film runs from 20:15 until 20:15 on the next day, which the
  // clock-time test checks.
  schedule += "</channel><channel id=\"9\"><program at=\"20:15\" title=\"Film\"/></channel>";
  writeFile(directory / "schedule.xml", schedule + "</schedule>");
  writeFile(directory / "sample-records.xml", "<sample-records/>");
}

// Joins the two documents on the playlist's epg_id, then walks each channel's programmes in order
// to show that they form one unbroken chain over the whole span.
TEST(Guide, EverySampleChannelHasAWholeGuideFromYesterdayToThreeDaysAhead) {
  SampleServer sample;
  const std::vector<Attributes> lineUp =
      elementsOf(sample.fetch("/xbmc.pvr/playlist"), "result/channels", "channel");
  const std::vector<GuideChannel> guide = readGuide(sample.fetch("/xbmc.pvr/epg"));
  const std::time_t now = std::time(nullptr);
  ASSERT_EQ(12u, lineUp.size());
  for (const Attributes& channel : lineUp) {
    SCOPED_TRACE(channel.at("name"));
    auto guideChannel = std::find_if(guide.begin(), guide.end(), [&](const GuideChannel& g) {
      return g.id == channel.at("epg_id");
    });
    // Has to end the test here, because the lines below dereference the iterator.
    ASSERT_NE(guide.end(), guideChannel);
    EXPECT_EQ(channel.at("name"), guideChannel->name);
    const std::vector<GuideProgramme>& programmes = guideChannel->programmes;
    // Guards front() and back(), which are undefined on an empty vector.
    ASSERT_FALSE(programmes.empty());
    // The bounds are inequalities because a programme may run across midnight: the first may begin
    // before yesterday does, and the last may end after the third day ahead is over, which is the
    // midnight that opens day 4.
    EXPECT_LE(programmes.front().start, localClockTime(-1, 0, 0));
    EXPECT_GE(programmes.back().stop, localClockTime(4, 0, 0));
    int coveringNow = 0;
    for (size_t i = 0; i < programmes.size(); ++i) {
      EXPECT_LT(programmes[i].start, programmes[i].stop) << programmes[i].title;
      // Each stop must equal the next start, so neither a gap nor an overlap passes. The last
      // programme has no successor to compare with.
      if (i + 1 < programmes.size()) {
        EXPECT_EQ(programmes[i].stop, programmes[i + 1].start) << programmes[i].title;
      }
      // Adds 1 when the programme is on now. The stop is excluded, so at exactly 11:00 a programme
      // from 10:00 to 11:00 no longer counts and the one starting at 11:00 does, which keeps the
      // total at 1.
      coveringNow += programmes[i].start <= now && now < programmes[i].stop;
    }
    EXPECT_EQ(1, coveringNow);
  }
}

TEST(Guide, ProgrammesStartAtTheScheduledLocalClockTimes) {
  ScratchDirectory directory;
  writeHourlyData(directory.path());
  StandInServer server(directory.path());
  server.start();
  const std::vector<GuideChannel> guide = readGuide(fetchBody(server.port(), "/xbmc.pvr/epg"));
  // The checks below index the guide in line-up order: 0 is the Hour Channel, 1 the Film Channel.
  ASSERT_EQ(2u, guide.size());
  // One reading of the clock serves both the expected title and the search for the running
  // programme, so an hour that turns during the test cannot make the two disagree.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char currentHour[16];
  std::snprintf(currentHour, sizeof currentHour, "Hour %02d", local.tm_hour);
  // Without this flag, an empty programme list or a gap at the present hour would pass the loop
  // unchecked.
  bool sawNow = false;
  for (const GuideProgramme& programme : guide[0].programmes) {
    std::tm start{};
    localtime_r(&programme.start, &start);
    char expected[16];
    std::snprintf(expected, sizeof expected, "Hour %02d", start.tm_hour);
    EXPECT_EQ(expected, programme.title);
    EXPECT_EQ(0, start.tm_min);
    if (programme.start <= now && now < programme.stop) {
      EXPECT_EQ(currentHour, programme.title);
      sawNow = true;
    }
  }
  EXPECT_TRUE(sawNow);
  // A one-programme day runs from one evening to the same clock time the next, across a day of
  // 23 or 25 hours where the clocks change.
  for (const GuideProgramme& programme : guide[1].programmes) {
    std::tm evening{};
    localtime_r(&programme.start, &evening);
    // The start's own clock time is carried to the next day as minutes after midnight: 20:15 gives
    // 20 * 60 + 15 = 1215. Adding 24 hours in seconds instead would miss the stop on a day when
    // the clocks change.
    EXPECT_EQ(localTimeOnDay(programme.start, 1, evening.tm_hour * 60 + evening.tm_min),
              programme.stop);
  }
}

TEST(Guide, AGuideShiftWritesEveryTimeThatManyHoursOffWhileTheRecorderKeepsTheClock) {
  ScratchDirectory directory;
  writeHourlyData(directory.path());
  StandInServer server(directory.path());
  server.start();
  const std::vector<GuideChannel> inStep = readGuide(fetchBody(server.port(), "/xbmc.pvr/epg"));
  // The shift is changed on the running server, and the next fetch already shows it.
  server.setGuideShift(-3);
  const std::vector<GuideChannel> shifted = readGuide(fetchBody(server.port(), "/xbmc.pvr/epg"));
  // The expected time takes the same way through text as a served one: three hours are taken off,
  // the result is written as a guide time and read back. A start of 20:15 is thus expected as
  // 17:15.
  const auto shiftedAsRead = [](std::time_t time) {
    return readGuideTime(guideDateTime(time - 3 * 3600));
  };
  ASSERT_EQ(inStep.size(), shifted.size());
  for (size_t channel = 0; channel < inStep.size(); ++channel) {
    const std::vector<GuideProgramme>& programmes = inStep[channel].programmes;
    // The loop uses one index for both lists, so a difference in length must stop the test first.
    ASSERT_EQ(programmes.size(), shifted[channel].programmes.size());
    for (size_t i = 0; i < programmes.size(); ++i) {
      SCOPED_TRACE(programmes[i].title);
      EXPECT_EQ(shifted[channel].programmes[i].title, programmes[i].title);
      // The guide's texts are local clock times, and a reader takes a repeated hour's first
      // pass: a time shifted into the second pass reads an hour early, as any such guide does.
      EXPECT_EQ(shifted[channel].programmes[i].start, shiftedAsRead(programmes[i].start));
      EXPECT_EQ(shifted[channel].programmes[i].stop, shiftedAsRead(programmes[i].stop));
    }
  }
  // Back in step, the guide is as it was.
  server.setGuideShift(0);
  EXPECT_EQ(readGuide(fetchBody(server.port(), "/xbmc.pvr/epg"))[0].programmes.front().start,
            inStep[0].programmes.front().start);
}

TEST(Playlist, GroupIsThePositionOfTheCategoryNotItsId) {
  ScratchDirectory directory;
  writeHourlyData(directory.path());
  StandInServer server(directory.path());
  server.start();
  const std::vector<Attributes> channels =
      elementsOf(fetchBody(server.port(), "/xbmc.pvr/playlist"), "result/channels", "channel");
  ASSERT_EQ(2u, channels.size());
  // Positions count from 1: category 3 is the second in the line-up and category 7 the first.
  EXPECT_EQ("2", channels[0].at("group"));
  EXPECT_EQ("1", channels[1].at("group"));
  // Without an epg_id the guide channel still gets an id of its own, the channel's id.
  EXPECT_EQ(0u, channels[0].count("epg_id"));
  EXPECT_EQ("5", readGuide(fetchBody(server.port(), "/xbmc.pvr/epg"))[0].id);
}

// Distinct names are numbered in the order they first appear, and a repeated name takes up no
// number. Channel F's category is sixth in the list, yet its group is 4, because the second News
// and the second Sport add none.
TEST(Playlist, CategoriesOfOneNameShareTheGroupOfTheFirst) {
  ScratchDirectory directory;
  writeFile(directory.path() / "lineup.xml",
            "<lineup><categories>"
            "<category id=\"1\" name=\"News\"/><category id=\"2\" name=\"News\"/>"
            "<category id=\"3\" name=\"Sport\"/><category id=\"4\" name=\"news\"/>"
            "<category id=\"5\" name=\"Sport\"/><category id=\"6\" name=\"Kids\"/>"
            "</categories><channels>"
            "<channel id=\"11\" name=\"A\" category=\"1\"/>"
            "<channel id=\"12\" name=\"B\" category=\"2\"/>"
            "<channel id=\"13\" name=\"C\" category=\"3\"/>"
            "<channel id=\"14\" name=\"D\" category=\"4\"/>"
            "<channel id=\"15\" name=\"E\" category=\"5\"/>"
            "<channel id=\"16\" name=\"F\" category=\"6\"/>"
            "</channels></lineup>");
  std::string schedule = "<schedule>";
  for (int id = 11; id <= 16; ++id) {
    schedule += "<channel id=\"" + std::to_string(id) +
                "\"><program at=\"06:00\" title=\"Day\"/></channel>";
  }
  writeFile(directory.path() / "schedule.xml", schedule + "</schedule>");
  writeFile(directory.path() / "sample-records.xml", "<sample-records/>");
  StandInServer server(directory.path());
  server.start();

  // The add-on's groups: News, Sport, news (names match case by case), Kids.
  std::map<std::string, std::string> groups;
  for (const Attributes& channel :
       elementsOf(fetchBody(server.port(), "/xbmc.pvr/playlist"), "result/channels", "channel")) {
    // Keyed by channel name, the result does not depend on the playlist's order, and one
    // comparison shows the whole table when it fails.
    groups[channel.at("name")] = channel.at("group");
  }
  const std::map<std::string, std::string> expected = {{"A", "1"}, {"B", "1"}, {"C", "2"},
                                                       {"D", "3"}, {"E", "2"}, {"F", "4"}};
  EXPECT_EQ(expected, groups);
}

}  // namespace
}  // namespace standin::test
