#pragma once
// The channel line-up of a data directory (lineup.xml) with each channel's daily programme
// schedule (schedule.xml), and the two documents made from them: the playlist and the guide.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace standin {

struct Category {
  int id;
  std::string name;
};

// One programme of a channel's day: it starts at `minuteOfDay` and runs until the next slot
// starts (the last slot of a day runs until the first slot of the next day).
struct ScheduleSlot {
  int minuteOfDay;
  std::string title;
  std::string category;
  std::string description;
  std::string iconUrl;
};

struct Channel {
  int id;
  std::string epgId;  // the id of the channel's guide channel; may be empty
  std::string name;
  std::string logo;  // file name below the streaming service's logo location
  int group;  // 1-based position of the channel's group: categories of one name form one group
  std::vector<ScheduleSlot> schedule;  // in time order, at least one slot
};

struct LineUp {
  std::vector<Category> categories;
  std::vector<Channel> channels;

  // The channel with `id`, or null.
  const Channel* findChannel(int id) const;
};

// Reads DIR/lineup.xml and DIR/schedule.xml. Throws StandInError naming the file and line of the
// first problem: malformed XML, a missing or doubled id, a channel of an unknown category, a
// schedule for an unknown channel or a channel without a schedule, slots out of order.
LineUp readLineUp(const std::filesystem::path& dataDirectory);

// The playlist document: the categories in order, then every channel with its group position.
std::string playlistDocument(const LineUp& lineUp);
// The playlist of a server that cannot give its line-up: success 0 and the error text.
std::string playlistFailureDocument(const std::string& error);

// The guide document: for every channel, the programmes that overlap the days from yesterday to
// three days after today (local time of `now`), in time order and without gaps. Its times are
// written `shiftHours` hours later than the programmes run (GuideShift.h).
std::string guideDocument(const LineUp& lineUp, std::time_t now, int shiftHours = 0);

}  // namespace standin
