// The playlist document: the loader, then every delivery of channels, groups and group members
// that reads what the loader built.

#include <cstdint>

#include "FuzzHost.h"
#include "HostRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    auto store = testing_support::ScriptedStore::Create(fuzzing::Text(data, size));
    ADDON_HANDLE_STRUCT handle{};
    for (bool bRadio : {false, true}) {
      store->GetChannels(&handle, bRadio);
      store->GetChannelGroups(&handle, bRadio);
    }
    for (const PVRIptvChannelGroup& group : store->m_vecGroups) {
      PVR_CHANNEL_GROUP hostGroup{};
      CopyHostText(hostGroup.strGroupName, group.strCategoryName);
      store->GetChannelGroupMembers(&handle, hostGroup);
    }
    for (const PVRIptvChannel& channel : store->m_vecChannels) {
      PVRIptvChannel copy;
      store->GetChannel(testing_support::HostChannel(channel.iServerId), copy);
    }
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
