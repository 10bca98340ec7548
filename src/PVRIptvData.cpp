#include "PVRIptvData.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "client.h"

using ADDON::LOG_ERROR;
using ADDON::LOG_NOTICE;
using ADDON::QUEUE_INFO;
using P8PLATFORM::CLockObject;

namespace {

// The streaming service's logo location; the playlist names each logo file below it.
const char* const kLogoBaseUrl = "https://www.quellvar.tv/uploads/";

const char* const kNotConfigured = "Quellvar Server URL is not configured. Channels not loaded.";
const char* const kRecordsNotLoaded = "Unable to load records file '%s'";

// ASCII letters folded to lower case, whatever locale the host runs in.
bool EqualsNoCaseAscii(const std::string& a, const char* b) {
  size_t length = strlen(b);
  if (a.length() != length)
    return false;
  for (size_t i = 0; i < length; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z')
      y = y - 'A' + 'a';
    if (x != y)
      return false;
  }
  return true;
}

// Guide names write spaces as underscores.
std::string SpacesToUnderscores(std::string strName) {
  for (char& c : strName) {
    if (c == ' ')
      c = '_';
  }
  return strName;
}

// The part of `strText` that a host text field holds: its first 1023 bytes.
std::string HostFieldText(std::string strText) {
  if (strText.length() > PVR_ADDON_NAME_STRING_LENGTH - 1)
    strText.resize(PVR_ADDON_NAME_STRING_LENGTH - 1);
  return strText;
}

// `iSeconds` as the platform's time value. Times it cannot hold (past 19 January 2038 or before
// December 1901 where it has 32 bits) become its nearest limit instead of wrapping, so that an end
// is never handed over before its start. Where it has 64 bits nothing changes.
time_t HostTime(long long iSeconds) {
  return static_cast<time_t>(
      std::max<long long>(std::numeric_limits<time_t>::min(),
                          std::min<long long>(std::numeric_limits<time_t>::max(), iSeconds)));
}

// A host text field up to its terminator, never past the field.
std::string HostText(const char (&field)[PVR_ADDON_NAME_STRING_LENGTH]) {
  return std::string(field, strnlen(field, sizeof(field)));
}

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

// An attribute's text, empty when the element lacks it.
std::string AttributeText(const rapidxml::xml_node<>* pNode, const char* strName) {
  CStdString strValue;
  GetAttributeValue(pNode, strName, strValue);
  // Moved out as the standard string it is, not copied.
  return std::move(static_cast<std::string&>(strValue));
}

// The value of the first child element `strName`, empty when there is none.
std::string ChildValue(const rapidxml::xml_node<>* pNode, const char* strName) {
  const rapidxml::xml_node<>* pChild = pNode ? pNode->first_node(strName) : nullptr;
  return pChild ? std::string(pChild->value(), pChild->value_size()) : std::string();
}

// A decimal number as strtol reads it (leading blanks, a sign, digits up to the first other
// character; no digits give 0), saturated at the 32-bit limits: the media center's 32-bit build
// reads exactly this, and the 64-bit build must give the same channels, durations and ids for the
// same document instead of wrapping.
long ReadNumber(const std::string& strText) {
  const long iValue = strtol(strText.c_str(), nullptr, 10);
  return std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, iValue));
}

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

std::string to_string(int value) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%d", value);
  return buffer;
}

void CopyHostText(char (&field)[PVR_ADDON_NAME_STRING_LENGTH], const std::string& text) {
  size_t length = text.length() < sizeof(field) - 1 ? text.length() : sizeof(field) - 1;
  memcpy(field, text.data(), length);
  field[length] = '\0';
}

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

// The messages with which one document loader reports each step.
struct PVRIptvData::DocumentMessages {
  const char* strRoot;           // the root element
  const char* strNotConfigured;  // notice, no argument
  const char* strFetchFailed;    // error: %s the base URL, and %d the attempt where it says so
  const char* strParseFailed;    // error: %s the XML reader's message
  const char* strNoRoot;         // error, no argument
};

PVRIptvData::PVRIptvData(void) {
  m_strServerUrl = g_ServerURL;
  m_iEpgStart = 0;
  m_iEpgEnd = 0;
  m_bEpgLoaded = false;
  m_iShiftSeconds = g_iEPGTimeShift;
  m_bShiftOverride = g_bTSOverride;

  if (LoadPlayList())
    XBMC->QueueNotification(QUEUE_INFO, "%d channels loaded.",
                            static_cast<int>(m_vecChannels.size()));
}

