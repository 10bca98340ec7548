#pragma once
// A JSON value built in code and written as text: what pvrhost prints with --json. The value is
// nlohmann's JSON with its members kept in the order they are set; this is the one way pvrhost's
// code builds documents, so that every one is written alike.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pvrhost {

class Json {
 public:
  static Json object();
  static Json array();
  // An array of the texts.
  static Json arrayOf(const std::vector<std::string>& texts);
  Json() = default;  // null
  Json(bool value) : value_(value) {}
  Json(int value) : value_(value) {}
  Json(unsigned int value) : value_(value) {}
  Json(long value) : value_(value) {}
  Json(long long value) : value_(value) {}
  Json(const char* value);  // null for a null pointer
  Json(const std::string& value);

  // For an object: sets a member (new members follow those set before). For an array: appends
  // an item.
  Json& set(const std::string& key, Json value);
  Json& push(Json value);
  // For an object: sets every member of the object `other`, in its order.
  Json& setAll(Json other);

  // The value as JSON text, indented by two spaces per level, with a final newline.
  std::string dump() const;
  const nlohmann::ordered_json& value() const { return value_; }

 private:
  nlohmann::ordered_json value_;
};

}  // namespace pvrhost
