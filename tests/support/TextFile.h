#pragma once
// A file's whole content as text, and a file written from one; for fixtures and for checking
// what a program wrote.

#include <filesystem>
#include <string>

namespace standin::test {

// Throws std::runtime_error naming the file when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces the file's content with `text`; throws std::runtime_error naming the file when it
// cannot be written.
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace standin::test