PVRIptvData::~PVRIptvData(void) {
  m_vecChannels.clear();
  m_vecGroups.clear();
  m_vecEpgChannels.clear();
}

void* PVRIptvData::Process(void) {
  return nullptr;
}

CStdString PVRIptvData::ServerUrl(const std::string& path) const {
  return CStdString(m_strServerUrl + path);
}

// ---- Fetch and documents ----------------------------------------------------------------------

int PVRIptvData::GetFileContents(CStdString& url, std::string& strContent) {
  strContent.clear();
  void* fileHandle = XBMC->OpenFile(url.c_str(), 0);
  if (!fileHandle)
    return 0;

  char buffer[1024];
  while (unsigned int bytesRead = XBMC->ReadFile(fileHandle, buffer, sizeof(buffer))) {
    strContent.append(buffer, bytesRead < sizeof(buffer) ? bytesRead : sizeof(buffer));
  }
  XBMC->CloseFile(fileHandle);
  return static_cast<int>(strContent.length());
}

template <typename Walk>
PVRIptvData::DocumentLoad PVRIptvData::LoadDocument(const char* strResource,
                                                    const DocumentMessages& messages, Walk walk) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(LOG_NOTICE, "%s", messages.strNotConfigured);
    return DocumentLoad::NotConfigured;
  }

  CStdString strUrl = ServerUrl(std::string("xbmc.pvr") + "/" + strResource);
  // The loader's own copy of the reply: the parse writes into it and ends at its first NUL.
  std::string strContent;
  if (GetFileContents(strUrl, strContent) == 0) {
    // One attempt is made; formats that count attempts take the 1.
    XBMC->Log(LOG_ERROR, messages.strFetchFailed, m_strServerUrl.c_str(), 1);
    return DocumentLoad::FetchFailed;
  }

  rapidxml::xml_document<> xmlDoc;
  // The node memory goes in one step on every way out.
  struct PoolRelease {
    rapidxml::xml_document<>& doc;
    ~PoolRelease() { doc.clear(); }
  } release{xmlDoc};

  try {
    xmlDoc.parse<0>(&strContent[0]);
  } catch (rapidxml::parse_error& error) {
    XBMC->Log(LOG_ERROR, messages.strParseFailed, error.what());
    return DocumentLoad::Failed;
  }

  rapidxml::xml_node<>* pRootElement = xmlDoc.first_node(messages.strRoot);
  if (!pRootElement) {
    XBMC->Log(LOG_ERROR, "%s", messages.strNoRoot);
    return DocumentLoad::Failed;
  }
  return walk(pRootElement) ? DocumentLoad::Loaded : DocumentLoad::Failed;
}

// ---- Playlist ---------------------------------------------------------------------------------

