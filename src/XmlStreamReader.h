#pragma once
// Reads an XML document handed over in pieces, as they arrive, with the outcome of rapidxml's
// parse<0> of the whole text: the same elements read, the same error text, a failure wherever the
// whole parse fails. It holds only the unfinished part: the child of a top-level element that has
// not yet ended (one guide channel, say) and the bytes after it. Each child, once its bytes are
// in, is parsed with rapidxml inside a wrapper element, where it meets the parser in the state
// the whole parse meets it in (the contents of an element), and dropped. The scanner of parse<0>'s
// rules finds where children end, counts the nesting, and marks the bytes from which the whole
// parse would fail; its error text then comes from rapidxml itself, parsing those bytes.
//
// Precedence is the whole load's: elements nested deeper than the bound before any fault in the
// structure fail the load with kXmlTooDeep (the whole load checks the nesting before it parses);
// then the first parse error; then the first failure of a walk (the whole load walks only a
// document that parsed).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "XmlScanner.h"

class XmlStreamReader {
 public:
  // Reads the children of the first top-level element named `strRoot`: `pRoot` is an element
  // holding one child of it. False, or an exception, fails the load; after the first failure no
  // more children are walked.
  typedef std::function<bool(rapidxml::xml_node<>* pRoot)> ChildWalk;

  XmlStreamReader(const char* strRoot, ChildWalk walk);
  XmlStreamReader(const XmlStreamReader&) = delete;
  XmlStreamReader& operator=(const XmlStreamReader&) = delete;

  // The next bytes of the reply; the text ends at its first zero byte, as the parser's does.
  // Never throws: running out of memory fails the load with the exception's text.
  void Feed(const char* pData, size_t iLength);
  // The reply is complete: what is still unfinished is read to the end of the text.
  void Finish();

  enum Outcome { kRead, kNoRoot, kFailed };
  // After Finish: kRead when the document parsed, the root was found and every walk succeeded.
  Outcome Result() const;
  // For kFailed: the error text (empty when a walk answered false).
  const std::string& Error() const { return m_strError; }

 private:
  // Scans and reads what the bytes held so far allow, one token at a time through the steps
  // below.
  void Advance();
  // Whether a step lets the scan go on to the next token or ends it until more bytes arrive (or
  // for good, once m_bDone is set).
  enum Step { kNext, kStop };
  // Steps past a byte order mark at the start; false while too few bytes tell whether there is
  // one.
  bool SkipByteOrderMark();
  // The held bytes are scanned to their end: the scan waits, or with the reply complete it ends.
  Step ScannedToEnd();
  // Character data at `p` (offset `iToken`), which runs to the next '<'.
  Step CharacterData(const char* p, size_t iToken);
  // A closing tag at `p` inside an element.
  Step ClosingTag(const char* p, size_t iToken);
  // Any other markup at `p`: a start tag, an empty element, a comment, a declaration.
  Step Markup(const char* p, size_t iToken);
  // The node of `Markup` at the top level, `bOpened` when it is an element's start tag.
  void TopLevelNode(const char* p, size_t iToken, bool bOpened);
  // The scan stopped at `pStop`, a fault in the structure where the text ends there only once
  // the reply is complete; true when more bytes may still change that.
  bool Unfinished(const char* pStop) const;
  // The token at offset `iToken` needs more bytes; it is scanned again once the bytes after it
  // have doubled, so that a long token costs linear time.
  void Wait(size_t iToken);
  // The structure is faulty from the unfinished child (or top-level node) on: rapidxml's error
  // for those bytes, unless an earlier error is known.
  void FaultInStructure(bool bInElement);
  // Parses the bytes [iBegin, iEnd) in place, after the wrapper's start tag when `bOpen` is set
  // and before its closing tag when `bClose` is, and walks them when `bWalk` is set.
  void ReadChild(size_t iBegin, size_t iEnd, bool bOpen, bool bClose, bool bWalk);
  void Fail(std::string& strError, bool& bFailed, const char* strText);
  // Room for `iMore` bytes after the held ones (and the wrapper's closing tag and a zero).
  void MakeRoom(size_t iMore);

  const std::string m_strOpen;   // the wrapper's start tag
  const std::string m_strClose;  // its closing tag
  const std::string m_strRoot;
  ChildWalk m_walk;
  XmlScanner m_scanner{kMaxXmlNesting};
  rapidxml::xml_document<> m_document;
  std::string m_strSaved;  // the bytes a wrapper's closing tag lies over

  // The held bytes: [m_iBegin, m_iEnd) of m_pBuffer, followed by a zero. Before m_iBegin there is
  // always room for the wrapper's start tag.
  std::unique_ptr<char[]> m_pBuffer;
  size_t m_iCapacity = 0;
  size_t m_iBegin = 0;       // the unfinished child or node, or the next byte to scan
  size_t m_iScan = 0;        // the next token
  size_t m_iEnd = 0;         // past the last byte held
  size_t m_iRetry = 0;       // no scan before m_iEnd reaches this
  int m_iDepth = 0;          // elements open at m_iScan
  bool m_bStarted = false;   // the byte order mark is behind
  bool m_bComplete = false;  // the text ended (a zero byte, or the end of the reply)
  bool m_bDone = false;      // nothing more is read: the end, a fault or too deep a nesting
  bool m_bInRoot = false;    // the open top-level element is the root
  bool m_bRootFound = false;

  bool m_bTooDeep = false;
  bool m_bParseFailed = false;
  std::string m_strParseError;
  bool m_bWalkFailed = false;
  std::string m_strWalkError;
  std::string m_strError;
};
