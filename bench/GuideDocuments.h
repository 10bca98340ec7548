#pragma once
// A deterministic programme guide for the benchmark: the server's playlist and guide documents for
// a number of channels and days, and the same kind of channels as a stand-in server data
// directory. A fixed seed and only the generator's raw output: every run builds the same texts,
// and the same bytes whenever the time zone is the same.

#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Unique id of the first playlist channel; the others follow it.
constexpr int kFirstChannelId = 1001;

// The documents of a server with `channels` channels, each with a guide channel of its own.
struct GuideDocuments {
  int channels = 0;
  std::string playlist;  // <result> with one category and every channel, epg_id naming its guide
  std::string guide;     // <programms>, programme times as DDMMYYYYhhmm local time
  time_t first = 0;      // start of the earliest programme
  time_t last = 0;       // end of the latest programme
  // Start and stop of every programme of the guide, all channels together.
  std::vector<std::pair<time_t, time_t>> programmeTimes;

  // The programmes that overlap [start, end], ends included: those a guide load for that window
  // keeps and a request for it delivers.
  long long Overlapping(time_t start, time_t end) const;
};

// Local midnight of the given date, summer time decided by mktime.
time_t LocalMidnight(int year, int month, int day);

// `channels` guide channels with `days` days of back-to-back programmes of 20 to 90 minutes from
// `firstDay` on: each with a title (some with an entity), a category, a description of 4 to 15
// words (a third with entities) and an icon.
GuideDocuments MakeGuideDocuments(int channels, int days, time_t firstDay);

// Writes lineup.xml, schedule.xml (one day of programmes of the same kind per channel) and
// sample-records.xml (finished recordings and timers on the first channels) for `channels`
// channels into `directory`, which must exist; `withoutGuide` TV channels more follow them in the
// line-up with guide ids that no generated guide names ("none0001", ...). Throws
// std::runtime_error naming the file that could not be written.
void WriteServerData(const std::filesystem::path& directory, int channels, int withoutGuide = 0);

}  // namespace bench