bool PVRIptvData::LoadPlayList(void) {
  static const DocumentMessages kMessages = {
      "result", kNotConfigured, "Unable to load playlist file '%s'",
      "Unable parse channels XML: %s", "Invalid Playlist XML: no <result> tag found"};

  DocumentLoad result = LoadDocument("playlist", kMessages, [this](rapidxml::xml_node<>* pRoot) {
    // No "state" or "success" reads as success: only a value starting with 0 reports failure.
    std::string strSuccess = ChildValue(pRoot->first_node("state"), "success");
    if (!strSuccess.empty() && strSuccess[0] == '0') {
      XBMC->Log(LOG_ERROR, "Error get playlist: %s", ChildValue(pRoot, "error").c_str());
      return false;
    }

    if (rapidxml::xml_node<>* pCategories = pRoot->first_node("categories")) {
      for (rapidxml::xml_node<>* pCategory = pCategories->first_node("category"); pCategory;
           pCategory = pCategory->next_sibling("category")) {
        CStdString strId;
        if (!GetAttributeValue(pCategory, "id", strId))
          continue;
        std::string strName = AttributeText(pCategory, "name");
        // The first category of a name wins; later ones take no position in the group list.
        if (FindGroup(strName))
          continue;
        PVRIptvChannelGroup group;
        group.bRadioGroup = false;
        group.iCategoryId = static_cast<int>(ReadNumber(strId));
        group.strCategoryName = strName;
        m_vecGroups.push_back(std::move(group));
      }
    }

    if (rapidxml::xml_node<>* pChannels = pRoot->first_node("channels")) {
      int iChannelNumber = 0;
      for (rapidxml::xml_node<>* pChannelNode = pChannels->first_node("channel"); pChannelNode;
           pChannelNode = pChannelNode->next_sibling("channel")) {
        // Every element counts, so dropped channels leave gaps in the numbering.
        iChannelNumber++;
        CStdString strId;
        if (!GetAttributeValue(pChannelNode, "id", strId))
          continue;

        PVRIptvChannel channel;
        channel.bRadioChannel = false;
        channel.iNumber = iChannelNumber;
        channel.iEncryption = 0;
        channel.iGuideShift = 0;
        channel.iServerId = static_cast<int>(ReadNumber(strId));
        // Kept as written, so that the guide channel whose id is this text is found by id.
        channel.strGuideId = AttributeText(pChannelNode, "epg_id");
        channel.strName = AttributeText(pChannelNode, "name");
        channel.strGuideName = channel.strName;
        channel.strLogoUrl = kLogoBaseUrl + AttributeText(pChannelNode, "logo");
        channel.strGuideLogo = channel.strLogoUrl;
        channel.strPlayUrl =
            ServerUrl("channels/play?id=" + static_cast<const std::string&>(strId));

        CStdString strGroup;
        if (!GetAttributeValue(pChannelNode, "group", strGroup))
          continue;
        long iGroup = ReadNumber(strGroup);
        // A position beyond the group list leaves the channel without a group.
        if (iGroup > 0 && static_cast<size_t>(iGroup) <= m_vecGroups.size()) {
          PVRIptvChannelGroup& group = m_vecGroups[iGroup - 1];
          channel.bRadioChannel = group.bRadioGroup;
          group.channelIndexes.push_back(static_cast<int>(m_vecChannels.size()));
        }
        m_vecChannels.push_back(std::move(channel));
      }
    }
    return true;
  });

  if (result != DocumentLoad::Loaded)
    return false;
  m_channelByUid.clear();
  for (size_t i = 0; i < m_vecChannels.size(); i++)
    m_channelByUid.emplace(static_cast<unsigned int>(m_vecChannels[i].iServerId), i);
  if (m_vecChannels.empty())
    XBMC->Log(LOG_ERROR, "Unable to load channels from server '%s'", m_strServerUrl.c_str());
  XBMC->Log(LOG_NOTICE, "Loaded %d channels.", static_cast<int>(m_vecChannels.size()));
  return true;
}

PVRIptvChannelGroup* PVRIptvData::FindGroup(const std::string& strName) {
  for (PVRIptvChannelGroup& group : m_vecGroups) {
    if (group.strCategoryName == strName)
      return &group;
  }
  return nullptr;
}

// ---- Channel and group delivery ---------------------------------------------------------------

int PVRIptvData::GetChannelsAmount(void) {
  return static_cast<int>(m_vecChannels.size());
}

PVR_ERROR PVRIptvData::GetChannels(ADDON_HANDLE handle, bool bRadio) {
  for (const PVRIptvChannel& channel : m_vecChannels) {
    if (channel.bRadioChannel != bRadio)
      continue;
    PVR_CHANNEL xbmcChannel;
    memset(&xbmcChannel, 0, sizeof(PVR_CHANNEL));
    xbmcChannel.iUniqueId = channel.iServerId;
    xbmcChannel.bIsRadio = channel.bRadioChannel;
    xbmcChannel.iChannelNumber = channel.iNumber;
    CopyHostText(xbmcChannel.strChannelName, channel.strName);
    CopyHostText(xbmcChannel.strStreamURL, channel.strPlayUrl);
    xbmcChannel.iEncryptionSystem = channel.iEncryption;
    CopyHostText(xbmcChannel.strIconPath, channel.strLogoUrl);
    xbmcChannel.bIsHidden = false;
    PVR->TransferChannelEntry(handle, &xbmcChannel);
  }
  return PVR_ERROR_NO_ERROR;
}

PVRIptvChannel* PVRIptvData::FindChannelByUid(unsigned int iUniqueId) {
  auto found = m_channelByUid.find(iUniqueId);
  return found == m_channelByUid.end() ? nullptr : &m_vecChannels[found->second];
}

bool PVRIptvData::GetChannel(const PVR_CHANNEL& channel, PVRIptvChannel& myChannel) {
  const PVRIptvChannel* thisChannel = FindChannelByUid(channel.iUniqueId);
  if (!thisChannel)
    return false;
  myChannel.bRadioChannel = thisChannel->bRadioChannel;
  myChannel.iServerId = thisChannel->iServerId;
  myChannel.iNumber = thisChannel->iNumber;
  myChannel.iEncryption = thisChannel->iEncryption;
  myChannel.strName = thisChannel->strName;
  myChannel.strLogoUrl = thisChannel->strLogoUrl;
  myChannel.strPlayUrl = thisChannel->strPlayUrl;
  return true;
}

