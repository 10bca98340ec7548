#pragma once
// The guide's reader, private to the guide's load (PVRIptvGuide.cpp): reads the guide channels of
// a document into a new guide and its index, beside the stored guide, keeping the programmes that
// overlap the load's window (shifted by the shift in force when the load began). The load swaps
// the new guide in once the whole document has been read. Date texts go through the store's own
// ParseDateTime, each distinct text of twelve digits once per load (DateTimes).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "PVRIptvData.h"
#include "PVRIptvEpgIndex.h"
#include "PVRIptvEpgPool.h"
#include "PVRIptvTimeTable.h"

class PVRIptvEpgReader {
 public:
  PVRIptvEpgReader(PVRIptvData& store, time_t iStart, time_t iEnd);

  // The guide channels below `pRoot`, in document order, appended to the new guide.
  void Read(const rapidxml::xml_node<>* pRoot);

  // The new guide and its index, for the load to swap with the stored ones.
  std::vector<PVRIptvEpgChannel>& Channels() { return m_vecChannels; }
  PVRIptvEpgIndex& Index() { return m_index; }

 private:
  // The same date text means the same time throughout one load: mktime, which reads the zone
  // information (and with no TZ set looks at /etc/localtime each time), runs through the store's
  // own ParseDateTime once per hour of the guide, or once per distinct text in an hour in which
  // the offset changes. Texts of other shapes go to it every time.
  class DateTimes {
   public:
    time_t Of(PVRIptvData& store, const rapidxml::xml_attribute<>* pAttribute);

   private:
    // The time of a digits-only text from the instant its hour begins, when the clock runs evenly
    // through that hour (its first and last minute lie 59 minutes apart, as every minute between
    // them then does): ParseDateTime runs twice per hour of the guide rather than for every
    // distinct text, and with no TZ set each conversion costs glibc a look at /etc/localtime. An
    // hour in which the offset changes, and minutes past 59, go to ParseDateTime as they are.
    time_t TextTime(PVRIptvData& store, const char* strText, uint32_t iDate, uint32_t iClock);

    struct HourStart {
      time_t iStart;
      bool bEven;  // whether every minute of the hour is iStart and that many minutes
    };
    std::unordered_map<uint64_t, HourStart> m_hours;
    // Each digits-only text met, by its digits read as a number.
    PVRIptvTimeTable m_texts;
    // The last digits-only text and its time.
    bool m_bLast = false;
    char m_strLast[12];
    time_t m_iLastTime = 0;
  };

  void ReadChannel(const rapidxml::xml_node<>* pChannelNode);
  // The text's offset in the channel's text block; an absent or empty text is the empty text.
  uint32_t AddText(const char* strText, size_t iLength);
  uint32_t AddText(const rapidxml::xml_attribute<>* pAttribute);
  // A channel's programmes share a few categories, so each of the channel's first distinct ones
  // is kept once in its text block; beyond them a category is kept as it comes, so that a channel
  // of many categories costs no more than a look at the few.
  uint32_t AddCategory(const rapidxml::xml_attribute<>* pAttribute);

  std::vector<PVRIptvEpgChannel> m_vecChannels;
  PVRIptvEpgIndex m_index;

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
