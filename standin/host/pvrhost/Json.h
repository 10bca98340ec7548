#pragma once
// A JSON value built in code and written as text: what pvrhost prints with --json.

#include <string>
#include <utility>
#include <vector>

namespace pvrhost {

class Json {
 public:
  static Json object();
  static Json array();
  Json();  // null
  Json(bool value);
  Json(int value);
  Json(unsigned int value);
  Json(long value);
  Json(long long value);
  Json(const char* value);  // null for a null pointer
  Json(std::string value);

  // For an object: adds a member (in the order added). For an array: appends an item.
  Json& set(const std::string& key, Json value);
  Json& push(Json value);
  // For an object: adds every member of the object `other`, in its order.
  Json& setAll(Json other);

  // The value as JSON text, indented by two spaces per level.
  std::string dump() const;

 private:
  enum class Kind { Literal, String, Object, Array };
  void write(std::string& out, int depth) const;

  Kind kind_ = Kind::Literal;
  std::string text_ = "null";  // a literal as written, or the string's content
  std::vector<std::pair<std::string, Json>> members_;
  std::vector<Json> items_;
};

}  // namespace pvrhost