int PVRIptvData::GetChannelGroupsAmount(void) {
  return static_cast<int>(m_vecGroups.size());
}

PVR_ERROR PVRIptvData::GetChannelGroups(ADDON_HANDLE handle, bool bRadio) {
  for (const PVRIptvChannelGroup& group : m_vecGroups) {
    if (group.bRadioGroup != bRadio)
      continue;
    PVR_CHANNEL_GROUP xbmcGroup;
    memset(&xbmcGroup, 0, sizeof(PVR_CHANNEL_GROUP));
    CopyHostText(xbmcGroup.strGroupName, group.strCategoryName);
    xbmcGroup.bIsRadio = bRadio;
    PVR->TransferChannelGroup(handle, &xbmcGroup);
  }
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR PVRIptvData::GetChannelGroupMembers(ADDON_HANDLE handle, const PVR_CHANNEL_GROUP& group) {
  std::string strGroupName = HostText(group.strGroupName);
  PVRIptvChannelGroup* myGroup = FindGroup(strGroupName);
  if (!myGroup)
    return PVR_ERROR_NO_ERROR;

  for (int iIndex : myGroup->channelIndexes) {
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_vecChannels.size())
      continue;
    const PVRIptvChannel& channel = m_vecChannels[iIndex];
    PVR_CHANNEL_GROUP_MEMBER xbmcGroupMember;
    memset(&xbmcGroupMember, 0, sizeof(PVR_CHANNEL_GROUP_MEMBER));
    CopyHostText(xbmcGroupMember.strGroupName, strGroupName);
    xbmcGroupMember.iChannelUniqueId = channel.iServerId;
    xbmcGroupMember.iChannelNumber = channel.iNumber;
    PVR->TransferChannelGroupMember(handle, &xbmcGroupMember);
  }
  return PVR_ERROR_NO_ERROR;
}

// ---- Guide ------------------------------------------------------------------------------------

bool PVRIptvData::LoadEPG(time_t iStart, time_t iEnd) {
  static const DocumentMessages kMessages = {
      "programms", "EPG file path is not configured. EPG not loaded.",
      "Unable to load EPG file '%s':  file is missing or empty. :%dth try.",
      "Unable parse EPG XML: %s", "Invalid EPG XML: no <programms> tag found"};

  CLockObject lock(m_mutex);
  DocumentLoad result = LoadDocument("epg", kMessages, [&](rapidxml::xml_node<>* pRoot) {
    m_vecEpgChannels.clear();
    // Numbers run over the whole document, not per channel.
    int iBroadCastId = 0;
    // The shift in force now; 64-bit sums keep times near the end of the 32-bit range exact.
    const long long iShift = g_iEPGTimeShift;
    for (rapidxml::xml_node<>* pChannelNode = pRoot->first_node("channel"); pChannelNode;
         pChannelNode = pChannelNode->next_sibling("channel")) {
      PVRIptvEpgChannel epgChannel;
      epgChannel.strEpgId = AttributeText(pChannelNode, "id");
      epgChannel.strEpgName = AttributeText(pChannelNode, "name");

      for (rapidxml::xml_node<>* pProgram = pChannelNode->first_node("program"); pProgram;
           pProgram = pProgram->next_sibling("program")) {
        CStdString strStart, strStop;
        if (!GetAttributeValue(pProgram, "start", strStart) ||
            !GetAttributeValue(pProgram, "stop", strStop))
          continue;
        time_t iTmpStart = ParseDateTime(strStart, true);
        time_t iTmpEnd = ParseDateTime(strStop, true);
        // A programme that only touches the window at one end is kept.
        if (iTmpEnd + iShift < iStart || iTmpStart + iShift > iEnd)
          continue;

        PVRIptvEpgEntry entry;
        entry.iEntryUid = ++iBroadCastId;
        entry.iChannelRef = 0;
        entry.iGenreCode = 0;
        entry.iGenreSubCode = 0;
        entry.iStartTime = iTmpStart;
        entry.iEndTime = iTmpEnd;
        entry.strProgTitle = AttributeText(pProgram, "title");
        entry.strCategory = AttributeText(pProgram, "category");
        entry.strOutline = ChildValue(pProgram, "description");
        entry.strDescription = entry.strOutline;
        rapidxml::xml_node<>* pIcon = pProgram->first_node("icon");
        entry.strIconUrl = pIcon ? AttributeText(pIcon, "src") : std::string();
        epgChannel.entries.push_back(std::move(entry));
      }
      // Moved in without the spare room of its growth: the guide stays as small as a copy.
      epgChannel.entries.shrink_to_fit();
      m_vecEpgChannels.push_back(std::move(epgChannel));
    }

    m_epgIndex = EpgIndex();
    for (size_t i = 0; i < m_vecEpgChannels.size(); i++) {
      const PVRIptvEpgChannel& epgChannel = m_vecEpgChannels[i];
      m_epgIndex.byId.emplace(epgChannel.strEpgId, i);
      m_epgIndex.byName.emplace(epgChannel.strEpgName, i);
      m_epgIndex.byUnderscoredName.emplace(SpacesToUnderscores(epgChannel.strEpgName), i);
    }
    return true;
  });

  // Only a failed fetch leaves the flag alone, so the next request tries again.
  if (result != DocumentLoad::FetchFailed)
    m_bEpgLoaded = true;
  if (result != DocumentLoad::Loaded)
    return false;
  XBMC->Log(LOG_NOTICE, "EPG Loaded.");
  return true;
}

