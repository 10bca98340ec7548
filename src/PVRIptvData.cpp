#include "PVRIptvData.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "LocalDateTime.h"
#include "XmlStreamReader.h"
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

// A document asked for gzip through the host's protocol option after the address: the host then
// decodes the reply as it arrives, and a server that cannot compress answers plain. The guide and
// the record list are the large documents fetched again and again.
static std::string Compressed(const char* strResource) {
  return std::string(strResource) + "|Encoding=gzip";
}

// ---- Fetch and documents ----------------------------------------------------------------------

int PVRIptvData::GetFileContents(CStdString& url, std::string& strContent) {
  struct Keep : ContentSink {
    std::string& strContent;
    explicit Keep(std::string& strKept) : strContent(strKept) {}
    void Announced(int64_t iLength) override {
      // Sized once to the length the host announces, instead of growing and copying step by
      // step; where that much memory is not to be had, the reads themselves decide. A length of 0
      // is unknown (a reply that announces none), not empty: the body is read to its end all the
      // same.
      if (iLength <= 0)
        return;
      try {
        strContent.reserve(static_cast<size_t>(iLength));
      } catch (const std::exception&) {
      }
    }
    void Append(const char* pData, size_t iLength) override { strContent.append(pData, iLength); }
  } keep(strContent);

  strContent.clear();
  int iFetched = 0;
  try {
    // The host's fetch itself: the two fetches are replaced one without the other.
    iFetched = PVRIptvData::StreamFileContents(url, keep);
  } catch (const std::exception&) {
    // A reply too large for memory.
    iFetched = 0;
  }
  if (iFetched == 0)
    std::string().swap(strContent);
  return iFetched;
}

int PVRIptvData::StreamFileContents(CStdString& url, ContentSink& sink) {
  // The answer counts the bytes in an int: a longer reply cannot be answered.
  static const size_t kMaxContent = INT_MAX;
  void* fileHandle = XBMC->OpenFile(url.c_str(), 0);
  if (!fileHandle)
    return 0;
  // Closed on every way out, also when `sink` throws.
  struct Close {
    void* fileHandle;
    ~Close() { XBMC->CloseFile(fileHandle); }
  } close{fileHandle};

  const int64_t iLength = XBMC->GetFileLength(fileHandle);
  if (iLength > static_cast<int64_t>(kMaxContent))
    return 0;
  sink.Announced(iLength);
  size_t iFetched = 0;
  char buffer[1024];
  for (;;) {
    const unsigned int bytesRead = XBMC->ReadFile(fileHandle, buffer, sizeof(buffer));
    if (bytesRead == 0)
      break;
    // The host answers a failed read with -1, which arrives as the largest unsigned number; no
    // sound read answers more than it was asked for.
    if (bytesRead > sizeof(buffer) || bytesRead > kMaxContent - iFetched)
      return 0;
    iFetched += bytesRead;
    sink.Append(buffer, bytesRead);
  }
  return static_cast<int>(iFetched);
}

