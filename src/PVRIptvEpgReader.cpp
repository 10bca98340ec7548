/*
 * Turns a parsed guide document into a list of guide channels and an index over them, both held by
 * the reader until the load takes them. Read walks the channel elements; ReadChannel collects one
 * channel's programmes and texts in buffers that it empties for the next. Programmes refer to
 * their texts by offsets into the channel's own text block. Date texts pass through DateTimes,
 * whose memory of texts and hours lasts as long as the reader, so one reader serves one load.
 */
#include "PVRIptvEpgReader.h"

#include <cstring>

#include "AddonSettings.h"
#include "LocalDateTime.h"
#include "PVRIptvStoreText.h"

PVRIptvEpgReader::PVRIptvEpgReader(PVRIptvData& store, time_t iStart, time_t iEnd)
    : m_store(store), m_iStart(iStart), m_iEnd(iEnd), m_iShift(g_iEPGTimeShift) {}

void PVRIptvEpgReader::Read(const rapidxml::xml_node<>* pRoot) {
  for (const rapidxml::xml_node<>* pChannelNode = pRoot->first_node("channel"); pChannelNode;
       pChannelNode = pChannelNode->next_sibling("channel"))
    ReadChannel(pChannelNode);
}

// Tries the cheapest way first: the last text, then the table of texts, then TextTime. Only
// digits-only texts are remembered as the last one, so a match needs no digit check.
time_t PVRIptvEpgReader::DateTimes::Of(PVRIptvData& store,
                                       const rapidxml::xml_attribute<>* pAttribute) {
  const char* strText = pAttribute->value();
  if (pAttribute->value_size() != 12)
    return store.ParseDateTime(strText, true);
  // A programme mostly starts when the one before it stopped.
  if (m_bLast && memcmp(strText, m_strLast, 12) == 0)
    return m_iLastTime;
  // Day, month and year, then hour and minute, each as a number: 32-bit sums on every build.
  uint32_t iDate = 0, iClock = 0;
  for (int i = 0; i < 12; i++) {
    // Unsigned, so a character below '0' wraps to a huge number and the one test against 9 catches
    // both sides: a space, 32 - 48, becomes 4294967280.
    const uint32_t iDigit = static_cast<unsigned char>(strText[i]) - static_cast<uint32_t>('0');
    if (iDigit > 9)
      return store.ParseDateTime(strText, true);
    if (i < 8)
      iDate = iDate * 10 + iDigit;
    else
      iClock = iClock * 10 + iDigit;
  }

  // One more than the digits read as a number, so that no text has the key 0.
  const uint64_t iKey = ((static_cast<uint64_t>(iDate) << 14) | iClock) + 1;
  // The clock part is at most 9999 and fits the key's low 14 bits (up to 16383), so the two parts
  // never mix: 150120241830 gives iDate 15012024 and iClock 1830.
  const time_t iTime = m_texts.Get(iKey, [&] { return TextTime(store, strText, iDate, iClock); });
  memcpy(m_strLast, strText, 12);
  m_bLast = true;
  m_iLastTime = iTime;
  return m_iLastTime;
}

time_t PVRIptvEpgReader::DateTimes::TextTime(PVRIptvData& store, const char* strText,
                                             uint32_t iDate, uint32_t iClock) {
  const uint32_t iMinute = iClock % 100;
  if (iMinute > 59)
    return store.ParseDateTime(strText, true);
  // For 150120241830 the hour key is 1501202418 and the minute 30, so an even hour answers with
  // its start plus 1800 seconds.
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
    // Uneven hours are stored too, so that their two probes are not repeated.
    found = m_hours.emplace(iHourKey, HourStart{iStart, bEven}).first;
  }
  if (!found->second.bEven)
    return store.ParseDateTime(strText, true);
  return found->second.iStart + static_cast<time_t>(iMinute) * 60;
}

void PVRIptvEpgReader::ReadChannel(const rapidxml::xml_node<>* pChannelNode) {
  PVRIptvEpgChannel epgChannel;
  epgChannel.strEpgId = AttributeText(pChannelNode, "id");
  epgChannel.strEpgName = AttributeText(pChannelNode, "name");

  // Built in reused buffers and then copied at their exact size: the stored guide keeps no room
  // for growth.
  m_strTexts.assign(1, '\0');
  m_entries.clear();
  m_categories.clear();
  // Only kept programmes take a number, so a channel's numbers run without gaps: after 40 in
  // earlier channels, the third one kept here has 43.
  epgChannel.iFirstEntryUid = m_iEntryUid + 1;
  for (const rapidxml::xml_node<>* pProgram = pChannelNode->first_node("program"); pProgram;
       pProgram = pProgram->next_sibling("program")) {
    const rapidxml::xml_attribute<>* pStart = pProgram->first_attribute("start");
    const rapidxml::xml_attribute<>* pStop = pProgram->first_attribute("stop");
    if (!pStart || !pStop)
      continue;
    // Start before stop, so that a digits-only stop is the text remembered when the next
    // programme's start is looked up.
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
  // Indexed before the move below, which takes the id and name out of epgChannel; iPosition is the
  // place the channel is about to get.
  m_index.Add(epgChannel.strEpgId, epgChannel.strEpgName, iPosition);
  m_vecChannels.push_back(std::move(epgChannel));
}

// The block begins with a lone terminator at offset 0, which serves as every empty text. In a
// fresh block "News" goes to offset 1 and the next text to 6.
uint32_t PVRIptvEpgReader::AddText(const char* strText, size_t iLength) {
  if (iLength == 0)
    return 0;
  const uint32_t iOffset = static_cast<uint32_t>(m_strTexts.length());
  m_strTexts.append(strText, iLength).push_back('\0');
  return iOffset;
}

uint32_t PVRIptvEpgReader::AddText(const rapidxml::xml_attribute<>* pAttribute) {
  return pAttribute ? AddText(pAttribute->value(), pAttribute->value_size()) : 0;
}

uint32_t PVRIptvEpgReader::AddCategory(const rapidxml::xml_attribute<>* pAttribute) {
  static const size_t kSharedCategories = 16;
  if (!pAttribute || pAttribute->value_size() == 0)
    return 0;
  const char* strText = pAttribute->value();
  const size_t iLength = pAttribute->value_size();
  for (const KeptText& kept : m_categories) {
    // Kept as offsets, not pointers, because appending to m_strTexts may move its characters.
    const char* strKept = m_strTexts.data() + kept.iOffset;
    if (kept.iLength == iLength && memcmp(strKept, strText, iLength) == 0)
      return kept.iOffset;
  }
  const uint32_t iOffset = AddText(strText, iLength);
  // From the seventeenth distinct category on, a text is appended anew at each use; the first
  // sixteen stay shared.
  if (m_categories.size() < kSharedCategories)
    m_categories.push_back(KeptText{iOffset, iLength});
  return iOffset;
}
