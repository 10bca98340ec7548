// The playlist: its load at construction (groups, channels and the lookups beside them, which stay
// unchanged afterwards) and the delivery of channels, groups and group members to the host.

#include "PVRIptvData.h"

#include <cstring>

#include "PVRIptvDocumentLoad.h"
#include "PVRIptvStoreText.h"
#include "host/HostBindings.h"

using ADDON::LOG_ERROR;
using ADDON::LOG_NOTICE;

namespace {

// The streaming service's logo location; the playlist names each logo file below it.
const char* const kLogoBaseUrl = "https://www.quellvar.tv/uploads/";

}  // namespace

// False leaves the line-up and the groups empty. A document without channels is logged as an error
// but still counts as loaded.
bool PVRIptvData::LoadPlayList(void) {
  static const DocumentMessages kMessages = {
      "result", kNotConfigured, "Unable to load playlist file '%s'",
      "Unable parse channels XML: %s", "Invalid Playlist XML: no <result> tag found"};

  DocumentLoad result = LoadDocument(
      ServerPath::Playlist, kMessages, DocumentParse::Whole, [this](rapidxml::xml_node<>* pRoot) {
        // Asked first, so that after a reported failure no groups or channels are read.
        if (!PlaylistReportsSuccess(pRoot))
          return false;
        if (rapidxml::xml_node<>* pCategories = pRoot->first_node("categories"))
          ReadCategories(pCategories);
        // After the categories, wherever the two stand in the document: ReadChannel looks its
        // group up in m_vecGroups, which must be complete by then.
        if (rapidxml::xml_node<>* pChannels = pRoot->first_node("channels"))
          ReadChannels(pChannels);
        return true;
      });

  if (result != DocumentLoad::Loaded) {
    // A load that failed half-way keeps nothing, as one that failed to parse.
    m_vecChannels.clear();
    m_vecGroups.clear();
    // The names map to positions in m_vecGroups, so both are emptied together; a name left behind
    // would lead FindGroup outside the list.
    m_groupByName.clear();
    return false;
  }
  // Built by position once the list is complete. emplace keeps the first channel of an id: ids 7,
  // 9, 7 lead 7 to position 0 and 9 to position 1, and the third channel is listed but not found
  // by its id.
  m_channelByUid.clear();
  for (size_t i = 0; i < m_vecChannels.size(); i++)
    m_channelByUid.emplace(static_cast<unsigned int>(m_vecChannels[i].iServerId), i);
  if (m_vecChannels.empty())
    XBMC->Log(LOG_ERROR, "Unable to load channels from server '%s'", m_strServerUrl.c_str());
  XBMC->Log(LOG_NOTICE, "Loaded %d channels.", static_cast<int>(m_vecChannels.size()));
  return true;
}

// The verdict is the "success" child of "state", while the message comes from the "error" child of
// the root itself. Only the first character counts, so "01" fails as "0" does.
bool PVRIptvData::PlaylistReportsSuccess(const rapidxml::xml_node<>* pRoot) {
  // No "state" or "success" reads as success: only a value starting with 0 reports failure.
  std::string strSuccess = ChildValue(pRoot->first_node("state"), "success");
  if (!strSuccess.empty() && strSuccess[0] == '0') {
    XBMC->Log(LOG_ERROR, "Error get playlist: %s", ChildValue(pRoot, "error").c_str());
    return false;
  }
  return true;
}

// Groups keep document order, because a channel names its group by position in this list, not by
// the category id.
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
    // Groups read here are all television, and ReadChannel copies the flag to their channels, so a
    // radio request gets none of them from GetChannels or GetChannelGroups.
    group.bRadioGroup = false;
    group.iCategoryId = static_cast<int>(ReadNumber(strId));
    group.strCategoryName = strName;
    // Done before the push, while the size is still the new group's position.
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
    // Three elements of which the second has no id give the numbers 1 and 3.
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
  // With no shift of the channel's own, GetEPGForChannel moves its programmes by m_iShiftSeconds
  // alone.
  channel.iGuideShift = 0;
  channel.iServerId = static_cast<int>(ReadNumber(strId));
  // Kept as written, so that the guide channel whose id is this text is found by id.
  channel.strGuideId = AttributeText(pChannelNode, "epg_id");
  channel.strName = AttributeText(pChannelNode, "name");
  channel.strGuideName = channel.strName;
  channel.strLogoUrl = kLogoBaseUrl + AttributeText(pChannelNode, "logo");
  channel.strGuideLogo = channel.strLogoUrl;
  channel.strPlayUrl = ServerUrl(ServerPath::ChannelStream, "id=" + strId);

  CStdString strGroup;
  if (!GetAttributeValue(pChannelNode, "group", strGroup))
    return;
  long iGroup = ReadNumber(strGroup);
  // A position beyond the group list leaves the channel without a group.
  if (iGroup > 0 && static_cast<size_t>(iGroup) <= m_vecGroups.size()) {
    // Positions count from 1: "2" is m_vecGroups[1], and 0 or less has failed the test above.
    PVRIptvChannelGroup& group = m_vecGroups[iGroup - 1];
    channel.bRadioChannel = group.bRadioGroup;
    // The channel is appended just below, so the present size is the index it will have.
    group.channelIndexes.push_back(static_cast<int>(m_vecChannels.size()));
  }
  m_vecChannels.push_back(std::move(channel));
}

// The pointer goes into m_vecGroups and holds only until a group is added; null means that no
// group has the name.
PVRIptvChannelGroup* PVRIptvData::FindGroup(const std::string& strName) {
  auto found = m_groupByName.find(strName);
  return found == m_groupByName.end() ? nullptr : &m_vecGroups[found->second];
}

// Counts television and radio together, whereas GetChannels sends one kind per call.
int PVRIptvData::GetChannelsAmount(void) {
  return static_cast<int>(m_vecChannels.size());
}

PVR_ERROR PVRIptvData::GetChannels(ADDON_HANDLE handle, bool bRadio) {
  for (const PVRIptvChannel& channel : m_vecChannels) {
    if (channel.bRadioChannel != bRadio)
      continue;
    PVR_CHANNEL xbmcChannel;
    // Zeroed so that fields not set below reach the host as zero or empty text rather than stack
    // remains.
    memset(&xbmcChannel, 0, sizeof(PVR_CHANNEL));
    // The host hands this number back to name the channel, and FindChannelByUid looks it up.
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

// Returns the stored channel, not a copy: FindEpgForChannel works out the slot of its remembered
// answer from the address inside m_vecChannels. Null for an unknown id.
PVRIptvChannel* PVRIptvData::FindChannelByUid(unsigned int iUniqueId) {
  auto found = m_channelByUid.find(iUniqueId);
  return found == m_channelByUid.end() ? nullptr : &m_vecChannels[found->second];
}

// Writes only the fields below: the guide id, guide name, guide logo and guide shift of myChannel
// stay as the caller had them, and an unknown id changes nothing.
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

// A group goes out by name without its id; GetChannelGroupMembers finds it again by that name,
// which works because ReadCategories keeps one group per name.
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

// An unknown group is no error: the host just gets no members.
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
    // Must equal the iUniqueId that GetChannels sends, since it ties the member to its channel.
    xbmcGroupMember.iChannelUniqueId = channel.iServerId;
    xbmcGroupMember.iChannelNumber = channel.iNumber;
    PVR->TransferChannelGroupMember(handle, &xbmcGroupMember);
  }
  return PVR_ERROR_NO_ERROR;
}
