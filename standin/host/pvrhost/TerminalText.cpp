/*
 * Measures, cuts and pads UTF-8 text by the columns a terminal gives it rather than by bytes. The
 * measuring functions rest on decodeUtf8, which yields one code point at a time; columnsOf looks
 * that up in the two range tables, and displayWidth and cutToWidth add up the answers. Padding and
 * fitting build on those two. Raw control characters measure 0 columns but become visible pictures
 * in visibleText, so text has to pass through visibleText before it is measured, not after.
 */
#include "TerminalText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace pvrhost {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and other characters a terminal draws over the previous one.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489},  {0x0591, 0x05bd}, {0x0610, 0x061a}, {0x064b, 0x065f},
    {0x0670, 0x0670}, {0x06d6, 0x06dc},  {0x0900, 0x0903}, {0x093a, 0x094f}, {0x0e31, 0x0e31},
    {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e},  {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f},
    {0x202a, 0x202e}, {0x2060, 0x2064},  {0x20d0, 0x20ff}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
    {0xfeff, 0xfeff}, {0xe0100, 0xe01ef}};

// East Asian wide and fullwidth characters, and the emoji blocks terminals draw two columns wide.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115f},  {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x2614, 0x2615},  {0x2648, 0x2653},   {0x26a1, 0x26a1},   {0x26bd, 0x26be},
    {0x2705, 0x2705},  {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},  {0xa000, 0xa4cf},   {0xa960, 0xa97f},   {0xac00, 0xd7a3},
    {0xf900, 0xfaff},  {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},   {0xff00, 0xff60},
    {0xffe0, 0xffe6},  {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd},
    {0x30000, 0x3fffd}};

// Both ends of a range belong to it, so a single character is written as a range with equal ends,
// such as 0x0670 to 0x0670.
template <size_t N>
bool inRanges(char32_t c, const Range (&ranges)[N]) {
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) {
      return true;
    }
  }
  return false;
}

// The zero-width test comes first and so wins over the wide table. U+FFFD is in neither table and
// takes 1 column, which is how each undecodable byte gets its width.
size_t columnsOf(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || inRanges(c, kZeroWidth)) {
    return 0;
  }
  return inRanges(c, kDoubleWidth) ? 2 : 1;
}

}  // namespace

size_t decodeUtf8(std::string_view text, size_t pos, char32_t& c) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // Leads 0xc0 and 0xc1 could only start overlong forms, and 0xf5 and above only values past
  // U+10FFFF, so they get length 0 like a stray continuation byte.
  const size_t length = lead < 0x80                   ? 1
                        : lead >= 0xc2 && lead < 0xe0 ? 2
                        : lead >= 0xe0 && lead < 0xf0 ? 3
                        : lead >= 0xf0 && lead < 0xf5 ? 4
                                                      : 0;
  c = 0xfffd;
  // Failures answer 1, never 0, so that the callers' loops always move on.
  if (length == 0 || pos + length > text.size()) {
    return 1;
  }
  // The shift leaves the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
  // For C3 A9, 0xc3 gives 3, and (3 << 6) | 0x29 is 0xe9, "é".
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    // Only the lead is given up here. The byte that broke the sequence is read afresh by the next
    // call, so E2 41 reads as U+FFFD and then "A".
    if ((next & 0xc0) != 0x80) {
      return 1;
    }
    value = (value << 6) | (next & 0x3f);
  }
  // The shortest form only, and no surrogates: what a strict reader such as a JSON parser takes.
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length, which is 1 to 4 here. E0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong.
  if (value < smallest[length] || (value >= 0xd800 && value < 0xe000) || value > 0x10ffff) {
    return 1;
  }
  c = value;
  return length;
}

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = decodeUtf8(text, pos, c);
    if (c < 0x20) {
      // The Control Pictures block holds U+2400 + c for each C0 control: three bytes, E2 90 xx.
      shown += "\xe2\x90";
      shown += static_cast<char>(0x80 + c);
    } else if (c == 0x7f) {
      shown += "\u2421";
    } else if ((c >= 0x80 && c < 0xa0) || c == 0xfffd) {
      shown += "\ufffd";
    } else {
      shown.append(text, pos, length);
    }
    pos += length;
  }
  return shown;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  char32_t c = 0;
  for (size_t pos = 0; pos < text.size();) {
    pos += decodeUtf8(text, pos, c);
    width += columnsOf(c);
  }
  return width;
}

std::string cutToWidth(std::string_view text, size_t width) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t length = decodeUtf8(text, pos, c);
    const size_t columns = columnsOf(c);
    // A wide character that would only half fit is left out, so the result may be a column short:
    // "東京" cut to 3 keeps one character. Zero-width marks still pass when the width is used up,
    // and so stay with their letter.
    if (used + columns > width) {
      break;
    }
    used += columns;
    pos += length;
  }
  return std::string(text.substr(0, pos));
}

std::string padded(std::string_view text, size_t width) {
  const size_t columns = displayWidth(text);
  return std::string(text) + (columns >= width ? std::string() : std::string(width - columns, ' '));
}

std::string rightAligned(std::string_view text, size_t width) {
  const size_t columns = displayWidth(text);
  return (columns >= width ? std::string() : std::string(width - columns, ' ')) + std::string(text);
}

bool colourWanted(bool terminal, const char* noColor) {
  return terminal && (noColor == nullptr || noColor[0] == '\0');
}

size_t terminalColumns(size_t fallback) {
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    // The whole value must be a number: an empty COLUMNS or "80x" falls through to asking the
    // terminal.
    if (end != columns && *end == '\0' && value > 0) {
      return static_cast<size_t>(value);
    }
  }
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return fallback;
}

std::string fittedToWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) {
    return text;
  }
  // There is no room even for the mark, and width - 1 below would wrap around.
  if (width == 0) {
    return "";
  }
  std::string cut = cutToWidth(text, width - 1);
  // When only spaces are left, find_last_not_of answers npos, and npos + 1 is 0, so the whole text
  // is erased.
  cut.erase(cut.find_last_not_of(' ') + 1);
  const std::string mark = "\u2026";
  const bool marked =
      cut.size() >= mark.size() && cut.compare(cut.size() - mark.size(), mark.size(), mark) == 0;
  return marked ? cut : cut + mark;
}

}  // namespace pvrhost
