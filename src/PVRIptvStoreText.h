#pragma once
// The store's own small helpers, shared by the files of its subsystems (PVRIptvPlaylist.cpp,
// PVRIptvGuide.cpp, PVRIptvEpgReader.cpp, PVRIptvRecords.cpp, PVRIptvTimers.cpp) and by nothing
// else: the notice of a missing server URL, host text fields and host times, ASCII comparison,
// and reading attributes and numbers of a document. Inline, so that every file compiles its calls
// as when one file held the store: the guide's load and delivery make some of them for every
// programme.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "PVRIptvData.h"

inline const char* const kNotConfigured =
    "Quellvar Server URL is not configured. Channels not loaded.";

// ASCII letters folded to lower case, whatever locale the host runs in.
inline bool EqualsNoCaseAscii(const std::string& a, const char* b) {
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
inline std::string HostFieldText(std::string strText) {
  if (strText.length() > PVR_ADDON_NAME_STRING_LENGTH - 1)
    strText.resize(PVR_ADDON_NAME_STRING_LENGTH - 1);
  return strText;
}

// `iSeconds` as the platform's time value. Times it cannot hold (past 19 January 2038 or before
// December 1901 where it has 32 bits) become its nearest limit instead of wrapping, so that an end
// is never handed over before its start. Where it has 64 bits nothing changes.
inline time_t HostTime(long long iSeconds) {
  return static_cast<time_t>(
      std::max<long long>(std::numeric_limits<time_t>::min(),
                          std::min<long long>(std::numeric_limits<time_t>::max(), iSeconds)));
}

// A host text field up to its terminator, never past the field.
inline std::string HostText(const char (&field)[PVR_ADDON_NAME_STRING_LENGTH]) {
  return std::string(field, strnlen(field, sizeof(field)));
}

// An attribute's text, empty when the element lacks it.
inline std::string AttributeText(const rapidxml::xml_node<>* pNode, const char* strName) {
  CStdString strValue;
  GetAttributeValue(pNode, strName, strValue);
  // Moved out as the standard string it is, not copied.
  return std::move(static_cast<std::string&>(strValue));
}

// The value of the first child element `strName`, empty when there is none.
inline std::string ChildValue(const rapidxml::xml_node<>* pNode, const char* strName) {
  const rapidxml::xml_node<>* pChild = pNode ? pNode->first_node(strName) : nullptr;
  return pChild ? std::string(pChild->value(), pChild->value_size()) : std::string();
}

// A decimal number as strtol reads it (leading blanks, a sign, digits up to the first other
// character; no digits give 0), saturated at the 32-bit limits: the media center's 32-bit build
// reads exactly this, and the 64-bit build must give the same channels, durations and ids for the
// same document instead of wrapping.
inline long ReadNumber(const std::string& strText) {
  const long iValue = strtol(strText.c_str(), nullptr, 10);
  return std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, iValue));
}
