// The guide document: loaded for a window against a fixed line-up, then delivered for every
// channel of the line-up, so that the lookups and the tags run on what the loader stored.

#include <cstdint>

#include "FuzzHost.h"
#include "HostRecords.h"

namespace {

// Channels matched by guide id, by name with underscores, by name as written, and one that no
// guide channel names.
const char* const kLineUp = R"(<result><categories>
  <category id="1" name="News"/><category id="2" name="Sport"/>
</categories><channels>
  <channel id="1" epg_id="n1" name="News One" group="1"/>
  <channel id="2" epg_id="s1" name="Sport" group="2"/>
  <channel id="3" name="Film_Night" group="0"/>
  <channel id="4" name="Quiet Hours" group="1"/>
  <channel id="5" epg_id="" name="" group="0"/>
</channels></result>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The window the host asks for: a week around the seed corpus's dates.
    static const time_t iStart = testing_support::LocalTime(2026, 12, 19, 0, 0);
    static const time_t iEnd = testing_support::LocalTime(2026, 12, 26, 0, 0);
    auto store = testing_support::ScriptedStore::Create(kLineUp);
    store->reply("xbmc.pvr/epg", fuzzing::Text(data, size));
    if (store->LoadEPG(iStart, iEnd)) {
      // As delivery records a successful load, so that the walk below reads this guide.
      store->m_iEpgStart = iStart;
      store->m_iEpgEnd = iEnd;
    }
    ADDON_HANDLE_STRUCT handle{};
    // The whole window, then its first three days, which the stored guide covers without a
    // reload, so that the walk meets programmes that start after the requested end.
    for (time_t iRequestEnd : {iEnd, iStart + 3 * 24 * 3600}) {
      for (const PVRIptvChannel& channel : store->m_vecChannels)
        store->GetEPGForChannel(&handle, testing_support::HostChannel(channel.iServerId), iStart,
                                iRequestEnd);
    }
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
