// The record list document: the loader, the recordings and timers handed to the host, and the
// timer commands that look a record up in the list (their replies are "OK", from memory).

#include <cstdint>
#include <cstring>

#include "FuzzHost.h"
#include "HostRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    auto store = testing_support::ScriptedStore::Create("");
    store->reply("xbmc.pvr/records", fuzzing::Text(data, size));
    store->reply("records/", "OK");
    ADDON_HANDLE_STRUCT handle{};
    store->LoadRecordings();
    store->GetRecordingAmount();
    store->GetTimersAmount();
    store->GetTimers(&handle);
    store->GetRecordings(&handle);
    // The first record's id, as the host hands back the timer made from it: a running record
    // is stopped, any other deleted.
    std::string strRecordId;
    if (!store->m_vecRecords.empty())
      strRecordId = store->m_vecRecords.front().strRecordingId;
    store->DeleteTimer(testing_support::HostTimer(strRecordId));
    store->UpdateTimer(testing_support::HostTimer(strRecordId, PVR_TIMER_STATE_CANCELLED));
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