time_t PVRIptvData::ParseDateTime(CStdString strDate, bool iDateFormat) {
  struct tm timeinfo;
  memset(&timeinfo, 0, sizeof(tm));

  if (iDateFormat)
    sscanf(strDate.c_str(), "%02d%02d%04d%02d%02d", &timeinfo.tm_mday, &timeinfo.tm_mon,
           &timeinfo.tm_year, &timeinfo.tm_hour, &timeinfo.tm_min);
  else
    sscanf(strDate.c_str(), "%02d.%02d.%04d%02d:%02d", &timeinfo.tm_mday, &timeinfo.tm_mon,
           &timeinfo.tm_year, &timeinfo.tm_hour, &timeinfo.tm_min);

  timeinfo.tm_mon -= 1;
  timeinfo.tm_year -= 1900;
  // The server writes local time; mktime decides on summer time by itself.
  timeinfo.tm_isdst = -1;
  return mktime(&timeinfo);
}

PVRIptvEpgChannel* PVRIptvData::FindEpg(const std::string& strId) {
  CLockObject lock(m_mutex);
  auto found = m_epgIndex.byId.find(strId);
  return found == m_epgIndex.byId.end() ? nullptr : &m_vecEpgChannels[found->second];
}

PVRIptvEpgChannel* PVRIptvData::FindEpgForChannel(PVRIptvChannel& channel) {
  CLockObject lock(m_mutex);
  // The first guide channel, in document order, that matches by id, by its name with spaces as
  // underscores, or by its name as written. An empty id or name identifies nothing: a guide
  // channel without one would otherwise be handed to every channel that lacks one too.
  size_t iFirst = m_vecEpgChannels.size();
  auto consider = [&iFirst](const std::unordered_map<std::string, size_t>& index,
                            const std::string& strKey) {
    if (strKey.empty())
      return;
    auto found = index.find(strKey);
    if (found != index.end() && found->second < iFirst)
      iFirst = found->second;
  };
  consider(m_epgIndex.byId, channel.strGuideId);
  consider(m_epgIndex.byUnderscoredName, channel.strGuideName);
  consider(m_epgIndex.byName, channel.strGuideName);
  consider(m_epgIndex.byName, channel.strName);
  return iFirst < m_vecEpgChannels.size() ? &m_vecEpgChannels[iFirst] : nullptr;
}

PVR_ERROR PVRIptvData::GetEPGForChannel(ADDON_HANDLE handle, const PVR_CHANNEL& channel,
                                        time_t iStart, time_t iEnd) {
  PVRIptvChannel* myChannel = FindChannelByUid(channel.iUniqueId);
  if (!myChannel)
    return PVR_ERROR_NO_ERROR;

  // Held from the reload decision to the last transfer, so a load on another host thread never
  // empties the guide under this walk.
  CLockObject lock(m_mutex);
  if (!m_bEpgLoaded || m_iEpgStart < iStart || m_iEpgEnd < iEnd) {
    if (LoadEPG(iStart, iEnd)) {
      m_iEpgStart = iStart;
      m_iEpgEnd = iEnd;
    }
  }

  PVRIptvEpgChannel* epg = FindEpgForChannel(*myChannel);
  if (!epg || epg->entries.empty())
    return PVR_ERROR_NO_ERROR;

  const long long iShift =
      m_bShiftOverride ? m_iShiftSeconds : myChannel->iGuideShift + m_iShiftSeconds;
  for (PVRIptvEpgEntry& entry : epg->entries) {
    if (entry.iEndTime + iShift < iStart)
      continue;

    // The tag names the channel being delivered; one guide channel may serve several.
    entry.iChannelRef = myChannel->iNumber;

    EPG_TAG tag;
    memset(&tag, 0, sizeof(EPG_TAG));
    tag.iUniqueBroadcastId = entry.iEntryUid;
    tag.strTitle = entry.strProgTitle.c_str();
    tag.iChannelNumber = entry.iChannelRef;
    tag.startTime = HostTime(entry.iStartTime + iShift);
    tag.endTime = HostTime(entry.iEndTime + iShift);
    tag.strPlotOutline = entry.strOutline.c_str();
    tag.strPlot = entry.strDescription.c_str();
    tag.strIconPath = entry.strIconUrl.c_str();
    tag.iGenreType = EPG_GENRE_USE_STRING;
    tag.iGenreSubType = 0;
    tag.strGenreDescription = entry.strCategory.c_str();
    tag.strEpisodeName = nullptr;
    PVR->TransferEpgEntry(handle, &tag);

    // The first programme starting after the window is still sent, and ends the walk.
    if (entry.iStartTime + iShift > iEnd)
      break;
  }
  return PVR_ERROR_NO_ERROR;
}

