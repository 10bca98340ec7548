#pragma once
// The media center's settings files, read and written in one place: the settings it stores for an
// add-on (`<userPath>/settings.xml`) and the description an add-on package gives its settings
// dialog (`resources/settings.xml`). Both have the root `<settings>`; the description groups its
// `<setting>` elements into `<category>` elements.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// A settings file that cannot be parsed, cannot be written, or whose root is not <settings>;
// what() names the path and the cause.
struct SettingsFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One <setting> element: its attributes, in file order, with references translated.
struct SettingElement {
  std::vector<std::pair<std::string, std::string>> attributes;

  // The value of the attribute `name` (exactly as written), or nothing when it has none.
  std::optional<std::string> attribute(const std::string& name) const;
};

// The <setting> elements the media center counts in the settings file at `path`: those directly
// under each top-level <category>, or directly under the root when it has no <category>; any
// others are not looked at. Nothing when the file cannot be opened; throws SettingsFileError when
// it is malformed.
std::optional<std::vector<SettingElement>> readSettingsFile(const std::string& path);

// The first of `settings` whose id is `id` without regard to letter case, or null. The pointer
// lives as long as `settings`.
const SettingElement* findSetting(const std::vector<SettingElement>& settings,
                                  const std::string& id);

// Writes `path` as the media center stores settings: one `<setting id="…" value="…" />` per
// pair under `<settings>`, names and values XML-escaped. Throws SettingsFileError when it cannot.
void writeSettingsFile(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& settings);

}  // namespace standin