template <typename Walk>
PVRIptvData::DocumentLoad PVRIptvData::LoadDocument(const char* strResource,
                                                    const DocumentMessages& messages,
                                                    DocumentParse parse, Walk walk) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(LOG_NOTICE, "%s", messages.strNotConfigured);
    return DocumentLoad::NotConfigured;
  }

  CStdString strUrl = ServerUrl(std::string("xbmc.pvr") + "/" + strResource);
  if (parse == DocumentParse::Streamed)
    return LoadStreamedDocument(strUrl, messages, walk);

  // The loader's own copy of the reply: the parse writes into it and ends at its first NUL.
  std::string strContent;
  int iFetched = 0;
  try {
    iFetched = GetFileContents(strUrl, strContent);
  } catch (const std::exception&) {
    // No memory for the reply: nothing was fetched.
    std::string().swap(strContent);
  }
  if (iFetched == 0) {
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
    // The parser recurses once per level: a deeper document would exhaust the thread's stack.
    if (XmlNestingDepth(strContent.c_str(), kMaxXmlNesting) > kMaxXmlNesting) {
      XBMC->Log(LOG_ERROR, messages.strParseFailed, kXmlTooDeep);
      return DocumentLoad::Failed;
    }
    xmlDoc.parse<0>(&strContent[0]);
    rapidxml::xml_node<>* pRootElement = xmlDoc.first_node(messages.strRoot);
    if (!pRootElement) {
      XBMC->Log(LOG_ERROR, "%s", messages.strNoRoot);
      return DocumentLoad::Failed;
    }
    return walk(pRootElement) ? DocumentLoad::Loaded : DocumentLoad::Failed;
  } catch (const std::exception& error) {
    // rapidxml's parse_error, or running out of memory half-way (both are std::exceptions and
    // are logged with their own text): the load fails and the loader keeps nothing of it.
    XBMC->Log(LOG_ERROR, messages.strParseFailed, error.what());
    return DocumentLoad::Failed;
  }
}

// The reply is read as it arrives, one child of the root at a time; the outcome, its logs and
// what the walks see are those of the whole document's parse. The answer waits for the end of the
// reply: a fetch that fails at its very end is a failed fetch, whatever the walks read before.
template <typename Walk>
PVRIptvData::DocumentLoad PVRIptvData::LoadStreamedDocument(CStdString& strUrl,
                                                            const DocumentMessages& messages,
                                                            Walk& walk) {
  XmlStreamReader reader(messages.strRoot,
                         [&walk](rapidxml::xml_node<>* pRoot) { return walk(pRoot); });
  struct Feed : ContentSink {
    XmlStreamReader& reader;
    explicit Feed(XmlStreamReader& streamReader) : reader(streamReader) {}
    void Append(const char* pData, size_t iLength) override { reader.Feed(pData, iLength); }
  } feed(reader);
  int iFetched = 0;
  try {
    iFetched = StreamFileContents(strUrl, feed);
  } catch (const std::exception&) {
    iFetched = 0;
  }
  if (iFetched == 0) {
    XBMC->Log(LOG_ERROR, messages.strFetchFailed, m_strServerUrl.c_str(), 1);
    return DocumentLoad::FetchFailed;
  }
  reader.Finish();
  switch (reader.Result()) {
    case XmlStreamReader::kRead:
      return DocumentLoad::Loaded;
    case XmlStreamReader::kNoRoot:
      XBMC->Log(LOG_ERROR, "%s", messages.strNoRoot);
      return DocumentLoad::Failed;
    default:
      // A walk that answered false reports nothing, as in the whole document's load.
      if (!reader.Error().empty())
        XBMC->Log(LOG_ERROR, messages.strParseFailed, reader.Error().c_str());
      return DocumentLoad::Failed;
  }
}

// ---- Playlist ---------------------------------------------------------------------------------

bool PVRIptvData::LoadPlayList(void) {
  static const DocumentMessages kMessages = {
      "result", kNotConfigured, "Unable to load playlist file '%s'",
      "Unable parse channels XML: %s", "Invalid Playlist XML: no <result> tag found"};

  DocumentLoad result = LoadDocument(
      "playlist", kMessages, DocumentParse::Whole, [this](rapidxml::xml_node<>* pRoot) {
        if (!PlaylistReportsSuccess(pRoot))
          return false;
        if (rapidxml::xml_node<>* pCategories = pRoot->first_node("categories"))
          ReadCategories(pCategories);
        if (rapidxml::xml_node<>* pChannels = pRoot->first_node("channels"))
          ReadChannels(pChannels);
        return true;
      });

  if (result != DocumentLoad::Loaded) {
    // A load that failed half-way keeps nothing, as one that failed to parse.
    m_vecChannels.clear();
    m_vecGroups.clear();
    m_groupByName.clear();
    return false;
  }
  m_channelByUid.clear();
  for (size_t i = 0; i < m_vecChannels.size(); i++)
    m_channelByUid.emplace(static_cast<unsigned int>(m_vecChannels[i].iServerId), i);
  if (m_vecChannels.empty())
    XBMC->Log(LOG_ERROR, "Unable to load channels from server '%s'", m_strServerUrl.c_str());
  XBMC->Log(LOG_NOTICE, "Loaded %d channels.", static_cast<int>(m_vecChannels.size()));
  return true;
}

