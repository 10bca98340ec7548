/*
 * Turns an XML reply that arrives in pieces into calls of a walk, one child of the root element at
 * a time. Feed appends to one buffer and Advance steps through its tokens; once a child is
 * complete, ReadChild puts the root's tags around it and has rapidxml parse it in place. The held
 * child begins at m_iBegin, scanning resumes at m_iScan and the bytes end at m_iEnd. Finish must
 * follow the last Feed, as it reads what is left and settles the error text.
 */
#include "XmlStreamReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

XmlStreamReader::XmlStreamReader(const char* strRoot, ChildWalk walk)
    : m_strOpen(std::string("<") + strRoot + ">"),
      m_strClose(std::string("</") + strRoot + ">"),
      m_strRoot(strRoot),
      m_walk(std::move(walk)) {
  // The space before these positions stays free for the opening tag: m_iBegin never falls below
  // it, so ReadChild can write the tag in front of a child.
  m_iBegin = m_iScan = m_iEnd = m_strOpen.size();
}

void XmlStreamReader::Feed(const char* pData, size_t iLength) {
  // After the text's end, and once nothing more is read, the rest of the reply only passes by.
  if (m_bComplete || m_bDone)
    return;
  try {
    // A zero byte ends the text: of "abc", a zero and "xyz" only the first three bytes are
    // appended, and later pieces are ignored.
    if (const void* pZero = memchr(pData, '\0', iLength)) {
      iLength = static_cast<size_t>(static_cast<const char*>(pZero) - pData);
      m_bComplete = true;
    }
    MakeRoom(iLength);
    memcpy(m_pBuffer.get() + m_iEnd, pData, iLength);
    m_iEnd += iLength;
    m_pBuffer[m_iEnd] = '\0';
    Advance();
  } catch (const std::exception& error) {
    Fail(m_strParseError, m_bParseFailed, error.what());
    m_bDone = true;
  }
}

void XmlStreamReader::Finish() {
  if (!m_bComplete && !m_bDone) {
    m_bComplete = true;
    try {
      MakeRoom(0);
      m_pBuffer[m_iEnd] = '\0';
      Advance();
    } catch (const std::exception& error) {
      Fail(m_strParseError, m_bParseFailed, error.what());
    }
  }
  m_bDone = true;
  // Excessive nesting outranks a parse error, and that a failed walk, whichever came first.
  if (m_bTooDeep)
    m_strError = kXmlTooDeep;
  else if (m_bParseFailed)
    m_strError = m_strParseError;
  else if (m_bWalkFailed)
    m_strError = m_strWalkError;
}

XmlStreamReader::Outcome XmlStreamReader::Result() const {
  if (m_bTooDeep || m_bParseFailed || m_bWalkFailed)
    return kFailed;
  return m_bRootFound ? kRead : kNoRoot;
}

// Keeps space for a closing tag and a zero behind the new bytes. With root "tv" (4 bytes opening,
// 6 tail), 104 held bytes and 4000 more need 4114; a capacity of 4096 then becomes 8228, and the
// held bytes move to position 4.
void XmlStreamReader::MakeRoom(size_t iMore) {
  const size_t iHead = m_strOpen.size();
  const size_t iTail = m_strClose.size() + 1;
  if (m_pBuffer && m_iEnd + iMore + iTail <= m_iCapacity)
    return;
  const size_t iHeld = m_iEnd - m_iBegin;
  const size_t iNeeded = iHead + iHeld + iMore + iTail;
  char* pTarget = m_pBuffer.get();
  std::unique_ptr<char[]> pGrown;
  // The held bytes move to the front while that leaves half the room free, so that a move is
  // paid for by as many bytes appended; otherwise the room doubles.
  if (!m_pBuffer || 2 * iNeeded > m_iCapacity) {
    const size_t iCapacity = std::max<size_t>({2 * m_iCapacity, 2 * iNeeded, 4096});
    pGrown.reset(new char[iCapacity]());
    pTarget = pGrown.get();
    m_iCapacity = iCapacity;
  }
  if (iHeld > 0)
    memmove(pTarget + iHead, m_pBuffer.get() + m_iBegin, iHeld);
  const size_t iShift = m_iBegin - iHead;
  m_iBegin -= iShift;
  m_iScan -= iShift;
  m_iEnd -= iShift;
  m_iRetry = m_iRetry > iShift ? m_iRetry - iShift : 0;
  if (pGrown)
    m_pBuffer = std::move(pGrown);
  m_pBuffer[m_iEnd] = '\0';
}