// ---- Record list ------------------------------------------------------------------------------

bool PVRIptvData::LoadRecordings(void) {
  static const DocumentMessages kMessages = {"records", kNotConfigured, kRecordsNotLoaded,
                                             "Unable parse records XML: %s",
                                             "Invalid records XML: no <records> tag found"};

  CLockObject lock(m_mutex);
  // Emptied first, so that every failure leaves an empty list.
  m_vecRecords.clear();
  DocumentLoad result = LoadDocument("records", kMessages, [this](rapidxml::xml_node<>* pRoot) {
    for (rapidxml::xml_node<>* pRecordNode = pRoot->first_node("record"); pRecordNode;
         pRecordNode = pRecordNode->next_sibling("record")) {
      PVRIptvRecording record;
      record.strRecordingId = HostFieldText(AttributeText(pRecordNode, "id"));
      record.strTitle = HostFieldText(AttributeText(pRecordNode, "title"));
      record.strStreamUrl = HostFieldText(AttributeText(pRecordNode, "url"));
      record.iRecordingTime = ParseDateTime(AttributeText(pRecordNode, "start"), true);
      record.iDuration = static_cast<int>(ReadNumber(AttributeText(pRecordNode, "duration")));
      record.iServerChannelId =
          static_cast<int>(ReadNumber(AttributeText(pRecordNode, "channel_id")));
      record.iRecordState = RecordState(AttributeText(pRecordNode, "status"));
      m_vecRecords.push_back(std::move(record));
    }
    return true;
  });
  return result == DocumentLoad::Loaded;
}

int PVRIptvData::GetRecordingAmount(void) {
  CLockObject lock(m_mutex);
  int iCount = 0;
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState == PVR_TIMER_STATE_COMPLETED)
      iCount++;
  }
  return iCount;
}

int PVRIptvData::GetTimersAmount(void) {
  CLockObject lock(m_mutex);
  int iCount = 0;
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState != PVR_TIMER_STATE_COMPLETED)
      iCount++;
  }
  return iCount;
}

PVR_ERROR PVRIptvData::GetRecordings(ADDON_HANDLE handle) {
  CLockObject lock(m_mutex);
  if (!LoadRecordings()) {
    XBMC->Log(LOG_ERROR, kRecordsNotLoaded, m_strServerUrl.c_str());
    return PVR_ERROR_SERVER_ERROR;
  }
  for (const PVRIptvRecording& record : m_vecRecords) {
    if (record.iRecordState == PVR_TIMER_STATE_COMPLETED) {
      const PVR_RECORDING recording = record.HostRecording();
      PVR->TransferRecordingEntry(handle, &recording);
    }
  }
  return PVR_ERROR_NO_ERROR;
}

PVR_ERROR PVRIptvData::GetTimers(ADDON_HANDLE handle) {
  CLockObject lock(m_mutex);
  if (!LoadRecordings()) {
    XBMC->Log(LOG_ERROR, kRecordsNotLoaded, m_strServerUrl.c_str());
    return PVR_ERROR_SERVER_ERROR;
  }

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
    PVR->TriggerRecordingUpdate();
    PVR->TriggerTimerUpdate();
  }
  return PVR_ERROR_NO_ERROR;
}

// ---- Timer commands ---------------------------------------------------------------------------

