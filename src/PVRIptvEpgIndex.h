#pragma once
// The guide's id index: for each guide id and name, the position of the first guide channel (in
// document order) that has it, so that a request finds its guide channel without walking
// thousands of them. Built by every guide load that reads the guide, beside the new guide.

#include <cstddef>
#include <string>
#include <unordered_map>

class PVRIptvEpgIndex {
 public:
  // Notes the guide channel at `iPosition`, which comes after every one noted before; a key
  // already noted keeps its earlier position.
  void Add(const std::string& strId, const std::string& strName, size_t iPosition);
  // The position of the first guide channel whose id is `strId`, or `iNone`.
  size_t ById(const std::string& strId, size_t iNone) const;
  // The position of the first guide channel that matches by `strGuideId`, by its name with spaces
  // as underscores equal to `strGuideName`, by its name equal to `strGuideName` or to `strName`;
  // or `iNone`. An empty id or name identifies nothing.
  size_t First(const std::string& strGuideId, const std::string& strGuideName,
               const std::string& strName, size_t iNone) const;

 private:
  typedef std::unordered_map<std::string, size_t> Positions;
  static void Consider(const Positions& positions, const std::string& strKey, size_t& iFirst);

  Positions m_byId;
  Positions m_byName;             // as written
  Positions m_byUnderscoredName;  // spaces as underscores
};

// Guide names write spaces as underscores.
std::string SpacesToUnderscores(std::string strName);
