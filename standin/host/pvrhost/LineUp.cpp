/*
 * Loads the add-on's channels and groups into one LineUp and resolves the channel and group names
 * a user types against it. loadLineUp asks for the capabilities first, since they decide which
 * requests follow, and indexes the channels last; channelByUid depends on that index. findChannel
 * reads its text through parseChannelName and then looks by number, unique id or name. Lookups of
 * a single channel answer pointers or references into the LineUp's own vector, so it must outlive
 * them, while channelsOfGroup answers copies.
 */
#include "LineUp.h"

#include <algorithm>
#include <climits>

#include "TerminalText.h"
#include "TextTable.h"
#include "standin/common/AsciiText.h"
#include "standin/common/WholeNumber.h"

namespace pvrhost {

PVR_ADDON_CAPABILITIES capabilitiesOf(HostedAddon& addon) {
  // Zeroed first, so a capability the entry leaves unset reads as not supported.
  PVR_ADDON_CAPABILITIES capabilities{};
  const int result =
      addon
          .call([&](const PVRClient& pvr) {
            return requireEntry(pvr.GetAddonCapabilities, "GetAddonCapabilities")(&capabilities);
          })
          .result;
  if (result != PVR_ERROR_NO_ERROR) {
    throw CommandError("GetAddonCapabilities answered " + pvrErrorText(result));
  }
  return capabilities;
}

// TV channels and groups, and radio ones too when the add-on says it has radio.
LineUp loadLineUp(HostedAddon& addon, bool needsChannels) {
  const PVR_ADDON_CAPABILITIES capabilities = capabilitiesOf(addon);
  LineUp lineUp;
  for (const bool radio : {false, true}) {
    if (radio && !capabilities.bSupportsRadio) {
      continue;
    }
    for (const PVR_CHANNEL& channel : addon.channels(radio)) {
      lineUp.channels.push_back(channel);
    }
    if (capabilities.bSupportsChannelGroups) {
      for (ChannelGroup& group : addon.channelGroups(radio)) {
        lineUp.groups.push_back(std::move(group));
      }
    }
  }
  // An empty line-up alone is no failure: this throws only when the caller needs channels, the
  // add-on did request its playlist and it is not ready.
  if (needsChannels && lineUp.channels.empty() && addon.playlistRequest().made && !addon.ready()) {
    throw CommandError(addon.serverProblem(), "",
                       "the line-up is empty because " + addon.serverProblemDetail());
  }
  // The index holds positions, so it is built once the vector is complete. TV channels come before
  // radio ones, so a TV channel wins a unique id they share.
  lineUp.indexChannels();
  return lineUp;
}

void LineUp::indexChannels() {
  // Cleared first because emplace never overwrites: a second call would otherwise keep old
  // positions.
  positionOfUid.clear();
  positionOfUid.reserve(channels.size());
  for (size_t i = 0; i < channels.size(); ++i) {
    positionOfUid.emplace(static_cast<unsigned int>(channels[i].iUniqueId),
                          i);  // keeps the first of repeated ids
  }
}

const PVR_CHANNEL* channelByUid(const LineUp& lineUp, unsigned int uid) {
  const auto found = lineUp.positionOfUid.find(uid);
  // The position is used unchecked, so `channels` must not change without being indexed again.
  return found != lineUp.positionOfUid.end() ? &lineUp.channels[found->second] : nullptr;
}

// A decimal number without sign that fits an unsigned int.
std::optional<unsigned int> unsignedNumber(const std::string& text) {
  const std::optional<long long> number = standin::parseWholeNumber(text);
  // Compared before the cast, while still a long long: 4294967295 passes, and 4294967296 gives
  // nothing where the cast would make it 0.
  if (!number || *number > UINT_MAX) {
    return std::nullopt;
  }
  return static_cast<unsigned int>(*number);
}

std::optional<ChannelName> parseChannelName(const std::string& text) {
  ChannelName name;
  const bool byUid = text.rfind("id:", 0) == 0;
  const std::string digits = byUid ? text.substr(3) : text;
  if (const std::optional<unsigned int> number = unsignedNumber(digits)) {
    name.value = *number;
    name.kind = byUid ? ChannelName::Kind::Uid : ChannelName::Kind::Number;
    return name;
  }
  // Digits that did not fit are refused instead of being searched as a name: 4294967296 gives
  // nothing, as does id:abc, while ID:5 counts as a name because the prefix is matched in lower
  // case. A channel whose name is all digits is therefore reached by its number or id:N.
  const bool allDigits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  if (text.empty() || byUid || allDigits) {
    return std::nullopt;
  }
  name.kind = ChannelName::Kind::Name;
  name.name = text;
  return name;
}

namespace {

// The channels whose names are `name` in any letter case, or else those whose names hold it.
std::vector<const PVR_CHANNEL*> channelsNamed(const LineUp& lineUp, const std::string& name) {
  std::vector<const PVR_CHANNEL*> same;
  std::vector<const PVR_CHANNEL*> holding;
  const std::string wanted = standin::lowerCase(name);
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    const std::string own = standin::lowerCase(fieldText(channel.strChannelName));
    if (own == wanted) {
      same.push_back(&channel);
    } else if (own.find(wanted) != std::string::npos) {
      holding.push_back(&channel);
    }
  }
  // A whole name beats a part: with channels News and News 24, "news" finds just the first.
  return same.empty() ? holding : same;
}

// The name of the line-up's group called `group` in any letter case, or else of the one group
// whose name holds it, as a channel is named, as the line-up writes it; empty for an empty name.
// Throws CommandError naming the groups there are when no group has that name, or those whose
// names hold it when several do.
std::string groupNamed(const LineUp& lineUp, const std::string& group) {
  if (group.empty()) {
    return "";
  }
  std::vector<std::string> names;
  std::vector<std::string> holding;
  const std::string wanted = standin::lowerCase(group);
  for (const ChannelGroup& candidate : lineUp.groups) {
    const std::string name = fieldText(candidate.group.strGroupName);
    // A whole match ends the search at once, even after several partial ones were gathered.
    if (standin::equalNoCase(name, group)) {
      return name;
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      continue;  // two groups of one name are one choice
    }
    names.push_back(name);
    if (standin::lowerCase(name).find(wanted) != std::string::npos) {
      holding.push_back(name);
    }
  }
  if (holding.size() == 1) {
    return holding.front();
  }
  if (holding.size() > 1) {
    throw CommandError(quotedTitle(group) + " is part of the names of the groups " +
                       listed(holding) + "; give more of one.");
  }
  throw CommandError("No channel group is called " + quotedTitle(group) + "; " +
                     (names.empty() ? std::string("the line-up has no groups.")
                                    : "the groups are " + listed(names) + "."));
}

}  // namespace

