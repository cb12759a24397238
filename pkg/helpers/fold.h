// Text comparison without regard to case, for names and JSON keys.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelk::helpers {

namespace detail {
// EqualFold of the texts from their code points on, when one of them is not
// ASCII.
bool EqualFoldUnicode(std::string_view a, std::string_view b);
}  // namespace detail

// Whether two UTF-8 texts are equal under Unicode simple case folding: the
// Kelvin sign matches k and the long s matches s, while the Turkish dotless
// ı and dotted İ, which have no simple folding, match only themselves. Bytes
// that are no valid UTF-8 compare as they are. Inline for the JSON keys of
// every decoded record: ASCII text is compared without decoding.
inline bool EqualFold(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return detail::EqualFoldUnicode(a.substr(i), b.substr(i));
    if (x != y) {
      const unsigned lx = x | 0x20u;  // the lower case of a letter
      if (lx != (y | 0x20u) || lx < 'a' || lx > 'z') return false;
    }
  }
  return a.size() == b.size();
}

}  // namespace zelk::helpers
