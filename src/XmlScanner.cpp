/*
 * Follows XML markup with one pointer that each step moves forward. Document hands every top-level
 * node to Item, which reads its start tag through Node and, when that opened an element, lets
 * Contents run to the closing tag. Depth is a counter rather than recursion, so deep nesting costs
 * the scan no stack. The first outcome other than kComplete ends it.
 */
#include "XmlScanner.h"

const char* const kXmlTooDeep = "elements nested deeper than 256 levels";
const char* const kXmlByteOrderMark = "\xEF\xBB\xBF";

XmlScanner::Outcome XmlScanner::Document(const char* p) {
  if (XmlStartsWith(p, kXmlByteOrderMark))
    p += 3;
  for (;;) {
    p = XmlSkip(p, kXmlClasses.whitespace);
    if (*p == '\0')
      return kComplete;
    if (*p != '<')
      return Faulty(p);
    Outcome outcome = Item(p, 0);
    if (outcome != kComplete)
      return outcome;
  }
}

XmlScanner::Outcome XmlScanner::Item(const char*& p, int iDepth) {
  bool bOpened = false;
  ++p;
  Outcome outcome = Node(p, iDepth, bOpened);
  if (outcome != kComplete || !bOpened)
    return outcome;
  return Contents(p, iDepth + 1, iDepth);
}

XmlScanner::Outcome XmlScanner::Node(const char*& p, int iDepth, bool& bOpened) {
  bOpened = false;
  // Searching from `p + 1` keeps the opening '?' from serving as part of the end: "<?>" is still
  // open.
  if (*p == '?') {
    // Declaration or processing instruction: both end at the first "?>".
    return SkipPast(p, p + 1, "?>");
  }
  if (*p == '!') {
    if (XmlStartsWith(p + 1, "--"))
      return SkipPast(p, p + 3, "-->");
    if (XmlStartsWith(p + 1, "[CDATA["))
      return SkipPast(p, p + 8, "]]>");
    // `p[8]` is the byte after "DOCTYPE"; without white space there, the node simply ends at its
    // first '>'.
    if (XmlStartsWith(p + 1, "DOCTYPE") && kXmlClasses.whitespace[static_cast<unsigned char>(p[8])])
      return Doctype(p);
    return SkipPast(p, p + 1, ">");
  }

  // Checked before the name is read, so excess depth is reported ahead of a fault in the same tag.
  // Empty elements count too: with a limit of 256, "<a/>" inside 256 open elements is too deep.
  if (iDepth + 1 > m_iMaxDepth)
    m_iMaxDepth = iDepth + 1;
  if (m_iMaxDepth > m_iLimit)
    return kTooDeep;
  const char* strName = p;
  p = XmlSkip(p, kXmlClasses.nodeName);
  // A closing tag at the top level stops here, since '/' is no name character.
  if (p == strName)
    return Faulty(p);
  p = XmlSkip(p, kXmlClasses.whitespace);
  while (kXmlClasses.attributeName[static_cast<unsigned char>(*p)]) {
    p = XmlSkip(p + 1, kXmlClasses.attributeName);
    p = XmlSkip(p, kXmlClasses.whitespace);
    if (*p != '=')
      return Faulty(p);
    p = XmlSkip(p + 1, kXmlClasses.whitespace);
    const char cQuote = *p;
    if (cQuote != '"' && cQuote != '\'')
      return Faulty(p);
    // Jumping to the matching quote keeps a '>' or '/' inside the value from ending the tag.
    const char* pClose = strchr(p + 1, cQuote);
    if (!pClose)
      return EndedAt(p);
    p = XmlSkip(pClose + 1, kXmlClasses.whitespace);
  }
  if (*p == '>') {
    ++p;
    bOpened = true;
    return kComplete;
  }
  if (*p == '/') {
    if (p[1] != '>')
      return Faulty(p + 1);
    p += 2;
    return kComplete;
  }
  return Faulty(p);
}

XmlScanner::Outcome XmlScanner::ClosingTag(const char*& p) {
  p = XmlSkip(XmlSkip(p + 2, kXmlClasses.nodeName), kXmlClasses.whitespace);
  if (*p != '>')
    return Faulty(p);
  ++p;
  return kComplete;
}

XmlScanner::Outcome XmlScanner::Contents(const char*& p, int iDepth, int iEnd) {
  // For "<a><b/></a>", Item starts this at depth 1 with end 0: "<b/>" leaves 1, "</a>" brings 0.
  while (iDepth > iEnd) {
    p = XmlSkip(p, kXmlClasses.whitespace);
    if (*p == '<') {
      if (p[1] == '/') {
        if (ClosingTag(p) != kComplete)
          return kFaulty;
        --iDepth;
        continue;
      }
      bool bOpened = false;
      ++p;
      Outcome outcome = Node(p, iDepth, bOpened);
      if (outcome != kComplete)
        return outcome;
      if (bOpened)
        ++iDepth;
      continue;
    }
    // Character data runs to the next '<'; the end of the text inside an element is a fault.
    const char* pNext = strchr(p, '<');
    if (!pNext)
      return EndedAt(p);
    p = pNext;
  }
  return kComplete;
}

XmlScanner::Outcome XmlScanner::SkipPast(const char*& p, const char* pFrom, const char* strEnd) {
  const char* pFound = strstr(pFrom, strEnd);
  if (!pFound)
    return EndedAt(pFrom);
  p = pFound + strlen(strEnd);
  return kComplete;
}

XmlScanner::Outcome XmlScanner::Doctype(const char*& p) {
  p += 9;
  while (*p != '>') {
    if (*p == '\0')
      return Faulty(p);
    if (*p++ != '[')
      continue;
    // The '[' is already consumed, hence the count of 1; the loop's last step passes the matching
    // ']'.
    for (int iBrackets = 1; iBrackets > 0; ++p) {
      if (*p == '\0')
        return Faulty(p);
      if (*p == '[')
        iBrackets++;
      else if (*p == ']')
        iBrackets--;
    }
  }
  ++p;
  return kComplete;
}

int XmlNestingDepth(const char* strText, int iLimit) {
  XmlScanner scanner(iLimit);
  return scanner.Document(strText) == XmlScanner::kTooDeep ? iLimit + 1 : scanner.MaxDepth();
}
