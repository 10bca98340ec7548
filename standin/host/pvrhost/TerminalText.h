// Text laid out for a terminal: widths in the columns a terminal gives each character, so that
// UTF-8 names ("Télé Zürich", "東京テレビ") keep tables and the guide grid aligned; and text
// compared with its letter case set aside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pvrhost {

// Reads the UTF-8 character at `text[pos]` (pos < text.size()) into `c`; answers its length in
// bytes. A byte that starts no well-formed character (a stray continuation, a cut-off sequence,
// an overlong form, a surrogate, beyond U+10FFFF) reads as U+FFFD of length 1.
size_t decodeUtf8(std::string_view text, size_t pos, char32_t& c);

// Answers `text` as it may go to a terminal: each control character shown as its picture (ESC
// as "␛", CR as "␍", LF as "␊", DEL as "␡"), C1 controls and bytes that are no UTF-8 as "�". A
// text from the server then cannot set the terminal's title, clear its screen or forge lines.
std::string visibleText(std::string_view text);

// Answers the columns a terminal shows `text` in: 2 for East Asian wide and fullwidth characters,
// 0 for combining marks and controls, 1 otherwise. Invalid UTF-8 bytes count 1 column each.
size_t displayWidth(std::string_view text);

// Answers the longest prefix of `text` that fits in `width` columns, never splitting a character.
std::string cutToWidth(std::string_view text, size_t width);

// Answers `text` cut to `width` columns with "…" where something was cut off (once, and not
// after a space); `text` itself when it fits.
std::string fittedToWidth(const std::string& text, size_t width);

// Answers `text` padded with spaces on the right to at least `width` columns; never cuts.
std::string padded(std::string_view text, size_t width);

// Answers `text` padded with spaces on the left to at least `width` columns.
std::string rightAligned(std::string_view text, size_t width);

// Whether pvrhost colours its text: only on a terminal, and never when NO_COLOR holds a value.
bool colourWanted(bool terminal, const char* noColor);

// Answers the terminal's width: COLUMNS when it holds a positive number, else the width of the
// terminal on standard output, else `fallback`.
size_t terminalColumns(size_t fallback = 80);

}  // namespace pvrhost
