// The guide: its load for a window (read by PVRIptvEpgReader into a new guide beside the stored
// one), the lookup of a channel's guide channel, and the delivery of a channel's programmes to the
// host.

#include "PVRIptvData.h"

#include <cstring>
#include <functional>
#include <utility>

#include "PVRIptvDocumentLoad.h"
#include "PVRIptvEpgReader.h"
#include "PVRIptvStoreText.h"
#include "host/HostBindings.h"

using ADDON::LOG_NOTICE;

bool PVRIptvData::LoadEPG(time_t iStart, time_t iEnd) {
  static const DocumentMessages kMessages = {
      "programms", "EPG file path is not configured. EPG not loaded.",
      "Unable to load EPG file '%s':  file is missing or empty. :%dth try.",
      "Unable parse EPG XML: %s", "Invalid EPG XML: no <programms> tag found"};

  PVRIptvLock lock(m_guideMutex);
  PVRIptvEpgReader reader(*this, iStart, iEnd);
  DocumentLoad result = LoadDocument(ServerPath::Guide, kMessages, GuideParse(),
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
  m_vecEpgChannels.swap(reader.Channels());
  std::swap(m_epgIndex, reader.Index());
  m_epgOfChannel.clear();
  XBMC->Log(LOG_NOTICE, "EPG Loaded.");
  return true;
}

PVRIptvData::DocumentParse PVRIptvData::GuideParse(void) const {
  return DocumentParse::Streamed;
}

PVRIptvEpgChannel* PVRIptvData::FindEpg(const std::string& strId) {
  PVRIptvLock lock(m_guideMutex);
  const size_t iFound = m_epgIndex.ById(strId, m_vecEpgChannels.size());
  return iFound < m_vecEpgChannels.size() ? &m_vecEpgChannels[iFound] : nullptr;
}

PVRIptvEpgChannel* PVRIptvData::FindEpgForChannel(PVRIptvChannel& channel) {
  PVRIptvLock lock(m_guideMutex);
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
  PVRIptvLock lock(m_guideMutex);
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
