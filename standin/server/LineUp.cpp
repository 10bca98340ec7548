/*
 * Reads a data directory's two XML files into one checked line-up, and writes the playlist and
 * guide documents from it. Reading has a fixed order: categories come first because channels are
 * resolved against them, and schedules come last because they are attached to channels already
 * read. The first problem ends the read with an exception, so a caller never gets half a line-up.
 * The writers leave the line-up unchanged; the guide is worked out on each call by repeating every
 * channel's daily schedule over the days around `now`.
 */
#include "LineUp.h"

#include "GuideShift.h"

#include <algorithm>
#include <climits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "standin/common/LocalTime.h"
#include "standin/common/StandInError.h"
#include "standin/common/XmlEscape.h"
#include "standin/common/XmlFile.h"

namespace standin {

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The guide covers yesterday to three days ahead; programmes from the day before yesterday and
// the day after the window are made too, so that the programmes running across the window's
// edges are complete.
const int kFirstGuideDay = -1;
const int kLastGuideDay = 3;

// Keeps the categories in document order, which matters later: groupsOfCategories numbers the
// groups by it.
void readCategories(const XmlFile& file, const XmlNode& lineUpNode, LineUp& lineUp) {
  const XmlNode* categories = lineUpNode.first_node("categories");
  if (categories == nullptr) {
    file.fail(lineUpNode, "<lineup> needs a <categories> element");
  }
  std::unordered_set<int> ids;
  for (const XmlNode* node = categories->first_node("category"); node != nullptr;
       node = node->next_sibling("category")) {
    int id = static_cast<int>(file.numberAttribute(*node, "id", 1, INT_MAX));
    // insert answers false in `second` when the id is already in the set.
    if (!ids.insert(id).second) {
      file.fail(*node, "category id " + std::to_string(id) + " appears twice");
    }
    lineUp.categories.push_back({id, file.requiredAttribute(*node, "name")});
  }
}

// For each category id, the position the add-on gives its group: it makes one group per category
// name, in the order the names first appear, so a category that repeats an earlier name joins
// that group and takes no position of its own.
std::unordered_map<int, int> groupsOfCategories(const LineUp& lineUp) {
  std::unordered_map<std::string, int> groupOfName;
  std::unordered_map<int, int> groupOfCategory;
  for (const Category& category : lineUp.categories) {
    // Taken before emplace, so the first name gets 1. Names News, Sport, News give 1, 2, 1: for
    // the third, `next` is 3, but emplace keeps the existing entry and answers its 1. The map has
    // not grown, so a new fourth name still gets 3.
    const int next = static_cast<int>(groupOfName.size()) + 1;
    groupOfCategory[category.id] = groupOfName.emplace(category.name, next).first->second;
  }
  return groupOfCategory;
}

// Needs lineUp.categories filled already, or every channel would be refused as naming an unknown
// category.
void readChannels(const XmlFile& file, const XmlNode& lineUpNode, LineUp& lineUp) {
  const XmlNode* channels = lineUpNode.first_node("channels");
  if (channels == nullptr) {
    file.fail(lineUpNode, "<lineup> needs a <channels> element");
  }
  const std::unordered_map<int, int> groupOfCategory = groupsOfCategories(lineUp);
  std::unordered_set<int> ids;
  for (const XmlNode* node = channels->first_node("channel"); node != nullptr;
       node = node->next_sibling("channel")) {
    Channel channel;
    channel.id = static_cast<int>(file.numberAttribute(*node, "id", 1, INT_MAX));
    if (!ids.insert(channel.id).second) {
      file.fail(*node, "channel id " + std::to_string(channel.id) + " appears twice");
    }
    // May stay empty: playlistDocument then leaves the attribute out, and writeChannelGuide uses
    // the channel's number instead.
    channel.epgId = XmlFile::attribute(*node, "epg_id").value_or("");
    channel.name = file.requiredAttribute(*node, "name");
    channel.logo = XmlFile::attribute(*node, "logo").value_or("");
    int categoryId = static_cast<int>(file.numberAttribute(*node, "category", 1, INT_MAX));
    const auto group = groupOfCategory.find(categoryId);
    // Groups count from 1, which leaves 0 free to mean that the category was not found.
    channel.group = group == groupOfCategory.end() ? 0 : group->second;
    if (channel.group == 0) {
      file.fail(*node, "channel " + std::to_string(channel.id) + " names unknown category " +
                           std::to_string(categoryId));
    }
    lineUp.channels.push_back(std::move(channel));
  }
}

// Answers a list that is never empty and whose times strictly rise. readSchedules and
// writeChannelGuide both build on that.
std::vector<ScheduleSlot> readSlots(const XmlFile& file, const XmlNode& channelNode) {
  std::vector<ScheduleSlot> slots;
  for (const XmlNode* node = channelNode.first_node("program"); node != nullptr;
       node = node->next_sibling("program")) {
    std::string at = file.requiredAttribute(*node, "at");
    std::optional<int> minuteOfDay = parseClockTime(at);
    if (!minuteOfDay) {
      file.fail(*node, "at \"" + at + "\" is not a clock time HH:MM");
    }
    // An equal time is refused too: a slot ends where the next begins, so two slots at 06:00 would
    // make a programme of no length.
    if (!slots.empty() && *minuteOfDay <= slots.back().minuteOfDay) {
      file.fail(*node, "program at " + at + " does not come after the one before it");
    }
    ScheduleSlot slot;
    slot.minuteOfDay = *minuteOfDay;
    slot.title = file.requiredAttribute(*node, "title");
    slot.category = XmlFile::attribute(*node, "category").value_or("");
    slot.iconUrl = XmlFile::attribute(*node, "icon").value_or("");
    if (const XmlNode* description = node->first_node("description")) {
      // Copies the text by its stated length, so the slot does not depend on the XML document
      // staying loaded. Without a <description> the text stays empty.
      slot.description.assign(description->value(), description->value_size());
    }
    slots.push_back(std::move(slot));
  }
  if (slots.empty()) {
    file.fail(channelNode, "the schedule of a channel needs at least one <program>");
  }
  return slots;
}

void readSchedules(const std::filesystem::path& dataDirectory, LineUp& lineUp) {
  XmlFile file(dataDirectory / "schedule.xml");
  const XmlNode& scheduleNode = file.root("schedule");
  std::unordered_map<int, Channel*> channelOfId;
  for (Channel& channel : lineUp.channels) {
    // The pointers hold only while lineUp.channels neither grows nor moves; this function changes
    // the channels in place and adds none.
    channelOfId.emplace(channel.id, &channel);
  }
  for (const XmlNode* node = scheduleNode.first_node("channel"); node != nullptr;
       node = node->next_sibling("channel")) {
    int id = static_cast<int>(file.numberAttribute(*node, "id", 1, INT_MAX));
    const auto found = channelOfId.find(id);
    if (found == channelOfId.end()) {
      file.fail(*node, "schedule for unknown channel " + std::to_string(id));
    }
    Channel* channel = found->second;
    // A filled schedule marks a channel as already served, which works because readSlots never
    // answers an empty one.
    if (!channel->schedule.empty()) {
      file.fail(*node, "a second schedule for channel " + std::to_string(id));
    }
    channel->schedule = readSlots(file, *node);
  }
  // The loop above sees only channels the schedule file names, so those it leaves out are found
  // here. No XML node belongs to such a gap, hence the exception built by hand with the file's
  // path.
  for (const Channel& channel : lineUp.channels) {
    if (channel.schedule.empty()) {
      throw StandInError(file.path().string() + ": no schedule for channel " +
                         std::to_string(channel.id) + " (" + channel.name + ")");
    }
  }
}

// Holds no stop time: that is the start of the next entry. `slot` points into the channel's
// schedule, which must outlive it.
struct Programme {
  std::time_t start;
  const ScheduleSlot* slot;
};

void writeChannelGuide(const Channel& channel, std::time_t now, int shiftHours,
                       std::string& document) {
  const std::time_t windowStart = localTimeOnDay(now, kFirstGuideDay, 0);
  // The window's end is exclusive. With `now` on 15 June it runs from 14 June 00:00 to 19 June
  // 00:00, while the loop below makes programmes for 13 to 19 June.
  const std::time_t windowEnd = localTimeOnDay(now, kLastGuideDay + 1, 0);
  std::vector<Programme> programmes;
  for (int day = kFirstGuideDay - 1; day <= kLastGuideDay + 1; ++day) {
    for (const ScheduleSlot& slot : channel.schedule) {
      std::time_t start = localTimeOnDay(now, day, slot.minuteOfDay);
      // When the clocks go back or forward, two slots can land on one time; the later one wins
      // and the guide stays free of zero-length programmes.
      while (!programmes.empty() && programmes.back().start >= start) {
        // If mktime moves a skipped 02:30 to 03:30, a slot at 03:00 removes it here. Starts
        // therefore strictly rise after every push.
        programmes.pop_back();
      }
      programmes.push_back({start, &slot});
    }
  }
  // A guide channel always has an id of its own: an empty one would match every playlist channel
  // without an epg_id in the add-on.
  const std::string guideId = channel.epgId.empty() ? std::to_string(channel.id) : channel.epgId;
  document +=
      "  <channel id=\"" + escapeXml(guideId) + "\" name=\"" + escapeXml(channel.name) + "\">\n";
  // The last entry only lends its start as a stop. Writing `i + 1 <` also avoids the wrap-around
  // that `size() - 1` would have on an empty list.
  for (size_t i = 0; i + 1 < programmes.size(); ++i) {
    const std::time_t start = programmes[i].start;
    const std::time_t stop = programmes[i + 1].start;
    // Tested on the real times, so the shift never changes which programmes are listed. One that
    // stops exactly at the window's start is left out.
    if (stop <= windowStart || start >= windowEnd) {
      continue;
    }
    const ScheduleSlot& slot = *programmes[i].slot;
    // Both ends move by the same amount, so the length is kept: with a shift of 2, 12:00 to 13:30
    // is written as 14:00 to 15:30 on a day without a clock change.
    document += "    <program start=\"" + guideDateTime(publishedGuideTime(start, shiftHours)) +
                "\" stop=\"" + guideDateTime(publishedGuideTime(stop, shiftHours)) + "\" title=\"" +
                escapeXml(slot.title) + "\" category=\"" + escapeXml(slot.category) + "\">";
    document += "<description>" + escapeXml(slot.description) + "</description>";
    if (!slot.iconUrl.empty()) {
      document += "<icon src=\"" + escapeXml(slot.iconUrl) + "\"/>";
    }
    document += "</program>\n";
  }
  document += "  </channel>\n";
}

}  // namespace