// A stop at the terminating zero means a cut token only while more bytes may come; in a complete
// text it is a fault.
bool XmlStreamReader::Unfinished(const char* pStop) const {
  return !m_bComplete && pStop == m_pBuffer.get() + m_iEnd;
}

// A token at 100 cut off at 160 is tried again once the end reaches 220, so a long token arriving
// in small pieces is not rescanned for each.
void XmlStreamReader::Wait(size_t iToken) {
  m_iScan = iToken;
  m_iRetry = m_iEnd + std::max<size_t>(m_iEnd - iToken, 1);
}

void XmlStreamReader::Fail(std::string& strError, bool& bFailed, const char* strText) {
  if (bFailed)
    return;
  bFailed = true;
  strError = strText;
}

void XmlStreamReader::Advance() {
  // A complete text ignores m_iRetry, as no more bytes would come to reach it.
  if (m_bDone || (!m_bComplete && m_iEnd < m_iRetry))
    return;
  if (!m_bStarted && !SkipByteOrderMark())
    return;

  const char* const pBase = m_pBuffer.get();
  const char* const pEnd = pBase + m_iEnd;
  for (;;) {
    const char* p = XmlSkip(pBase + m_iScan, kXmlClasses.whitespace);
    const size_t iToken = static_cast<size_t>(p - pBase);
    m_iScan = iToken;
    // Between the children of a top-level element, and between top-level nodes, everything
    // before is read: a new child or node begins here.
    if (m_iDepth <= 1)
      m_iBegin = iToken;
    Step step;
    if (p == pEnd)
      step = ScannedToEnd();
    else if (*p != '<')
      step = CharacterData(p, iToken);
    else if (p[1] == '/' && m_iDepth > 0)
      step = ClosingTag(p, iToken);
    else
      step = Markup(p, iToken);
    if (step == kStop)
      return;
  }
}

bool XmlStreamReader::SkipByteOrderMark() {
  const char* const pBase = m_pBuffer.get();
  // Fewer than three bytes that match the mark so far, even none, leave the question open until
  // more arrive.
  const size_t iHave = m_iEnd - m_iScan;
  if (iHave < 3 && !m_bComplete && memcmp(pBase + m_iScan, kXmlByteOrderMark, iHave) == 0)
    return false;
  if (XmlStartsWith(pBase + m_iScan, kXmlByteOrderMark))
    m_iScan += 3;
  m_bStarted = true;
  return true;
}

XmlStreamReader::Step XmlStreamReader::ScannedToEnd() {
  if (!m_bComplete)
    return kStop;
  if (m_iDepth > 0)
    FaultInStructure(true);
  m_bDone = true;
  return kStop;
}

XmlStreamReader::Step XmlStreamReader::CharacterData(const char* p, size_t iToken) {
  if (m_iDepth == 0) {
    FaultInStructure(false);
    return kStop;
  }
  const char* const pBase = m_pBuffer.get();
  // Character data runs to the next '<'.
  const void* pNext = memchr(p, '<', static_cast<size_t>(pBase + m_iEnd - p));
  if (!pNext) {
    if (!m_bComplete) {
      Wait(iToken);
      return kStop;
    }
    FaultInStructure(true);
    return kStop;
  }
  m_iScan = static_cast<size_t>(static_cast<const char*>(pNext) - pBase);
  if (m_iDepth == 1)
    ReadChild(m_iBegin, m_iScan, true, true, m_bInRoot);
  return kNext;
}

XmlStreamReader::Step XmlStreamReader::ClosingTag(const char* p, size_t iToken) {
  const char* q = p;
  if (m_scanner.ClosingTag(q) != XmlScanner::kComplete) {
    if (Unfinished(m_scanner.Fault())) {
      Wait(iToken);
      return kStop;
    }
    FaultInStructure(true);
    return kStop;
  }
  m_iScan = static_cast<size_t>(q - m_pBuffer.get());
  // Going from 2 to 1 completes the held child; a closing tag further down only becomes part of
  // it.
  if (--m_iDepth == 1)
    ReadChild(m_iBegin, m_iScan, true, true, m_bInRoot);
  else if (m_iDepth == 0)
    m_bInRoot = false;
  return kNext;
}

