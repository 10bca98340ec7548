#pragma once
// XML text shared by the stand-ins (the host's settings file, the server's documents).

#include <string>

namespace standin {

// `text` written so that it reads back unchanged as a double-quoted attribute value or as element
// text: the markup characters and the control characters become references.
inline std::string escapeXml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        if (byte < 0x20) {
          escaped += "&#" + std::to_string(byte) + ";";
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace standin
