/*
 * Reads and writes the settings file. Reading parses the text with rapidxml and copies the
 * attributes of each setting into strings of their own, so the result outlives the parse buffer;
 * findSetting then looks up an id in that list. Writing produces the flat form, without
 * categories, which the reader accepts as well.
 */
#include "SettingsFile.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "../common/XmlEscape.h"

namespace standin {

namespace {

using Node = rapidxml::xml_node<char>;

std::string nameOf(const Node& node) {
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

// Answers the first attribute of that name, compared with case; nullopt means absent, which
// differs from an empty value.
std::optional<std::string> SettingElement::attribute(const std::string& name) const {
  for (const auto& [attributeName, value] : attributes) {
    if (attributeName == name) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<SettingElement>> readSettingsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Any failure to open the file counts as no file. An empty file does open, and ends in the
  // missing <settings> error below.
  if (!file) {
    return std::nullopt;
  }
  // rapidxml parses in place: the text lives as long as the document.
  std::vector<char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // rapidxml finds the end of its input by the terminating zero.
  text.push_back('\0');
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(text.data());
  } catch (const rapidxml::parse_error& error) {
    throw SettingsFileError("cannot read settings file " + path + ": " + error.what());
  }
  const Node* root = document.first_node();
  if (root == nullptr || nameOf(*root) != "settings") {
    throw SettingsFileError("cannot read settings file " + path + ": no <settings> element");
  }
  std::vector<SettingElement> settings;
  // Direct children count only when there is no category at all: one setting beside a category
  // holding two gives two results.
  const Node* category = root->first_node("category");
  if (category == nullptr) {
    collectSettings(*root, settings);
  }
  for (; category != nullptr; category = category->next_sibling("category")) {
    collectSettings(*category, settings);
  }
  return settings;
}

bool equalNoCase(const std::string& a, const std::string& b) {
  // ASCII only, whatever locale the process has set.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // The size test comes first because std::equal would read past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged.
// The first match wins.
const SettingElement* findSetting(const std::vector<SettingElement>& settings,
                                  const std::string& id) {
  for (const SettingElement& setting : settings) {
    const std::optional<std::string> settingId = setting.attribute("id");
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
  // Closing flushes the buffer, so the single test below also catches failures to open and to
  // write.
  file.close();
  if (!file) {
    throw SettingsFileError("cannot write " + path);
  }
}

}  // namespace standin
