/*
 * Prints text sections at once but holds JSON back until finish, which must therefore follow the
 * last add and run once, since it moves the gathered values out.
 */
#include "Report.h"

#include <iostream>

namespace pvrhost {

Json errorJson(const std::string& message, int code, const std::string& serverReply,
               const std::string& detail) {
  Json error = Json::object().set("message", message);
  if (!detail.empty()) {
    error.set("detail", detail);
  }
  error.set("code", code);
  if (!serverReply.empty()) {
    error.set("serverReply", serverReply);
  }
  return Json::object().set("schema", jsonSchema).set("error", error);
}

void Report::add(Section section) {
  incomplete_ = incomplete_ || section.incomplete;
  if (json_) {
    if (headings_) {
      // A repeated key replaces the earlier section's value.
      document_.set(section.key, std::move(section.json));
    } else {
      single_ = std::move(section.json);
    }
    return;
  }
  if (headings_) {
    std::cout << (first_ ? "" : "\n") << "== " << section.heading << " ==\n";
  }
  first_ = false;
  std::cout << section.text << (verbose_ ? section.detail : "") << std::flush;
}

void Report::finish() {
  if (!json_) {
    return;
  }
  Json document = Json::object().set("schema", jsonSchema);
  // Without headings the single section's members stand directly beside "schema"; when no section
  // came, document_ is empty and "schema" stands alone.
  document.setAll(headings_ || !single_ ? std::move(document_) : std::move(*single_));
  std::cout << document.dump() << std::flush;
}

}  // namespace pvrhost
