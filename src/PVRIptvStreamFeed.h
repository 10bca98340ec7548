#pragma once
// The streamed load's feed: a ContentSink that hands every piece of a reply, as it arrives, to an
// XmlStreamReader. The store's streamed document load reads through it (PVRIptvDocumentLoad.h);
// so can anything else that drives the reader with a reply fetched through the store.

#include <cstddef>

#include "PVRIptvData.h"
#include "XmlStreamReader.h"

class PVRIptvStreamFeed : public PVRIptvData::ContentSink {
 public:
  // Feeds `reader`, which must outlive the feed; the caller calls its Finish once the reply is
  // complete.
  explicit PVRIptvStreamFeed(XmlStreamReader& reader) : m_reader(reader) {}
  void Append(const char* pData, size_t iLength) override { m_reader.Feed(pData, iLength); }

 private:
  XmlStreamReader& m_reader;
};
