// One character of UTF-8 text, as the terminal facilities, the parser's
// quoting and the tests read it. Header only, so that a library that shows
// text needs no other library for it.
#pragma once

#include <cstddef>
#include <string_view>

namespace term {

// Decodes the well-formed UTF-8 character of 2 to 4 bytes that starts at
// s[i] into `out` and returns its length; 0 when none starts there (an
// ASCII byte, a stray or cut-off byte, an overlong form, a surrogate or a
// value past U+10FFFF).
inline std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
      (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
    return 0;
  out = c;
  return len;
}

}  // namespace term
