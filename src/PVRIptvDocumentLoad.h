#pragma once
// The one loader skeleton of the store's three documents (playlist, guide, record list), included
// by the files of their loaders alone: PVRIptvData::LoadDocument and LoadStreamedDocument, and the
// messages with which a loader reports each of its steps. See PVRIptvData.h for what a load
// answers and logs.

#include <exception>
#include <string>

#include "PVRIptvData.h"
#include "PVRIptvStreamFeed.h"
#include "XmlStreamReader.h"
#include "host/HostBindings.h"

// The messages with which one document loader reports each step.
struct PVRIptvData::DocumentMessages {
  const char* strRoot;           // the root element
  const char* strNotConfigured;  // notice, no argument
  const char* strFetchFailed;    // error: %s the base URL, and %d the attempt where it says so
  const char* strParseFailed;    // error: %s the XML reader's message
  const char* strNoRoot;         // error, no argument
};

template <typename Walk>
PVRIptvData::DocumentLoad PVRIptvData::LoadDocument(ServerPath document,
                                                    const DocumentMessages& messages,
                                                    DocumentParse parse, Walk walk) {
  if (m_strServerUrl.empty()) {
    XBMC->Log(ADDON::LOG_NOTICE, "%s", messages.strNotConfigured);
    return DocumentLoad::NotConfigured;
  }

  CStdString strUrl = ServerUrl(document);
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
    XBMC->Log(ADDON::LOG_ERROR, messages.strFetchFailed, m_strServerUrl.c_str(), 1);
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
      XBMC->Log(ADDON::LOG_ERROR, messages.strParseFailed, kXmlTooDeep);
      return DocumentLoad::Failed;
    }
    xmlDoc.parse<0>(&strContent[0]);
    rapidxml::xml_node<>* pRootElement = xmlDoc.first_node(messages.strRoot);
    if (!pRootElement) {
      XBMC->Log(ADDON::LOG_ERROR, "%s", messages.strNoRoot);
      return DocumentLoad::Failed;
    }
    return walk(pRootElement) ? DocumentLoad::Loaded : DocumentLoad::Failed;
  } catch (const std::exception& error) {
    // rapidxml's parse_error, or running out of memory half-way (both are std::exceptions and
    // are logged with their own text): the load fails and the loader keeps nothing of it.
    XBMC->Log(ADDON::LOG_ERROR, messages.strParseFailed, error.what());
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
  PVRIptvStreamFeed feed(reader);
  int iFetched = 0;
  try {
    iFetched = StreamFileContents(strUrl, feed);
  } catch (const std::exception&) {
    iFetched = 0;
  }
  if (iFetched == 0) {
    XBMC->Log(ADDON::LOG_ERROR, messages.strFetchFailed, m_strServerUrl.c_str(), 1);
    return DocumentLoad::FetchFailed;
  }
  reader.Finish();
  switch (reader.Result()) {
    case XmlStreamReader::kRead:
      return DocumentLoad::Loaded;
    case XmlStreamReader::kNoRoot:
      XBMC->Log(ADDON::LOG_ERROR, "%s", messages.strNoRoot);
      return DocumentLoad::Failed;
    default:
      // A walk that answered false reports nothing, as in the whole document's load.
      if (!reader.Error().empty())
        XBMC->Log(ADDON::LOG_ERROR, messages.strParseFailed, reader.Error().c_str());
      return DocumentLoad::Failed;
  }
}
