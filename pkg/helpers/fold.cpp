#include "pkg/helpers/fold.h"

#include <locale.h>
#include <wctype.h>

#include <optional>

namespace zelk::helpers {

namespace {

// One code point of UTF-8 at `i`, advancing `i`; none (and one byte
// consumed) for a byte that starts no valid sequence.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

char32_t asciiLower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The case mappings of the C.UTF-8 locale, independent of the user's locale.
locale_t unicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// One member of the code point's simple case folding class: the lower case
// of its upper case, which brings the Kelvin sign and the long s onto k and
// s. The dotless ı and the dotted İ have no simple folding: their case
// mappings reach i and I only in Turkish text.
char32_t folded(char32_t c) {
  if (c < 0x80) return asciiLower(c);
  const locale_t loc = unicodeLocale();
  if (!loc || c == 0x130 || c == 0x131) return c;
  const auto upper = static_cast<wint_t>(towupper_l(static_cast<wint_t>(c), loc));
  return static_cast<char32_t>(towlower_l(upper, loc));
}

}  // namespace

namespace detail {

bool EqualFoldUnicode(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t si = i, sj = j;
    const auto ca = nextCodePoint(a, i);
    const auto cb = nextCodePoint(b, j);
    if (ca && cb) {
      if (*ca != *cb && folded(*ca) != folded(*cb)) return false;
    } else if (ca || cb || a[si] != b[sj]) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

}  // namespace detail

}  // namespace zelk::helpers
