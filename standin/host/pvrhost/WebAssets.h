#pragma once
// The guide page's files (standin/host/web/), built into the executable: the build writes their
// bytes into a generated source file, so pvrhost serve needs no files beside it.

#include <string_view>
#include <vector>

namespace pvrhost {

struct WebAsset {
  std::string_view path;         // "/index.html", "/guide.css", ...
  std::string_view contentType;  // with its character set
  std::string_view content;
};

// Every file of the page, in the order of the build's list; they live as long as the program.
const std::vector<WebAsset>& webAssets();
// The file served at `path`, or null when there is none.
const WebAsset* findWebAsset(std::string_view path);

}  // namespace pvrhost