bool PVRIptvData::PlaylistReportsSuccess(const rapidxml::xml_node<>* pRoot) {
  // No "state" or "success" reads as success: only a value starting with 0 reports failure.
  std::string strSuccess = ChildValue(pRoot->first_node("state"), "success");
  if (!strSuccess.empty() && strSuccess[0] == '0') {
    XBMC->Log(LOG_ERROR, "Error get playlist: %s", ChildValue(pRoot, "error").c_str());
    return false;
  }
  return true;
}

void PVRIptvData::ReadCategories(const rapidxml::xml_node<>* pCategories) {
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
    m_groupByName.emplace(strName, m_vecGroups.size());
    m_vecGroups.push_back(std::move(group));
  }
}

void PVRIptvData::ReadChannels(const rapidxml::xml_node<>* pChannels) {
  int iChannelNumber = 0;
  for (rapidxml::xml_node<>* pChannelNode = pChannels->first_node("channel"); pChannelNode;
       pChannelNode = pChannelNode->next_sibling("channel")) {
    // Every element counts, so dropped channels leave gaps in the numbering.
    iChannelNumber++;
    ReadChannel(pChannelNode, iChannelNumber);
  }
}

void PVRIptvData::ReadChannel(const rapidxml::xml_node<>* pChannelNode, int iChannelNumber) {
  CStdString strId;
  if (!GetAttributeValue(pChannelNode, "id", strId))
    return;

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
  channel.strPlayUrl = ServerUrl("channels/play?id=" + static_cast<const std::string&>(strId));

  CStdString strGroup;
  if (!GetAttributeValue(pChannelNode, "group", strGroup))
    return;
  long iGroup = ReadNumber(strGroup);
  // A position beyond the group list leaves the channel without a group.
  if (iGroup > 0 && static_cast<size_t>(iGroup) <= m_vecGroups.size()) {
    PVRIptvChannelGroup& group = m_vecGroups[iGroup - 1];
    channel.bRadioChannel = group.bRadioGroup;
    group.channelIndexes.push_back(static_cast<int>(m_vecChannels.size()));
  }
  m_vecChannels.push_back(std::move(channel));
}

