#pragma once
// Percent decoding shared by the stand-ins: the host's reading of a URL's protocol options and the
// server's reading of a command's query.

#include <string>

namespace standin {

// The value of a hex digit of either letter case, or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Whether a "+" stands for a space (form encoding, as the media center's file layer reads its
// options) or for itself (as the server's commands read what the client encoded).
enum class PlusSign { Space, Itself };

// Every "%XX" of `text` becomes its byte; a "%" without two hex digits stays as it is.
inline std::string percentDecode(const std::string& text, PlusSign plus) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
        hexDigitValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i] == '+' && plus == PlusSign::Space ? ' ' : text[i];
    }
  }
  return decoded;
}

}  // namespace standin
