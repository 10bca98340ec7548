#pragma once
// The add-on's line-up as pvrhost asks for it: the channels and groups the add-on hands over, and
// the ways the command line and the other pictures name a channel in it.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "HostedAddon.h"

namespace pvrhost {

struct LineUp {
  std::vector<PVR_CHANNEL> channels;
  std::vector<ChannelGroup> groups;
  // Positions in `channels` by unique id, so that a lookup costs the same for any line-up size.
  // loadLineUp fills it; whoever fills `channels` another way calls indexChannels().
  std::unordered_map<unsigned int, size_t> positionOfUid;

  void indexChannels();
};

// Answers `entry` of the add-on's function table; throws CommandError naming it when it is null.
template <typename Entry>
Entry requireEntry(Entry entry, const char* name) {
  if (entry == nullptr) {
    throw CommandError(std::string("the add-on's function table has no ") + name);
  }
  return entry;
}

// Answers the add-on's capabilities; throws CommandError when the entry fails.
PVR_ADDON_CAPABILITIES capabilitiesOf(HostedAddon& addon);

// TV channels and groups, and radio ones too when the add-on says it has radio; throws
// CommandError when a request fails. With `needsChannels` it also throws when the line-up is
// empty because the add-on's playlist request failed; a caller that only names channels in
// passing (the timers) does without.
LineUp loadLineUp(HostedAddon& addon, bool needsChannels = true);

// Answers the channel with unique id `uid` (the first one, should ids repeat), or null. The
// pointer lives as long as `lineUp`.
const PVR_CHANNEL* channelByUid(const LineUp& lineUp, unsigned int uid);

// The channels a group name chooses: the group's name as the line-up writes it (empty: every
// channel) and its channels in line-up order.
struct GroupChannels {
  std::string group;
  std::vector<PVR_CHANNEL> channels;
};

// The channels of the groups called `group` in any letter case (two groups may share a name), or
// every channel for an empty name. Throws CommandError naming the groups there are when no group
// has that name.
GroupChannels channelsOfGroup(const LineUp& lineUp, const std::string& group);

// CHANNEL as the command line writes it: a channel number, id:N for a unique id, or the
// channel's name (any other text).
struct ChannelName {
  enum class Kind { Number, Uid, Name };
  Kind kind = Kind::Number;
  unsigned int value = 0;  // the number or the unique id
  std::string name;        // the name
};
// Nothing for an empty text, for id: without a number and for digits past an unsigned int.
std::optional<ChannelName> parseChannelName(const std::string& text);

// The channel that CHANNEL names. A name is the channel's name in any letter case, or a part of
// exactly one channel's name. Throws CommandError when `name` is no CHANNEL, or names no channel
// of the line-up or several.
const PVR_CHANNEL& findChannel(const LineUp& lineUp, const std::string& name);

// "1 News One"
std::string channelLabel(const PVR_CHANNEL& channel);

}  // namespace pvrhost
