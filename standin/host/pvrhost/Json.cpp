#include "Json.h"

#include <cstdio>

#include "TerminalText.h"

namespace pvrhost {

namespace {

// Writes `text` as a JSON string. Bytes that are no well-formed UTF-8 become U+FFFD, so the
// output stays valid JSON whatever the add-on hands over.
void writeString(std::string& out, const std::string& text) {
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = decodeUtf8(text, pos, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned int>(c));
          out += escaped;
        } else if (c == 0xfffd) {
          out += "\xef\xbf\xbd";
        } else {
          out.append(text, pos, length);
        }
    }
    pos += length;
  }
  out += '"';
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

Json Json::object() {
  Json value;
  value.kind_ = Kind::Object;
  return value;
}

Json Json::array() {
  Json value;
  value.kind_ = Kind::Array;
  return value;
}

Json::Json() = default;
Json::Json(bool value) : text_(value ? "true" : "false") {}
Json::Json(int value) : text_(std::to_string(value)) {}
Json::Json(unsigned int value) : text_(std::to_string(value)) {}
Json::Json(long value) : text_(std::to_string(value)) {}
Json::Json(long long value) : text_(std::to_string(value)) {}
Json::Json(const char* value) {
  if (value != nullptr) {
    kind_ = Kind::String;
    text_ = value;
  }
}
Json::Json(std::string value) : kind_(Kind::String), text_(std::move(value)) {}

Json& Json::set(const std::string& key, Json value) {
  members_.emplace_back(key, std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  items_.push_back(std::move(value));
  return *this;
}

Json& Json::setAll(Json other) {
  for (auto& member : other.members_) {
    members_.push_back(std::move(member));
  }
  return *this;
}

std::string Json::dump() const {
  std::string out;
  write(out, 0);
  out += '\n';
  return out;
}

void Json::write(std::string& out, int depth) const {
  switch (kind_) {
    case Kind::Literal:
      out += text_;
      return;
    case Kind::String:
      writeString(out, text_);
      return;
    case Kind::Object:
      if (members_.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (size_t i = 0; i < members_.size(); ++i) {
        newline(out, depth + 1);
        writeString(out, members_[i].first);
        out += ": ";
        members_[i].second.write(out, depth + 1);
        if (i + 1 < members_.size()) {
          out += ',';
        }
      }
      newline(out, depth);
      out += '}';
      return;
    case Kind::Array:
      if (items_.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        newline(out, depth + 1);
        items_[i].write(out, depth + 1);
        if (i + 1 < items_.size()) {
          out += ',';
        }
      }
      newline(out, depth);
      out += ']';
      return;
  }
}

}  // namespace pvrhost
