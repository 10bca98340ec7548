#include "LineUp.h"

#include <cstdlib>

namespace pvrhost {

PVR_ADDON_CAPABILITIES capabilitiesOf(HostedAddon& addon) {
  PVR_ADDON_CAPABILITIES capabilities{};
  const int result =
      requireEntry(addon.pvr().GetAddonCapabilities, "GetAddonCapabilities")(&capabilities);
  if (result != PVR_ERROR_NO_ERROR) {
    throw CommandError("GetAddonCapabilities answered " + pvrErrorText(result));
  }
  return capabilities;
}

// TV channels and groups, and radio ones too when the add-on says it has radio.
LineUp loadLineUp(HostedAddon& addon) {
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
  return lineUp;
}

const PVR_CHANNEL* channelByUid(const LineUp& lineUp, unsigned int uid) {
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    if (channel.iUniqueId == uid) {
      return &channel;
    }
  }
  return nullptr;
}

bool parseUnsigned(const std::string& text, unsigned int& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// CHANNEL as the command line names it: a channel number, or id:N for a unique id.
const PVR_CHANNEL& findChannel(const LineUp& lineUp, const std::string& name) {
  const bool byUid = name.rfind("id:", 0) == 0;
  unsigned int wanted = 0;
  if (!parseUnsigned(byUid ? name.substr(3) : name, wanted)) {
    throw CommandError("'" + name + "' is no channel number or id:N");
  }
  for (const PVR_CHANNEL& channel : lineUp.channels) {
    if ((byUid ? channel.iUniqueId : channel.iChannelNumber) == wanted) {
      return channel;
    }
  }
  throw CommandError("no channel " + name + " in the add-on's line-up (see pvrhost channels)");
}

std::string channelLabel(const PVR_CHANNEL& channel) {
  return std::to_string(channel.iChannelNumber) + " " + fieldText(channel.strChannelName);
}

std::string channelLabelOfUid(const LineUp& lineUp, int uid) {
  const PVR_CHANNEL* channel = channelByUid(lineUp, static_cast<unsigned int>(uid));
  return channel != nullptr ? channelLabel(*channel) : "channel id " + std::to_string(uid);
}

}  // namespace pvrhost