PVRIptvChannelGroup* PVRIptvData::FindGroup(const std::string& strName) {
  auto found = m_groupByName.find(strName);
  return found == m_groupByName.end() ? nullptr : &m_vecGroups[found->second];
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

// Reads guide channels into a new guide beside the stored one; the load swaps it in once the
// whole document has been read.
class PVRIptvData::GuideReader {
 public:
  GuideReader(PVRIptvData& store, time_t iStart, time_t iEnd)
      : m_store(store), m_iStart(iStart), m_iEnd(iEnd), m_iShift(g_iEPGTimeShift) {}

  // The guide channels below `pRoot`, in document order, appended to the new guide.
  void Read(const rapidxml::xml_node<>* pRoot) {
    for (const rapidxml::xml_node<>* pChannelNode = pRoot->first_node("channel"); pChannelNode;
         pChannelNode = pChannelNode->next_sibling("channel"))
      ReadChannel(pChannelNode);
  }

  std::vector<PVRIptvEpgChannel> m_vecChannels;
  PVRIptvEpgIndex m_index;

 private:
  // The same date text means the same time throughout one load: mktime, which reads the zone
  // information (and with no TZ set looks at /etc/localtime each time), runs through the store's
  // own ParseDateTime once per hour of the guide, or once per distinct text in an hour in which
  // the offset changes. Texts of other shapes go to it every time.
  class DateTimes {
   public:
    time_t Of(PVRIptvData& store, const rapidxml::xml_attribute<>* pAttribute) {
      const char* strText = pAttribute->value();
      if (pAttribute->value_size() != 12)
        return store.ParseDateTime(strText, true);
      // A programme mostly starts when the one before it stopped.
      if (m_bLast && memcmp(strText, m_strLast, 12) == 0)
        return m_iLastTime;
      // Day, month and year, then hour and minute, each as a number: 32-bit sums on every build.
      uint32_t iDate = 0, iClock = 0;
      for (int i = 0; i < 12; i++) {
        const uint32_t iDigit = static_cast<unsigned char>(strText[i]) - static_cast<uint32_t>('0');
        if (iDigit > 9)
          return store.ParseDateTime(strText, true);
        if (i < 8)
          iDate = iDate * 10 + iDigit;
        else
          iClock = iClock * 10 + iDigit;
      }

      // Open addressing; one more than the digits read as a number, so that 0 marks a free slot.
      const uint64_t iKey = ((static_cast<uint64_t>(iDate) << 14) | iClock) + 1;
      if (2 * (m_iUsed + 1) > m_slots.size())
        Grow();
      const size_t iMask = m_slots.size() - 1;
      size_t i = Hash(iKey) & iMask;
      while (m_slots[i].iKey != iKey && m_slots[i].iKey != 0)
        i = (i + 1) & iMask;
      if (m_slots[i].iKey == 0) {
        m_slots[i] = Slot{iKey, TextTime(store, strText, iDate, iClock)};
        m_iUsed++;
      }
      memcpy(m_strLast, strText, 12);
      m_bLast = true;
      m_iLastTime = m_slots[i].iTime;
      return m_iLastTime;
    }

   private:
    // The time of a digits-only text from the instant its hour begins, when the clock runs evenly
    // through that hour (its first and last minute lie 59 minutes apart, as every minute between
    // them then does): ParseDateTime runs twice per hour of the guide rather than for every
    // distinct text, and with no TZ set each conversion costs glibc a look at /etc/localtime. An
    // hour in which the offset changes, and minutes past 59, go to ParseDateTime as they are.
    time_t TextTime(PVRIptvData& store, const char* strText, uint32_t iDate, uint32_t iClock) {
      const uint32_t iMinute = iClock % 100;
      if (iMinute > 59)
        return store.ParseDateTime(strText, true);
      const uint64_t iHourKey = static_cast<uint64_t>(iDate) * 100 + iClock / 100;
      std::unordered_map<uint64_t, HourStart>::const_iterator found = m_hours.find(iHourKey);
      if (found == m_hours.end()) {
        char strHour[13];
        memcpy(strHour, strText, 10);
        memcpy(strHour + 10, "00", 3);
        const time_t iStart = store.ParseDateTime(strHour, true);
        memcpy(strHour + 10, "59", 3);
        const time_t iLastMinute = store.ParseDateTime(strHour, true);
        const time_t iFailed = static_cast<time_t>(-1);
        const bool bEven =
            iStart != iFailed && iLastMinute != iFailed && iLastMinute - iStart == 59 * 60;
        found = m_hours.emplace(iHourKey, HourStart{iStart, bEven}).first;
      }
      if (!found->second.bEven)
        return store.ParseDateTime(strText, true);
      return found->second.iStart + static_cast<time_t>(iMinute) * 60;
    }

    struct HourStart {
      time_t iStart;
      bool bEven;  // whether every minute of the hour is iStart and that many minutes
    };
    std::unordered_map<uint64_t, HourStart> m_hours;

    struct Slot {
      uint64_t iKey;
      time_t iTime;
    };
    static size_t Hash(uint64_t iKey) {
      uint32_t iHash = static_cast<uint32_t>(iKey) * 0x9E3779B1u ^
                       static_cast<uint32_t>(iKey >> 32) * 0x85EBCA77u;
      return iHash ^ (iHash >> 15);
    }
    void Grow() {
      std::vector<Slot> old(m_slots.empty() ? 2048 : 2 * m_slots.size(), Slot{0, 0});
      old.swap(m_slots);
      const size_t iMask = m_slots.size() - 1;
      for (const Slot& slot : old) {
        if (slot.iKey == 0)
          continue;
        size_t i = Hash(slot.iKey) & iMask;
        while (m_slots[i].iKey != 0)
          i = (i + 1) & iMask;
        m_slots[i] = slot;
      }
    }
    std::vector<Slot> m_slots;
    size_t m_iUsed = 0;
    // The last digits-only text and its time.
    bool m_bLast = false;
    char m_strLast[12];
    time_t m_iLastTime = 0;
  };

  void ReadChannel(const rapidxml::xml_node<>* pChannelNode) {
    PVRIptvEpgChannel epgChannel;
    epgChannel.strEpgId = AttributeText(pChannelNode, "id");
    epgChannel.strEpgName = AttributeText(pChannelNode, "name");

    // Built in reused buffers and then copied at their exact size: the stored guide keeps no room
    // for growth.
    m_strTexts.assign(1, '\0');
    m_entries.clear();
    m_categories.clear();
    epgChannel.iFirstEntryUid = m_iEntryUid + 1;
    for (const rapidxml::xml_node<>* pProgram = pChannelNode->first_node("program"); pProgram;
         pProgram = pProgram->next_sibling("program")) {
      const rapidxml::xml_attribute<>* pStart = pProgram->first_attribute("start");
      const rapidxml::xml_attribute<>* pStop = pProgram->first_attribute("stop");
      if (!pStart || !pStop)
        continue;
      const time_t iTmpStart = m_dates.Of(m_store, pStart);
      const time_t iTmpEnd = ProgrammeEnd(iTmpStart, m_dates.Of(m_store, pStop));
      // A programme that only touches the window at one end is kept; 64-bit sums keep times near
      // the end of the 32-bit range exact.
      if (iTmpEnd + m_iShift < m_iStart || iTmpStart + m_iShift > m_iEnd)
        continue;

      PVRIptvEpgEntry entry;
      ++m_iEntryUid;
      entry.iStartTime = iTmpStart;
      entry.iEndTime = iTmpEnd;
      entry.iProgTitle = AddText(pProgram->first_attribute("title"));
      entry.iCategory = AddCategory(pProgram->first_attribute("category"));
      const rapidxml::xml_node<>* pDescription = pProgram->first_node("description");
      entry.iDescription =
          pDescription ? AddText(pDescription->value(), pDescription->value_size()) : 0;
      const rapidxml::xml_node<>* pIcon = pProgram->first_node("icon");
      entry.iIconUrl = pIcon ? AddText(pIcon->first_attribute("src")) : 0;
      m_entries.push_back(entry);
    }
    epgChannel.entries =
        decltype(epgChannel.entries)(m_entries.begin(), m_entries.end(), m_entryMemory);
    epgChannel.strTexts = std::string(m_strTexts);

    const size_t iPosition = m_vecChannels.size();
    m_index.Add(epgChannel.strEpgId, epgChannel.strEpgName, iPosition);
    m_vecChannels.push_back(std::move(epgChannel));
  }

  // The text's offset in the channel's text block; an absent or empty text is the empty text.
  uint32_t AddText(const char* strText, size_t iLength) {
    if (iLength == 0)
      return 0;
    const uint32_t iOffset = static_cast<uint32_t>(m_strTexts.length());
    m_strTexts.append(strText, iLength).push_back('\0');
    return iOffset;
  }
  uint32_t AddText(const rapidxml::xml_attribute<>* pAttribute) {
    return pAttribute ? AddText(pAttribute->value(), pAttribute->value_size()) : 0;
  }
  // A channel's programmes share a few categories, so each of the channel's first distinct ones
  // is kept once in its text block; beyond them a category is kept as it comes, so that a channel
  // of many categories costs no more than a look at the few.
  uint32_t AddCategory(const rapidxml::xml_attribute<>* pAttribute) {
    static const size_t kSharedCategories = 16;
    if (!pAttribute || pAttribute->value_size() == 0)
      return 0;
    const char* strText = pAttribute->value();
    const size_t iLength = pAttribute->value_size();
    for (const KeptText& kept : m_categories) {
      const char* strKept = m_strTexts.data() + kept.iOffset;
      if (kept.iLength == iLength && memcmp(strKept, strText, iLength) == 0)
        return kept.iOffset;
    }
    const uint32_t iOffset = AddText(strText, iLength);
    if (m_categories.size() < kSharedCategories)
      m_categories.push_back(KeptText{iOffset, iLength});
    return iOffset;
  }

  PVRIptvData& m_store;
  const time_t m_iStart;
  const time_t m_iEnd;
  // The shift in force when the load began.
  const long long m_iShift;
  // Numbers run over the whole document, not per channel.
  int m_iEntryUid = 0;
  DateTimes m_dates;
  // Where the new guide's programme lists are kept.
  PVRIptvEpgAllocator<PVRIptvEpgEntry> m_entryMemory{std::make_shared<PVRIptvEpgArena>()};
  std::string m_strTexts;
  std::vector<PVRIptvEpgEntry> m_entries;
  // The categories of the channel being read that its text block holds once.
  struct KeptText {
    uint32_t iOffset;
    size_t iLength;
  };
  std::vector<KeptText> m_categories;
};

bool PVRIptvData::LoadEPG(time_t iStart, time_t iEnd) {
  static const DocumentMessages kMessages = {
      "programms", "EPG file path is not configured. EPG not loaded.",
      "Unable to load EPG file '%s':  file is missing or empty. :%dth try.",
      "Unable parse EPG XML: %s", "Invalid EPG XML: no <programms> tag found"};

  CLockObject lock(m_guideMutex);
  GuideReader reader(*this, iStart, iEnd);
  DocumentLoad result = LoadDocument(Compressed("epg").c_str(), kMessages, m_guideParse,
                                     [&reader](const rapidxml::xml_node<>* pRoot) {
                                       reader.Read(pRoot);
                                       return true;
                                     });

  // Only a failed fetch leaves the flag alone, so the next request tries again.
  if (result != DocumentLoad::FetchFailed)
    m_bEpgLoaded = true;
  if (result != DocumentLoad::Loaded)
    return false;
  // The new guide and its index go in together; the old ones leave with the reader.
  m_vecEpgChannels.swap(reader.m_vecChannels);
  std::swap(m_epgIndex, reader.m_index);
  m_epgOfChannel.clear();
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
  // The server writes local time; the zone's rules decide on summer time, so that a text means
  // the same instant whatever was read before it.
  return LocalTimeToInstant(timeinfo);
}

PVRIptvEpgChannel* PVRIptvData::FindEpg(const std::string& strId) {
  CLockObject lock(m_guideMutex);
  const size_t iFound = m_epgIndex.ById(strId, m_vecEpgChannels.size());
  return iFound < m_vecEpgChannels.size() ? &m_vecEpgChannels[iFound] : nullptr;
}

PVRIptvEpgChannel* PVRIptvData::FindEpgForChannel(PVRIptvChannel& channel) {
  CLockObject lock(m_guideMutex);
  // A channel of the line-up, which never changes, keeps the answer until the next guide: every
  // request after a load finds its guide channel without hashing a name.
  int* pKnown = nullptr;
  std::less<const PVRIptvChannel*> before;
  if (!before(&channel, m_vecChannels.data()) &&
      before(&channel, m_vecChannels.data() + m_vecChannels.size())) {
    if (m_epgOfChannel.size() != m_vecChannels.size())
      m_epgOfChannel.assign(m_vecChannels.size(), kEpgUnknown);
    pKnown = &m_epgOfChannel[&channel - m_vecChannels.data()];
    if (*pKnown != kEpgUnknown)
      return *pKnown == kNoEpg ? nullptr : &m_vecEpgChannels[*pKnown];
  }

  // The first guide channel, in document order, that matches by id, by its name with spaces as
  // underscores, or by its name as written. An empty id or name identifies nothing: a guide
  // channel without one would otherwise be handed to every channel that lacks one too.
  const size_t iFirst = m_epgIndex.First(channel.strGuideId, channel.strGuideName, channel.strName,
                                         m_vecEpgChannels.size());
  const bool bFound = iFirst < m_vecEpgChannels.size();
  if (pKnown)
    *pKnown = bFound ? static_cast<int>(iFirst) : kNoEpg;
  return bFound ? &m_vecEpgChannels[iFirst] : nullptr;
}

PVR_ERROR PVRIptvData::GetEPGForChannel(ADDON_HANDLE handle, const PVR_CHANNEL& channel,
                                        time_t iStart, time_t iEnd) {
  PVRIptvChannel* myChannel = FindChannelByUid(channel.iUniqueId);
  if (!myChannel)
    return PVR_ERROR_NO_ERROR;

  // Held from the reload decision to the last transfer, so a load on another host thread never
  // replaces the guide under this walk.
  CLockObject lock(m_guideMutex);
  if (!m_bEpgLoaded || m_iEpgStart < iStart || m_iEpgEnd < iEnd) {
    if (LoadEPG(iStart, iEnd)) {
      m_iEpgStart = iStart;
      m_iEpgEnd = iEnd;
    }
  }

  const PVRIptvEpgChannel* epg = FindEpgForChannel(*myChannel);
  if (!epg || epg->entries.empty())
    return PVR_ERROR_NO_ERROR;

  const long long iShift =
      m_bShiftOverride ? m_iShiftSeconds : myChannel->iGuideShift + m_iShiftSeconds;
  // One tag for the whole walk: the host copies it during each transfer, and the fields that are
  // the same for every programme of the channel are filled once.
  EPG_TAG tag;
  memset(&tag, 0, sizeof(EPG_TAG));
  // The tag names the channel being delivered; one guide channel may serve several.
  tag.iChannelNumber = myChannel->iNumber;
  tag.iGenreType = EPG_GENRE_USE_STRING;
  tag.iGenreSubType = 0;
  tag.strEpisodeName = nullptr;
  for (size_t i = 0; i < epg->entries.size(); i++) {
    const PVRIptvEpgEntry& entry = epg->entries[i];
    if (entry.iEndTime + iShift < iStart)
      continue;

    tag.iUniqueBroadcastId = epg->EntryUid(i);
    tag.strTitle = epg->Text(entry.iProgTitle);
    tag.startTime = HostTime(entry.iStartTime + iShift);
    tag.endTime = HostTime(entry.iEndTime + iShift);
    tag.strPlotOutline = epg->Text(entry.iDescription);
    tag.strPlot = tag.strPlotOutline;
    tag.strIconPath = epg->Text(entry.iIconUrl);
    tag.strGenreDescription = epg->Text(entry.iCategory);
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
  DocumentLoad result = LoadDocument(
      Compressed("records").c_str(), kMessages, m_recordsParse,
      [this](rapidxml::xml_node<>* pRoot) {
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
  // A load that failed half-way keeps nothing, as one that failed to parse.
  if (result != DocumentLoad::Loaded)
    m_vecRecords.clear();
  return result == DocumentLoad::Loaded;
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
  CLockObject lock(m_mutex);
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

// ---- Timer commands ---------------------------------------------------------------------------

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
  if (!ReloadRecords())
    return PVR_ERROR_SERVER_ERROR;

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
