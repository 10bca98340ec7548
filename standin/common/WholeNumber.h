#pragma once
// Whole numbers written in decimal digits, as the stand-ins read them from their files, command
// lines and requests.

#include <optional>
#include <string_view>

namespace standin {

enum class Sign { none, allowed };

// The number `text` writes: decimal digits only, or with `Sign::allowed` a leading '+' or '-'
// before them. Nothing for anything else (an empty text, blanks, other characters) or a number
// beyond long long. The callers check the range they take.
std::optional<long long> parseWholeNumber(std::string_view text, Sign sign = Sign::none);

}  // namespace standin
