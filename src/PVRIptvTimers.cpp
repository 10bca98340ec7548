// The timer commands: add, delete (a running recording is stopped instead), and update, which can
// only cancel a running recording. Each is one server command whose reply "OK" means success;
// the record list they look ids up in is reloaded first.

#include "PVRIptvData.h"

#include "PVRIptvStoreText.h"
#include "host/HostBindings.h"

using ADDON::LOG_ERROR;
using ADDON::LOG_NOTICE;

namespace {

// Every byte as "%" and two lowercase hex digits; with `bKeepUnreserved` the unreserved URL
// characters (letters, digits, "-", ".", "_", "~") stay as they are.
std::string PercentEncode(const std::string& value, bool bKeepUnreserved) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string strEncoded;
  strEncoded.reserve(value.length() * 3);
  for (unsigned char c : value) {
    bool bUnreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (bKeepUnreserved && bUnreserved) {
      strEncoded += static_cast<char>(c);
    } else {
      strEncoded += '%';
      strEncoded += kHexDigits[c >> 4];
      strEncoded += kHexDigits[c & 0x0f];
    }
  }
  return strEncoded;
}

}  // namespace

PVRIptvRecording* PVRIptvData::FindRecord(const std::string& strRecordId) {
  // Ids that differ only in letter case belong to different records: the exact one is the
  // record meant, and letter case is set aside only for an id that no record has as it is.
  for (PVRIptvRecording& record : m_vecRecords) {
    if (record.strRecordingId == strRecordId)
      return &record;
  }
  for (PVRIptvRecording& record : m_vecRecords) {
    if (EqualsNoCaseAscii(strRecordId, record.strRecordingId.c_str()))
      return &record;
  }
  return nullptr;
}

PVR_ERROR PVRIptvData::SendCommand(const CStdString& strUrl, const char* strFailure) {
  CStdString strCommand = strUrl;
  std::string strReply;
  if (GetFileContents(strCommand, strReply) == 0) {
    XBMC->Log(LOG_ERROR, strFailure, m_strServerUrl.c_str());
    return PVR_ERROR_FAILED;
  }
  // The whole reply, without regard to case: "ok" is accepted, "OK\n" is not.
  if (!EqualsNoCaseAscii(strReply, "OK")) {
    XBMC->Log(LOG_ERROR, strFailure, strCommand.c_str());
    return PVR_ERROR_UNKNOWN;
  }
  PVR->TriggerTimerUpdate();
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR PVRIptvData::AddTimer(const PVR_TIMER& timer) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(LOG_NOTICE, "%s", kNotConfigured);
    return PVR_ERROR_FAILED;
  }
  CStdString strUrl =
      ServerUrl(ServerPath::AddRecord, "channel_id=" + to_string(timer.iClientChannelUid) +
                                           "&start=" + DateTimeToString(timer.startTime) +
                                           "&end=" + DateTimeToString(timer.endTime) +
                                           "&name=" + url_encode(HostText(timer.strTitle)));
  return SendCommand(strUrl, "Unable to add records '%s'");
}

PVR_ERROR PVRIptvData::DeleteTimer(const PVR_TIMER& timer) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(LOG_NOTICE, "%s", kNotConfigured);
    return PVR_ERROR_FAILED;
  }

  PVRIptvLock lock(m_mutex);
  if (!ReloadRecords())
    return PVR_ERROR_SERVER_ERROR;

  std::string strRecordId = HostText(timer.strDirectory);
  const PVRIptvRecording* record = FindRecord(strRecordId);
  // A running recording is stopped; anything else, also a record the server no longer lists,
  // is deleted.
  const ServerPath command = (record && record->iRecordState == PVR_TIMER_STATE_RECORDING)
                                 ? ServerPath::StopRecord
                                 : ServerPath::DeleteRecord;
  // The id comes from outside: encoded, it can never add or change a query parameter, and an id
  // of unreserved characters reaches the server exactly as it sent it.
  CStdString strUrl = ServerUrl(command, "id=" + PercentEncode(strRecordId, true));
  return SendCommand(strUrl, "Unable to delete records '%s'");
}

PVR_ERROR PVRIptvData::UpdateTimer(const PVR_TIMER& timer) {
  PVRIptvLock lock(m_mutex);
  if (!ReloadRecords())
    return PVR_ERROR_SERVER_ERROR;

  const PVRIptvRecording* record = FindRecord(HostText(timer.strDirectory));
  if (!record) {
    RefreshRecordsAndTimers();
    return PVR_ERROR_INVALID_PARAMETERS;
  }
  // Cancelling a running recording is the only change the server can carry out.
  if (record->iRecordState != PVR_TIMER_STATE_RECORDING) {
    RefreshRecordsAndTimers();
    return PVR_ERROR_NOT_IMPLEMENTED;
  }
  if (timer.state != PVR_TIMER_STATE_CANCELLED)
    return PVR_ERROR_NOT_IMPLEMENTED;

  RefreshRecordsAndTimers();
  // A refused stop is reported as such, not as success.
  return DeleteTimer(timer);
}

std::string PVRIptvData::url_encode(const std::string& value) {
  return PercentEncode(value, false);
}
