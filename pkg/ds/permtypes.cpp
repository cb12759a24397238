#include "pkg/ds/permtypes.h"

#include <algorithm>
#include <iterator>

#include "pkg/helpers/helpers.h"

namespace zelk::ds {

namespace {

constexpr bool isLowerCaseOf(std::string_view name, std::string_view word) {
  return std::ranges::equal(name, word, [](char a, char b) { return helpers::ToLowerASCII(a) == b; });
}

// A word is its type's name in lower case; a misspelt entry fails the build.
#define ZELK_PERM_CHECK(type, word) static_assert(isLowerCaseOf(#type, word));
ZELK_PERM_TYPES(ZELK_PERM_CHECK)
#undef ZELK_PERM_CHECK

#define ZELK_PERM_WORD(type, word) word,
constexpr std::string_view kWords[] = {ZELK_PERM_TYPES(ZELK_PERM_WORD)};
#undef ZELK_PERM_WORD

// The list is written in order; a new entry out of place fails the build.
static_assert(std::ranges::is_sorted(kWords) && std::ranges::adjacent_find(kWords) == std::end(kWords));

}  // namespace

std::span<const std::string_view> PermGetTypesSorted() {
  return kWords;
}

}  // namespace zelk::ds