XmlStreamReader::Step XmlStreamReader::Markup(const char* p, size_t iToken) {
  const char* q = p + 1;
  bool bOpened = false;
  const XmlScanner::Outcome outcome = m_scanner.Node(q, m_iDepth, bOpened);
  if (outcome == XmlScanner::kTooDeep) {
    m_bTooDeep = true;
    m_bDone = true;
    return kStop;
  }
  if (outcome == XmlScanner::kFaulty) {
    if (Unfinished(m_scanner.Fault())) {
      Wait(iToken);
      return kStop;
    }
    FaultInStructure(m_iDepth > 0);
    return kStop;
  }
  m_iScan = static_cast<size_t>(q - m_pBuffer.get());
  if (m_iDepth > 0) {
    if (bOpened)
      ++m_iDepth;
    else if (m_iDepth == 1)
      ReadChild(m_iBegin, m_iScan, true, true, m_bInRoot);
    return kNext;
  }
  TopLevelNode(p, iToken, bOpened);
  return kNext;
}

void XmlStreamReader::TopLevelNode(const char* p, size_t iToken, bool bOpened) {
  // The first element named as the root is the one whose children are read.
  const size_t iRoot = m_strRoot.size();
  // The byte after the name must end it: for root "tv" an element tv matches and tvx does not.
  const bool bRoot = p[1] != '?' && p[1] != '!' && !m_bRootFound &&
                     strncmp(p + 1, m_strRoot.c_str(), iRoot) == 0 &&
                     !kXmlClasses.nodeName[static_cast<unsigned char>(p[1 + iRoot])];
  if (bRoot)
    m_bRootFound = true;
  // A start tag alone is parsed with a closing tag after it, for the faults in its attributes.
  ReadChild(iToken, m_iScan, false, bOpened, false);
  if (bOpened) {
    m_iDepth = 1;
    m_bInRoot = bRoot;
  }
}

// Parses the held bytes again to get rapidxml's own message; even a parse that passes is recorded
// as a failure. The buffer is not restored, so m_bDone must stop all further reading.
void XmlStreamReader::FaultInStructure(bool bInElement) {
  m_bDone = true;
  if (m_bParseFailed)
    return;
  char* pText = m_pBuffer.get() + m_iBegin;
  if (bInElement) {
    pText -= m_strOpen.size();
    memcpy(pText, m_strOpen.data(), m_strOpen.size());
  } else {
    // A blank first, so that bytes of a byte order mark here are not skipped as at the start.
    *--pText = ' ';
  }
  m_document.clear();
  try {
    // The held bytes end with a zero: the parser stops where the whole parse stops.
    m_document.parse<0>(pText);
    Fail(m_strParseError, m_bParseFailed, "unexpected end of data");
  } catch (const rapidxml::parse_error& error) {
    Fail(m_strParseError, m_bParseFailed, error.what());
  }
  m_document.clear();
}

void XmlStreamReader::ReadChild(size_t iBegin, size_t iEnd, bool bOpen, bool bClose, bool bWalk) {
  // Scanning goes on after a parse error, as excessive nesting may still turn up, but no child is
  // parsed any more.
  if (m_bParseFailed)
    return;
  char* const pBase = m_pBuffer.get();
  char* pText = pBase + iBegin;
  if (bOpen) {
    pText -= m_strOpen.size();
    memcpy(pText, m_strOpen.data(), m_strOpen.size());
  }
  // The closing tag and a zero go over the bytes after the child, which are put back after.
  const size_t iTail = bClose ? m_strClose.size() : 0;
  // These bytes may reach past m_iEnd; MakeRoom has reserved that space.
  m_strSaved.assign(pBase + iEnd, iTail + 1);
  memcpy(pBase + iEnd, m_strClose.data(), iTail);
  pBase[iEnd + iTail] = '\0';
  struct PutBack {
    XmlStreamReader& reader;
    char* pWhere;
    ~PutBack() {
      // Runs on every way out. The document is emptied first, since its nodes point into the text.
      reader.m_document.clear();
      memcpy(pWhere, reader.m_strSaved.data(), reader.m_strSaved.size());
    }
  } putBack{*this, pBase + iEnd};

  m_document.clear();
  try {
    m_document.parse<0>(pText);
  } catch (const rapidxml::parse_error& error) {
    Fail(m_strParseError, m_bParseFailed, error.what());
    return;
  }
  // After a failed walk children are still parsed, because a later parse error takes precedence.
  if (!bWalk || m_bWalkFailed)
    return;
  try {
    // The walk gets the root element with this child alone; the nodes are gone once this method
    // returns.
    if (!m_walk(m_document.first_node()))
      Fail(m_strWalkError, m_bWalkFailed, "");
  } catch (const std::exception& error) {
    Fail(m_strWalkError, m_bWalkFailed, error.what());
  }
}