PVRIptvRecording* PVRIptvData::FindRecord(const std::string& strRecordId) {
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
  CStdString strUrl = ServerUrl(
      std::string("records/add?") + "channel_id=" + to_string(timer.iClientChannelUid) +
      "&start=" + DateTimeToString(timer.startTime) + "&end=" + DateTimeToString(timer.endTime) +
      "&name=" + url_encode(HostText(timer.strTitle)));
  return SendCommand(strUrl, "Unable to add records '%s'");
}

PVR_ERROR PVRIptvData::DeleteTimer(const PVR_TIMER& timer) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(LOG_NOTICE, "%s", kNotConfigured);
    return PVR_ERROR_FAILED;
  }

  CLockObject lock(m_mutex);
  if (!LoadRecordings()) {
    XBMC->Log(LOG_ERROR, kRecordsNotLoaded, m_strServerUrl.c_str());
    return PVR_ERROR_SERVER_ERROR;
  }

  std::string strRecordId = HostText(timer.strDirectory);
  const PVRIptvRecording* record = FindRecord(strRecordId);
  // A running recording is stopped; anything else, also a record the server no longer lists,
  // is deleted.
  const char* strCommand = (record && record->iRecordState == PVR_TIMER_STATE_RECORDING)
                               ? "records/stop?"
                               : "records/del?";
  // The id comes from outside: encoded, it can never add or change a query parameter, and an id
  // of unreserved characters reaches the server exactly as it sent it.
  CStdString strUrl = ServerUrl(std::string(strCommand) + "id=" + PercentEncode(strRecordId, true));
  return SendCommand(strUrl, "Unable to delete records '%s'");
}

PVR_ERROR PVRIptvData::UpdateTimer(const PVR_TIMER& timer) {
  CLockObject lock(m_mutex);
  if (!LoadRecordings()) {
    XBMC->Log(LOG_ERROR, kRecordsNotLoaded, m_strServerUrl.c_str());
    return PVR_ERROR_SERVER_ERROR;
  }

  const PVRIptvRecording* record = FindRecord(HostText(timer.strDirectory));
  if (!record) {
    PVR->TriggerRecordingUpdate();
    PVR->TriggerTimerUpdate();
    return PVR_ERROR_INVALID_PARAMETERS;
  }
  // Cancelling a running recording is the only change the server can carry out.
  if (record->iRecordState != PVR_TIMER_STATE_RECORDING) {
    PVR->TriggerRecordingUpdate();
    PVR->TriggerTimerUpdate();
    return PVR_ERROR_NOT_IMPLEMENTED;
  }
  if (timer.state != PVR_TIMER_STATE_CANCELLED)
    return PVR_ERROR_NOT_IMPLEMENTED;

  PVR->TriggerRecordingUpdate();
  PVR->TriggerTimerUpdate();
  // A refused stop is reported as such, not as success.
  return DeleteTimer(timer);
}

std::string PVRIptvData::DateTimeToString(time_t time) {
  struct tm timeinfo;
  char buffer[16];
  // A local year of other than four digits does not fit the fixed form: the text is empty then.
  if (!localtime_r(&time, &timeinfo) ||
      strftime(buffer, sizeof(buffer), "%d%m%Y_%H%M%S", &timeinfo) != 15)
    return std::string();
  return buffer;
}

std::string PVRIptvData::url_encode(const std::string& value) {
  return PercentEncode(value, false);
}

// ---- Utilities --------------------------------------------------------------------------------

int PVRIptvData::GetCachedFileContents(const std::string& strCachedName,
                                       const std::string& filePath, std::string& strContents,
                                       const bool bUseCache) {
  bool bNeedReload = false;
  std::string strCachedPath = GetUserFilePath(strCachedName);
  CStdString strFilePath = filePath;

  if (bUseCache && XBMC->FileExists(strCachedPath.c_str(), false)) {
    struct stat64 statCached;
    struct stat64 statOrig;
    memset(&statCached, 0, sizeof(statCached));
    memset(&statOrig, 0, sizeof(statOrig));
    XBMC->StatFile(strCachedPath.c_str(), &statCached);
    XBMC->StatFile(strFilePath.c_str(), &statOrig);
    // A source without a modification time is fetched every time.
    bNeedReload = statCached.st_mtime < statOrig.st_mtime || statOrig.st_mtime == 0;
  } else {
    bNeedReload = true;
  }

  if (!bNeedReload) {
    CStdString strCachedUrl = strCachedPath;
    return GetFileContents(strCachedUrl, strContents);
  }

  GetFileContents(strFilePath, strContents);
  if (bUseCache && !strContents.empty()) {
    void* fileHandle = XBMC->OpenFileForWrite(strCachedPath.c_str(), true);
    if (fileHandle) {
      XBMC->WriteFile(fileHandle, strContents.c_str(), static_cast<int64_t>(strContents.length()));
      XBMC->CloseFile(fileHandle);
    }
  }
  return static_cast<int>(strContents.length());
}