// The pointer leads into `channels` and is good only until that vector changes or the line-up goes
// away.
const Channel* LineUp::findChannel(int id) const {
  for (const Channel& channel : channels) {
    if (channel.id == id) {
      return &channel;
    }
  }
  return nullptr;
}

LineUp readLineUp(const std::filesystem::path& dataDirectory) {
  LineUp lineUp;
  XmlFile file(dataDirectory / "lineup.xml");
  const XmlNode& lineUpNode = file.root("lineup");
  readCategories(file, lineUpNode, lineUp);
  readChannels(file, lineUpNode, lineUp);
  readSchedules(dataDirectory, lineUp);
  return lineUp;
}

std::string playlistDocument(const LineUp& lineUp) {
  std::string document = kXmlDeclaration;
  document += "<result>\n  <state><success>1</success></state>\n  <error></error>\n";
  document += "  <categories>\n";
  for (const Category& category : lineUp.categories) {
    document += "    <category id=\"" + std::to_string(category.id) + "\" name=\"" +
                escapeXml(category.name) + "\"/>\n";
  }
  document += "  </categories>\n  <channels>\n";
  for (const Channel& channel : lineUp.channels) {
    document += "    <channel id=\"" + std::to_string(channel.id) + "\"";
    if (!channel.epgId.empty()) {
      document += " epg_id=\"" + escapeXml(channel.epgId) + "\"";
    }
    // `group` is the position, not the category's id: a channel in the second of two differently
    // named categories with ids 10 and 20 gets group 2.
    document += " name=\"" + escapeXml(channel.name) + "\" logo=\"" + escapeXml(channel.logo) +
                "\" group=\"" + std::to_string(channel.group) + "\"/>\n";
  }
  document += "  </channels>\n</result>\n";
  return document;
}

std::string playlistFailureDocument(const std::string& error) {
  // The std::string is needed because two plain character pointers cannot be joined with +.
  return std::string(kXmlDeclaration) +
         "<result>\n  <state><success>0</success></state>\n  <error>" + escapeXml(error) +
         "</error>\n</result>\n";
}

// All channels share the one `now`, so their windows are the same even if midnight passes during
// the writing.
std::string guideDocument(const LineUp& lineUp, std::time_t now, int shiftHours) {
  std::string document = kXmlDeclaration;
  document += "<programms>\n";
  for (const Channel& channel : lineUp.channels) {
    writeChannelGuide(channel, now, shiftHours, document);
  }
  document += "</programms>\n";
  return document;
}

}  // namespace standin
