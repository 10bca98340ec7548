#include "Json.h"

#include "TerminalText.h"

namespace pvrhost {

namespace {

// `text` with each byte that starts no well-formed UTF-8 character replaced by U+FFFD, so the
// output stays valid JSON whatever the add-on hands over, one replacement per byte as
// decodeUtf8 reads them.
std::string wellFormed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = decodeUtf8(text, pos, c);
    if (c == 0xfffd) {
      out += "\xef\xbf\xbd";
    } else {
      out.append(text, pos, length);
    }
    pos += length;
  }
  return out;
}

}  // namespace

Json Json::object() {
  Json json;
  json.value_ = nlohmann::ordered_json::object();
  return json;
}

Json Json::array() {
  Json json;
  json.value_ = nlohmann::ordered_json::array();
  return json;
}

Json Json::arrayOf(const std::vector<std::string>& texts) {
  Json json = array();
  for (const std::string& text : texts) {
    json.push(text);
  }
  return json;
}

Json::Json(const char* value) {
  if (value != nullptr) {
    value_ = wellFormed(value);
  }
}

Json::Json(const std::string& value) : value_(wellFormed(value)) {}

Json& Json::set(const std::string& key, Json value) {
  value_[wellFormed(key)] = std::move(value.value_);
  return *this;
}

Json& Json::push(Json value) {
  value_.push_back(std::move(value.value_));
  return *this;
}

Json& Json::setAll(Json other) {
  for (auto& [key, member] : other.value_.items()) {
    value_[key] = std::move(member);
  }
  return *this;
}

std::string Json::dump() const {
  return value_.dump(2) + "\n";
}

}  // namespace pvrhost
