// The record list: its load (each request for recordings or timers reloads it first), its counts,
// and the delivery of recordings and timers to the host. The timer commands that change it on
// the server are in PVRIptvTimers.cpp.

#include "PVRIptvData.h"

#include <cstring>
#include <ctime>

#include "PVRIptvDocumentLoad.h"
#include "PVRIptvStoreText.h"
#include "host/HostBindings.h"

using ADDON::LOG_ERROR;

namespace {

const char* const kRecordsNotLoaded = "Unable to load records file '%s'";

int RecordState(const std::string& strStatus) {
  struct StatusWord {
    const char* strWord;
    int iState;
  };
  static const StatusWord kStatusWords[] = {
      {"Init", PVR_TIMER_STATE_NEW},           {"Wait", PVR_TIMER_STATE_SCHEDULED},
      {"Start", PVR_TIMER_STATE_RECORDING},    {"Starting", PVR_TIMER_STATE_RECORDING},
      {"Finished", PVR_TIMER_STATE_COMPLETED}, {"Error", PVR_TIMER_STATE_ERROR},
  };
  for (const StatusWord& word : kStatusWords) {
    if (EqualsNoCaseAscii(strStatus, word.strWord))
      return word.iState;
  }
  return PVR_TIMER_STATE_SCHEDULED;
}

}  // namespace

PVR_RECORDING PVRIptvRecording::HostRecording() const {
  PVR_RECORDING recording;
  memset(&recording, 0, sizeof(PVR_RECORDING));
  CopyHostText(recording.strRecordingId, strRecordingId);
  CopyHostText(recording.strTitle, strTitle);
  CopyHostText(recording.strStreamURL, strStreamUrl);
  // The directory carries the record id to the host's timers and back.
  CopyHostText(recording.strDirectory, strRecordingId);
  recording.recordingTime = iRecordingTime;
  recording.iDuration = iDuration;
  return recording;
}

bool PVRIptvData::LoadRecordings(void) {
  static const DocumentMessages kMessages = {"records", kNotConfigured, kRecordsNotLoaded,
                                             "Unable parse records XML: %s",
                                             "Invalid records XML: no <records> tag found"};

  PVRIptvLock lock(m_mutex);
  // The walk reads into a list of its own, which takes over the stored list's memory; the stored
  // list stays empty, so that every failure leaves an empty list. (The walk runs under the lock
  // held here, which the thread-safety analysis does not follow into it.)
  std::vector<PVRIptvRecording> records;
  records.swap(m_vecRecords);
  records.clear();
  DocumentLoad result =
      LoadDocument(ServerPath::Records, kMessages, RecordsParse(),
                   [this, &records](rapidxml::xml_node<>* pRoot) {
                     for (rapidxml::xml_node<>* pRecordNode = pRoot->first_node("record");
                          pRecordNode; pRecordNode = pRecordNode->next_sibling("record"))
                       records.push_back(ReadRecord(pRecordNode));
                     return true;
                   });
  // A load that failed half-way keeps nothing, as one that failed to parse.
  if (result != DocumentLoad::Loaded)
    return false;
  m_vecRecords.swap(records);
  return true;
}

PVRIptvRecording PVRIptvData::ReadRecord(const rapidxml::xml_node<>* pRecordNode) {
  PVRIptvRecording record;
  record.strRecordingId = HostFieldText(AttributeText(pRecordNode, "id"));
  record.strTitle = HostFieldText(AttributeText(pRecordNode, "title"));
  record.strStreamUrl = HostFieldText(AttributeText(pRecordNode, "url"));
  record.iRecordingTime = ParseDateTime(AttributeText(pRecordNode, "start"), true);
  record.iDuration = static_cast<int>(ReadNumber(AttributeText(pRecordNode, "duration")));
  record.iServerChannelId = static_cast<int>(ReadNumber(AttributeText(pRecordNode, "channel_id")));
  record.iRecordState = RecordState(AttributeText(pRecordNode, "status"));
  return record;
}

PVRIptvData::DocumentParse PVRIptvData::RecordsParse(void) const {
  return DocumentParse::Streamed;
}

bool PVRIptvData::ReloadRecords(void) {
  if (LoadRecordings())
    return true;
  XBMC->Log(LOG_ERROR, kRecordsNotLoaded, m_strServerUrl.c_str());
  return false;
}

void PVRIptvData::RefreshRecordsAndTimers(void) {
  PVR->TriggerRecordingUpdate();
  PVR->TriggerTimerUpdate();
}

int PVRIptvData::GetRecordingAmount(void) {
  PVRIptvLock lock(m_mutex);
  int iCount = 0;
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState == PVR_TIMER_STATE_COMPLETED)
      iCount++;
  }
  return iCount;
}

int PVRIptvData::GetTimersAmount(void) {
  PVRIptvLock lock(m_mutex);
  int iCount = 0;
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState != PVR_TIMER_STATE_COMPLETED)
      iCount++;
  }
  return iCount;
}

PVR_ERROR PVRIptvData::GetRecordings(ADDON_HANDLE handle) {
  PVRIptvLock lock(m_mutex);
  if (!ReloadRecords())
    return PVR_ERROR_SERVER_ERROR;
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState == PVR_TIMER_STATE_COMPLETED) {
      const PVR_RECORDING recording = record.HostRecording();
      PVR->TransferRecordingEntry(handle, &recording);
    }
  }
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR PVRIptvData::GetTimers(ADDON_HANDLE handle) {
  PVRIptvLock lock(m_mutex);
  if (!ReloadRecords())
    return PVR_ERROR_SERVER_ERROR;

  const time_t iNow = time(nullptr);
  bool bOverdue = false;
  for (size_t i = 0; i < m_vecRecords.size(); i++) {
    const PVRIptvRecording& record = m_vecRecords[i];
    if (record.iRecordState == PVR_TIMER_STATE_COMPLETED)
      continue;
    // A scheduled recording whose start has passed: the server has started it by now.
    if (record.iRecordState == PVR_TIMER_STATE_SCHEDULED && record.iRecordingTime < iNow)
      bOverdue = true;

    PVR_TIMER timer;
    memset(&timer, 0, sizeof(PVR_TIMER));
    timer.iClientIndex = static_cast<unsigned int>(i);
    timer.iClientChannelUid = record.iServerChannelId;
    timer.startTime = record.iRecordingTime;
    // Summed in 64 bits, so that a long duration cannot overflow the sum before it is clamped.
    timer.endTime = HostTime(static_cast<long long>(record.iRecordingTime) + record.iDuration);
    timer.state = record.iRecordState;
    CopyHostText(timer.strTitle, record.strTitle);
    CopyHostText(timer.strDirectory, record.strRecordingId);
    PVR->TransferTimerEntry(handle, &timer);
  }

  if (bOverdue) {
    RefreshRecordsAndTimers();
  }
  return PVR_ERROR_NO_ERROR;
}
