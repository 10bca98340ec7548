#pragma once
// The add-on's line-up as pvrhost asks for it: the channels and groups the add-on hands over, and
// the ways the command line and the other pictures name a channel in it.

#include <string>
#include <vector>

#include "HostedAddon.h"

namespace pvrhost {

struct LineUp {
  std::vector<PVR_CHANNEL> channels;
  std::vector<ChannelGroup> groups;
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
// CommandError when a request fails.
LineUp loadLineUp(HostedAddon& addon);

// Answers the channel with unique id `uid`, or null. The pointer lives as long as `lineUp`.
const PVR_CHANNEL* channelByUid(const LineUp& lineUp, unsigned int uid);

// Reads a decimal number without sign; answers false on anything else.
bool parseUnsigned(const std::string& text, unsigned int& value);

// CHANNEL as the command line names it: a channel number, or id:N for a unique id. Throws
// CommandError when no channel is meant.
const PVR_CHANNEL& findChannel(const LineUp& lineUp, const std::string& name);

// "1 News One"
std::string channelLabel(const PVR_CHANNEL& channel);
// The label of the channel with unique id `uid`, or "channel id N" when the line-up has none.
std::string channelLabelOfUid(const LineUp& lineUp, int uid);

}  // namespace pvrhost
