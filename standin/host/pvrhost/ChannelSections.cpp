/*
 * Turns a loaded line-up into the "channels" section, once as a text table and once as JSON, and
 * supplies the number and name cells for other channel tables. Both renderings walk the groups in
 * line-up order, look up each member by its unique id, and then append what ungroupedChannels
 * returns, so text and JSON agree on which channels have no group. A member whose channel is
 * absent from the line-up still gets an entry in both. The line-up is only read here.
 */
#include "ChannelSections.h"

#include <unordered_set>

#include "RecordJson.h"

namespace pvrhost {

namespace {

std::vector<std::string> channelRow(const PVR_CHANNEL& channel) {
  return {std::to_string(channel.iChannelNumber), fieldText(channel.strChannelName),
          fieldText(channel.strStreamURL)};
}

// The channels of the line-up that are in no group, in line-up order.
std::vector<PVR_CHANNEL> ungroupedChannels(const LineUp& lineUp) {
  // Gathering the ids first leaves one hash lookup per channel. A channel in several groups goes
  // in once, and a member id that matches no channel has no effect on the result.
  std::unordered_set<unsigned int> grouped;
  for (const ChannelGroup& group : lineUp.groups) {
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      grouped.insert(member.iChannelUniqueId);
    }
  }
  std::vector<PVR_CHANNEL> ungrouped;
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    if (grouped.count(channel.iUniqueId) == 0) {
      ungrouped.push_back(channel);
    }
  }
  return ungrouped;
}

// The row of a group's member; a member the line-up lacks is named by its id.
std::vector<std::string> memberRow(const LineUp& lineUp, const PVR_CHANNEL_GROUP_MEMBER& member) {
  const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
  if (channel != nullptr) {
    return channelRow(*channel);
  }
  // Only two cells: with no channel there is no stream URL, and the number is the one the group
  // itself gives this member.
  return {std::to_string(member.iChannelNumber),
          "(channel id " + std::to_string(member.iChannelUniqueId) + " is not in the line-up)"};
}

void addGroup(TextTable& table, const LineUp& lineUp, const ChannelGroup& group) {
  table.addLine(fieldText(group.group.strGroupName) + (group.group.bIsRadio ? " (radio)" : ""));
  for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
    table.add(memberRow(lineUp, member));
  }
  if (group.members.empty()) {
    table.addLine("  (no channels)");
  }
}

std::string lineUpText(const LineUp& lineUp) {
  TextTable table({numberColumn, nameColumn, textColumn});
  // The headings depend on the channels alone. A line-up with groups but no channels still prints
  // each group, then "No channels." below the table.
  if (!lineUp.channels.empty()) {
    table.add({numberHeading, channelHeading, "Stream URL"});
  }
  for (const ChannelGroup& group : lineUp.groups) {
    addGroup(table, lineUp, group);
  }
  const std::vector<PVR_CHANNEL> ungrouped = ungroupedChannels(lineUp);
  if (!ungrouped.empty()) {
    table.addLine("Without group");
  }
  for (const PVR_CHANNEL& channel : ungrouped) {
    table.add(channelRow(channel));
  }
  return table.render(tableWidth()) + (lineUp.channels.empty() ? "No channels.\n" : "");
}

Json lineUpJson(const LineUp& lineUp) {
  Json groups = Json::array();
  for (const ChannelGroup& group : lineUp.groups) {
    Json members = Json::array();
    for (const PVR_CHANNEL_GROUP_MEMBER& member : group.members) {
      // The number comes from the membership, not from the channel, so it is present even when the
      // lookup fails and "channel" holds a default Json().
      const PVR_CHANNEL* channel = channelByUid(lineUp, member.iChannelUniqueId);
      members.push(Json::object()
                       .set("channelUid", member.iChannelUniqueId)
                       .set("channelNumber", member.iChannelNumber)
                       .set("channel", channel != nullptr ? channelJson(*channel) : Json()));
    }
    groups.push(Json::object()
                    .set("name", fieldText(group.group.strGroupName))
                    .set("radio", group.group.bIsRadio)
                    .set("members", members));
  }
  Json ungrouped = Json::array();
  for (const PVR_CHANNEL& channel : ungroupedChannels(lineUp)) {
    ungrouped.push(channelJson(channel));
  }
  // This list repeats the channels already shown under "groups" and "ungrouped", one entry per
  // channel in line-up order.
  Json channels = Json::array();
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    channels.push(channelJson(channel));
  }
  return Json::object().set("groups", groups).set("ungrouped", ungrouped).set("channels", channels);
}

}  // namespace

// The number and name cells of the channel with unique id `uid`; a channel the line-up lacks is
// named by its id.
std::vector<std::string> channelCells(const LineUp& lineUp, int uid) {
  // Channel ids are unsigned in the line-up, so the signed `uid` is converted for the comparison.
  // The fallback text prints it as passed: -1 is looked up as 4294967295 but shown as -1.
  const PVR_CHANNEL* channel = channelByUid(lineUp, static_cast<unsigned int>(uid));
  if (channel == nullptr) {
    return {"", "channel id " + std::to_string(uid)};
  }
  return {std::to_string(channel->iChannelNumber), fieldText(channel->strChannelName)};
}

Section lineUpSection(const LineUp& lineUp) {
  return {"channels", "Channels by group", lineUpText(lineUp), lineUpJson(lineUp)};
}

}  // namespace pvrhost
