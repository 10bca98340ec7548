#pragma once
// The structure of an XML text as rapidxml's parse<0> reads it, followed without building
// anything: where nodes begin and end and how deep elements nest. The scanner takes the parser's
// steps (names, attribute values, comments, CDATA, declarations and processing instructions,
// DOCTYPE with its brackets) and stops where the parser stops with an error; only faults inside
// entity references go unnoticed, as they change no structure. Closing tags are not matched to
// their elements, as the parser does not match them. Every text it reads ends with a zero byte.

#include <cstring>

// Far beyond any real document, and shallow enough for every host thread's stack: the parser
// recurses once per level.
const int kMaxXmlNesting = 256;
extern const char* const kXmlTooDeep;

// UTF-8's byte order mark, which the parser skips at the start of a document.
extern const char* const kXmlByteOrderMark;

// The parser's character classes.
struct XmlClasses {
  bool whitespace[256];
  bool nodeName[256];
  bool attributeName[256];
};

constexpr XmlClasses MakeXmlClasses() {
  XmlClasses classes{};
  for (int c = 0; c < 256; c++) {
    const bool bWhitespace = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    classes.whitespace[c] = bWhitespace;
    classes.nodeName[c] = c != 0 && !bWhitespace && c != '/' && c != '>' && c != '?';
    classes.attributeName[c] = classes.nodeName[c] && c != '!' && c != '<' && c != '=';
  }
  return classes;
}

constexpr XmlClasses kXmlClasses = MakeXmlClasses();

inline const char* XmlSkip(const char* p, const bool (&inClass)[256]) {
  while (inClass[static_cast<unsigned char>(*p)])
    ++p;
  return p;
}

// Whether `p` begins with `strPrefix`; a text that ends first never does.
inline bool XmlStartsWith(const char* p, const char* strPrefix) {
  return strncmp(p, strPrefix, strlen(strPrefix)) == 0;
}

class XmlScanner {
 public:
  enum Outcome { kComplete, kTooDeep, kFaulty };

  explicit XmlScanner(int iLimit) : m_iLimit(iLimit) {}

  // The whole document, from its first byte.
  Outcome Document(const char* p);

  // One node at `p` (a '<' that does not begin a closing tag), met inside an element at `iDepth`
  // (0: at the top level): an element with everything inside it, or a comment, CDATA, declaration
  // or DOCTYPE. On kComplete `p` is past it.
  Outcome Item(const char*& p, int iDepth);

  // The start tag at `p` (past its '<') of an element inside one at `iDepth`; `bOpened` tells
  // whether contents follow (">") or not ("/>"). Other nodes are skipped whole. On kComplete `p`
  // is past the node.
  Outcome Node(const char*& p, int iDepth, bool& bOpened);

  // Moves `p` from the "</" of a closing tag past its '>'; kFaulty where its name and the white
  // space after it are followed by anything else. The name is not matched, as the parser does not
  // match it.
  Outcome ClosingTag(const char*& p);

  // The deepest level reached so far.
  int MaxDepth() const { return m_iMaxDepth; }
  // Where the last kFaulty answer found the fault: the byte the parser stops at, or the text's
  // terminating zero when the text ended first.
  const char* Fault() const { return m_pFault; }

 private:
  // Inside an element at `iDepth`, up to the closing tag that brings the depth back to `iEnd`.
  Outcome Contents(const char*& p, int iDepth, int iEnd);
  // Moves `p` past the first `strEnd` at or after `pFrom`.
  Outcome SkipPast(const char*& p, const char* pFrom, const char* strEnd);
  // "<!DOCTYPE " up to its '>', skipping bracketed parts, which may hold '>'.
  Outcome Doctype(const char*& p);
  Outcome Faulty(const char* p) {
    m_pFault = p;
    return kFaulty;
  }
  // A search for `strEnd` from `p` failed: the fault is at the end of the text.
  Outcome EndedAt(const char* p) { return Faulty(p + strlen(p)); }

  const int m_iLimit;
  int m_iMaxDepth = 0;
  const char* m_pFault = nullptr;
};

// The deepest element nesting that rapidxml's parse<0> of the zero-terminated `strText` reaches
// (the top-level element is level 1), up to the end of the text or the first fault in the
// structure. Counting ends once it passes `iLimit`: the answer is then `iLimit` + 1.
int XmlNestingDepth(const char* strText, int iLimit);
