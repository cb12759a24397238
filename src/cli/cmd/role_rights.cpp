#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "src/cli/cmd/role.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {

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

// The case mappings of the C.UTF-8 locale, independent of the user's locale.
locale_t unicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool foldEqual(char32_t a, char32_t b) {
  if (a == b) return true;
  const locale_t loc = unicodeLocale();
  const auto lower = [loc](char32_t c) -> char32_t {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
  };
  const auto upper = [loc](char32_t c) -> char32_t {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
  };
  // Letters such as the Kelvin sign or the long s fold onto ASCII letters
  // through their other case.
  return lower(a) == lower(b) || upper(a) == upper(b) || lower(upper(a)) == lower(upper(b));
}

}  // namespace

ds::AccessRight parsePermEntry(std::string_view entry) {
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos)
    throw Error(fmt::format("Invalid format for permissions: {}\n", entry));
  const std::string_view word = entry.substr(colon + 1);
  ds::AccessRight right;
  right.resourceType = std::string(entry.substr(0, colon));
  if (word == "rw" || word == "wr") {
    right.read = right.write = true;
  } else if (word == "r") {
    right.read = true;
  } else if (word == "w") {
    right.write = true;
  } else if (word != "-") {
    throw Error(fmt::format("Invalid permission format: {}\n, should be rw/r/w/-", word));
  }
  return right;
}

ds::List<ds::AccessRight> RightsTable::list() const {
  auto out = ds::List<ds::AccessRight>::present();
  for (const auto& [type, right] : rights_) out.push_back(right);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t si = i, sj = j;
    const auto ca = nextCodePoint(a, i);
    const auto cb = nextCodePoint(b, j);
    if (ca && cb) {
      if (!foldEqual(*ca, *cb)) return false;
    } else if (ca || cb || a[si] != b[sj]) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

const ds::Role* findTemplate(const std::vector<ds::Role>& templates, std::string_view name) {
  for (const auto& t : templates) {
    if (equalFold(t.name, name)) return &t;
  }
  return nullptr;
}

}  // namespace zelk::cmd