bool PVRIptvData::GzipInflate(const std::string& compressedBytes, std::string& uncompressedBytes) {
  uncompressedBytes.clear();
  if (compressedBytes.empty())
    return true;

  const size_t iFullLength = compressedBytes.size();
  // The buffer grows by half the input each time it is full (at least a byte, so it always grows).
  const size_t iHalfLength = iFullLength / 2 > 0 ? iFullLength / 2 : 1;
  size_t iUncompLength = iFullLength;
  char* uncomp = static_cast<char*>(calloc(iUncompLength, 1));
  if (!uncomp)
    return false;

  z_stream strm;
  memset(&strm, 0, sizeof(strm));
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressedBytes.data()));
  strm.avail_in = static_cast<uInt>(iFullLength);
  strm.total_out = 0;
  strm.zalloc = Z_NULL;
  strm.zfree = Z_NULL;

  // The installed library's own version and stream size; 31 window bits accept gzip data only.
  if (inflateInit2(&strm, 16 + MAX_WBITS) != Z_OK) {
    free(uncomp);
    return false;
  }

  bool bComplete = false;
  for (;;) {
    if (strm.total_out >= iUncompLength) {
      char* grown = static_cast<char*>(realloc(uncomp, iUncompLength + iHalfLength));
      if (!grown) {
        inflateEnd(&strm);
        free(uncomp);
        return false;
      }
      uncomp = grown;
      iUncompLength += iHalfLength;
    }
    strm.next_out = reinterpret_cast<Bytef*>(uncomp + strm.total_out);
    strm.avail_out = static_cast<uInt>(iUncompLength - strm.total_out);

    int err = inflate(&strm, Z_SYNC_FLUSH);
    if (err == Z_STREAM_END) {
      bComplete = true;
      break;
    }
    if (err != Z_OK)
      break;
  }

  // Data that ends early, is corrupt or is no gzip at all is a failure, never a short success.
  if (inflateEnd(&strm) != Z_OK || !bComplete) {
    free(uncomp);
    return false;
  }
  uncompressedBytes.append(uncomp, strm.total_out);
  free(uncomp);
  return true;
}

std::string PVRIptvData::ReadMarkerValue(std::string& strLine, const char* strMarkerName) {
  size_t iMarkerStart = strLine.find(strMarkerName);
  if (iMarkerStart == std::string::npos)
    return std::string();

  size_t iValueStart = iMarkerStart + strlen(strMarkerName);
  if (iValueStart >= strLine.length())
    return std::string();

  char cEnd = ' ';
  if (strLine[iValueStart] == '"') {
    cEnd = '"';
    iValueStart++;
  }
  size_t iValueEnd = strLine.find(cEnd, iValueStart);
  if (iValueEnd == std::string::npos)
    iValueEnd = strLine.length();
  return strLine.substr(iValueStart, iValueEnd - iValueStart);
}

int PVRIptvData::GetChannelId(const char* strChannelName, const char* strStreamUrl) {
  std::string strConcat(strChannelName ? strChannelName : "");
  strConcat.append(strStreamUrl ? strStreamUrl : "");

  // h * 33 + c over the bytes taken as signed, wrapping modulo 2^32: unsigned arithmetic wraps
  // without undefined behaviour and gives the same bits.
  uint32_t iId = 0;
  for (char c : strConcat)
    iId = iId * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));

  int32_t iSigned = static_cast<int32_t>(iId);
  // The most negative value has no positive counterpart and is answered as it is.
  if (iSigned == INT32_MIN)
    return iSigned;
  return iSigned < 0 ? -iSigned : iSigned;
}

PVRIptvChannel* PVRIptvData::FindChannel(const std::string& strId, const std::string& strName) {
  std::string strTvgName = SpacesToUnderscores(strName);

  for (PVRIptvChannel& channel : m_vecChannels) {
    if (channel.strGuideId == strId)
      return &channel;
    if (strTvgName.empty())
      continue;
    if (channel.strGuideName == strTvgName)
      return &channel;
    if (channel.strName == strName)
      return &channel;
  }
  return nullptr;
}

void PVRIptvData::ReaplyChannelsLogos(const char* strNewPath) {
  if (strNewPath && strNewPath[0] != '\0') {
    PVR->TriggerChannelUpdate();
    PVR->TriggerChannelGroupsUpdate();
  }
}
