/*
 * Flattens an XML settings file into a list of elements with their attributes, finds one of them
 * by id, and writes such a file from name and value pairs. Reading copies names and values out of
 * the parsed document into strings, so the list outlives the document. A file that cannot be
 * opened gives an empty optional, while malformed XML, a wrong root or a failed write throws
 * SettingsFileError.
 */
#include "SettingsFile.h"

#include <fstream>

#include "standin/common/AsciiText.h"
#include "standin/common/XmlEscape.h"
#include "standin/common/XmlFile.h"

namespace standin {

namespace {

using Node = rapidxml::xml_node<char>;

std::string nameOf(const Node& node) {
  // The length is passed because rapidxml does not promise a terminating zero after a name.
  return std::string(node.name(), node.name_size());
}

SettingElement settingOf(const Node& setting) {
  SettingElement element;
  for (const rapidxml::xml_attribute<char>* attribute = setting.first_attribute();
       attribute != nullptr; attribute = attribute->next_attribute()) {
    element.attributes.emplace_back(std::string(attribute->name(), attribute->name_size()),
                                    std::string(attribute->value(), attribute->value_size()));
  }
  return element;
}

// The <setting> children of `parent`, appended to `settings`.
void collectSettings(const Node& parent, std::vector<SettingElement>& settings) {
  for (const Node* child = parent.first_node("setting"); child != nullptr;
       child = child->next_sibling("setting")) {
    settings.push_back(settingOf(*child));
  }
}

}  // namespace

std::optional<std::string> SettingElement::attribute(const std::string& name) const {
  for (const auto& [attributeName, value] : attributes) {
    if (attributeName == name) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<SettingElement>> readSettingsFile(const std::string& path) {
  std::optional<XmlFile> file;
  try {
    file.emplace(path);
  } catch (const XmlFileError& error) {
    if (error.kind == XmlFileError::Kind::cannotOpen) {
      return std::nullopt;
    }
    throw SettingsFileError("cannot read settings file " + path + ": " + error.cause);
  }
  const Node* root = file->document().first_node();
  // The null test has to come first, since nameOf dereferences the root.
  if (root == nullptr || nameOf(*root) != "settings") {
    throw SettingsFileError("cannot read settings file " + path + ": no <settings> element");
  }
  std::vector<SettingElement> settings;
  const Node* category = root->first_node("category");
  // Without a category the loop below runs zero times, so one layout or the other is collected and
  // the two are never mixed.
  if (category == nullptr) {
    collectSettings(*root, settings);
  }
  for (; category != nullptr; category = category->next_sibling("category")) {
    collectSettings(*category, settings);
  }
  return settings;
}

const SettingElement* findSetting(const std::vector<SettingElement>& settings,
                                  const std::string& id) {
  for (const SettingElement& setting : settings) {
    const std::optional<std::string> settingId = setting.attribute("id");
    // An element without an id is passed over, not treated as one with an empty id.
    if (settingId && equalNoCase(*settingId, id)) {
      return &setting;
    }
  }
  return nullptr;
}

void writeSettingsFile(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& settings) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << "<settings>\n";
  for (const auto& [name, value] : settings) {
    file << "    <setting id=\"" << escapeXml(name) << "\" value=\"" << escapeXml(value)
         << "\" />\n";
  }
  file << "</settings>\n";
  // Closing flushes what is still buffered, so the test after it covers a failed open, write or
  // flush alike.
  file.close();
  if (!file) {
    throw SettingsFileError("cannot write " + path);
  }
}

}  // namespace standin
