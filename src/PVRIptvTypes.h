#pragma once
// What the store keeps (PVRIptvData.h): a channel and a group of the playlist, a guide channel and
// its programmes, a server record; and the small text helpers its records and the shell share.
// The store fills them; its delivery builds the host's records from them.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <p8-platform/util/StdString.h>

#include "PVRIptvEpgPool.h"
#include "host/xbmc_pvr_types.h"

#include <rapidxml/rapidxml.hpp>

typedef CStdStr<char> CStdString;

// One programme of the guide. Its texts lie in its guide channel's text block, each followed by a
// zero byte, at the offsets below (offset 0 is the empty text). The description is kept once and
// serves as both the plot outline and the plot. Its unique id is not kept here: the ids of a
// channel's programmes follow one another (PVRIptvEpgChannel::EntryUid), and without one the
// record has no padding on 64-bit builds.
struct PVRIptvEpgEntry {
  time_t iStartTime;
  time_t iEndTime;
  uint32_t iProgTitle;
  uint32_t iDescription;
  uint32_t iIconUrl;
  uint32_t iCategory;
};

struct PVRIptvEpgChannel {
  std::string strEpgId;
  std::string strEpgName;
  std::vector<PVRIptvEpgEntry, PVRIptvEpgAllocator<PVRIptvEpgEntry>> entries;
  // The texts of `entries`, each followed by a zero byte; it begins with the empty text.
  std::string strTexts;
  // The unique id of the first of `entries`; the ids of the others follow it in order.
  int iFirstEntryUid = 0;

  // The unique id of `entries[iIndex]`.
  int EntryUid(size_t iIndex) const { return iFirstEntryUid + static_cast<int>(iIndex); }

  // The zero-terminated text at `iOffset` of the text block; valid while the channel is unchanged.
  const char* Text(uint32_t iOffset) const { return strTexts.c_str() + iOffset; }
};

struct PVRIptvChannel {
  bool bRadioChannel;
  int iServerId;
  int iNumber;
  int iEncryption;
  int iGuideShift;
  std::string strName;
  std::string strLogoUrl;
  std::string strPlayUrl;
  std::string strGuideId;
  std::string strGuideName;
  std::string strGuideLogo;
};

struct PVRIptvChannelGroup {
  bool bRadioGroup;
  int iCategoryId;
  std::string strCategoryName;
  std::vector<int> channelIndexes;  // positions in m_vecChannels
};

// One server record: a finished recording (state 3) or a timer (any other state). It keeps what
// the host's records are made of, each text at its own length (cut to the 1023 bytes a host text
// field holds), so that a long list of small records stays small; the host's recording and timer
// records are built only when they are delivered.
struct PVRIptvRecording {
  std::string strRecordingId;  // the server's record id, also the host's directory text
  std::string strTitle;
  std::string strStreamUrl;
  time_t iRecordingTime;
  int iDuration;  // seconds
  int iServerChannelId;
  int iRecordState;  // host timer-state number

  // The host's recording record: id, title, stream URL, directory (the id again), recording time
  // and duration; every other byte zero.
  PVR_RECORDING HostRecording() const;
};

// Finds the first attribute of `node` named `name` (null: the first attribute). Found: `value`
// becomes its text and the answer is true. Not found: false, and `value` is left as it was.
template <class Ch>
bool GetAttributeValue(const rapidxml::xml_node<Ch>* node, const char* name, CStdString& value) {
  rapidxml::xml_attribute<Ch>* attribute = node->first_attribute(name);
  if (!attribute)
    return false;
  value = attribute->value();
  return true;
}

// Writes `value` with "%d".
std::string to_string(int value);

// Copies at most 1023 bytes of `text` into a 1024-byte host text field, always terminated.
void CopyHostText(char (&field)[PVR_ADDON_NAME_STRING_LENGTH], const std::string& text);
