/*
 * Parses decimal digits into a long long and refuses overflow before it can happen, by building
 * the number as a negative one.
 */
#include "WholeNumber.h"

#include <limits>

namespace standin {

std::optional<long long> parseWholeNumber(std::string_view text, Sign sign) {
  bool negative = false;
  if (sign == Sign::allowed && !text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Counted towards the negative end, which reaches one further than the positive.
  constexpr long long lowest = std::numeric_limits<long long>::min();
  long long number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const int digit = c - '0';
    // Division rounds towards zero, so after -922337203685477580 a digit 8 still fits and a 9 is
    // refused.
    if (number < (lowest + digit) / 10) {
      return std::nullopt;
    }
    number = number * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so negating it would overflow.
    if (number == lowest) {
      return std::nullopt;
    }
    number = -number;
  }
  return number;
}

}  // namespace standin
