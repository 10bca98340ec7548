/*
 * Moves whole files to and from strings in binary mode, so line ends and other bytes pass
 * unchanged.
 */
#include "TextFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace standin::test {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  output << text;
  // A file that could not be opened ends here too, because its stream is already in a failed
  // state.
  if (!output) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace standin::test
