#pragma once
// Letter case of ASCII text, the same whatever locale the process has set: names of settings,
// options, headers, groups and hosts are compared so, and bytes beyond ASCII stay as they are
// (std::tolower's answer for them depends on the locale).

#include <string>
#include <string_view>

namespace standin {

// `c` in lower case when it is an ASCII capital letter, else itself.
char lowerAscii(char c);

// `text` with its ASCII capital letters in lower case.
std::string lowerCase(std::string text);

// Whether `a` and `b` are the same text without regard to ASCII letter case.
bool equalNoCase(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix` without regard to ASCII letter case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace standin