GroupChannels channelsOfGroup(const LineUp& lineUp, const std::string& group) {
  const std::string name = groupNamed(lineUp, group);
  // groupNamed answers an empty name for an empty request and throws when it finds no group, so
  // empty can stand for the whole line-up.
  if (name.empty()) {
    return {name, lineUp.channels};
  }
  std::vector<unsigned int> members;
  for (const ChannelGroup& candidate : lineUp.groups) {
    // Each group of that name adds its members, such as a TV and a radio group that share it.
    if (standin::equalNoCase(fieldText(candidate.group.strGroupName), name)) {
      for (const PVR_CHANNEL_GROUP_MEMBER& member : candidate.members) {
        members.push_back(member.iChannelUniqueId);
      }
    }
  }
  GroupChannels channels{name, {}};
  // Walking the line-up rather than the member list keeps line-up order and gives a channel listed
  // in two groups once; member ids without a channel drop out.
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    if (std::find(members.begin(), members.end(), channel.iUniqueId) != members.end()) {
      channels.channels.push_back(channel);
    }
  }
  return channels;
}

const PVR_CHANNEL& findChannel(const LineUp& lineUp, const std::string& name) {
  const std::optional<ChannelName> wanted = parseChannelName(name);
  if (!wanted) {
    throw CommandError("'" + name + "' is no channel number, id:N or name");
  }
  if (wanted->kind == ChannelName::Kind::Name) {
    const std::vector<const PVR_CHANNEL*> found = channelsNamed(lineUp, wanted->name);
    if (found.size() == 1) {
      return *found.front();
    }
    std::vector<std::string> labels;
    for (const PVR_CHANNEL* channel : found) {
      labels.push_back(channelLabel(*channel));
    }
    throw CommandError(
        found.empty()
            ? "No channel is called " + quotedTitle(name) + " (see pvrhost channels)."
            : quotedTitle(name) + " names " + std::to_string(found.size()) + " channels, " +
                  listed(labels) + "; give the channel's number or its whole name.");
  }
  if (wanted->kind == ChannelName::Kind::Uid) {
    if (const PVR_CHANNEL* channel = channelByUid(lineUp, wanted->value)) {
      return *channel;
    }
  } else {
    // Should numbers repeat, the first channel in line-up order is taken.
    for (const PVR_CHANNEL& channel : lineUp.channels) {
      if (channel.iChannelNumber == wanted->value) {
        return channel;
      }
    }
  }
  // Only numbers and unique ids get here, since the branch for names returns or throws.
  throw CommandError("no channel " + name + " in the add-on's line-up (see pvrhost channels)");
}

std::string channelLabel(const PVR_CHANNEL& channel) {
  return std::to_string(channel.iChannelNumber) + " " + fieldText(channel.strChannelName);
}

}  // namespace pvrhost
