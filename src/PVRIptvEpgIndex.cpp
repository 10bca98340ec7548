/*
 * Each guide channel is entered under its id, its name and its underscored name. A lookup probes
 * the maps separately and keeps the lowest position found, so the earliest guide channel wins
 * whichever key matched.
 */
#include "PVRIptvEpgIndex.h"

std::string SpacesToUnderscores(std::string strName) {
  for (char& c : strName) {
    if (c == ' ')
      c = '_';
  }
  return strName;
}

void PVRIptvEpgIndex::Add(const std::string& strId, const std::string& strName, size_t iPosition) {
  m_byId.emplace(strId, iPosition);
  m_byName.emplace(strName, iPosition);
  m_byUnderscoredName.emplace(SpacesToUnderscores(strName), iPosition);
}

size_t PVRIptvEpgIndex::ById(const std::string& strId, size_t iNone) const {
  auto found = m_byId.find(strId);
  return found == m_byId.end() ? iNone : found->second;
}

void PVRIptvEpgIndex::Consider(const Positions& positions, const std::string& strKey,
                               size_t& iFirst) {
  // Add stores empty keys too, so without this test a channel lacking a guide name would match the
  // first unnamed guide channel.
  if (strKey.empty())
    return;
  auto found = positions.find(strKey);
  if (found != positions.end() && found->second < iFirst)
    iFirst = found->second;
}

size_t PVRIptvEpgIndex::First(const std::string& strGuideId, const std::string& strGuideName,
                              const std::string& strName, size_t iNone) const {
  // `iNone` must exceed every stored position, because Consider accepts only smaller ones.
  size_t iFirst = iNone;
  Consider(m_byId, strGuideId, iFirst);
  Consider(m_byUnderscoredName, strGuideName, iFirst);
  Consider(m_byName, strGuideName, iFirst);
  Consider(m_byName, strName, iFirst);
  return iFirst;
}
