#include "pkg/helpers/fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EqualFold, UnicodeSimpleFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Admin", "aDMIN", true},
      {"", "", true},
      {"admin", "admins", false},
      {"@[", "`{", false},                     // one bit apart like the letters' cases, but no letters
      {"\xc3\x84rger", "\xc3\xa4RGER", true},  // Ä, ä
      {"\xce\xa3\xce\xb1", "\xcf\x83\xce\x91", true},  // Σα, σΑ
      {"\xcf\x82", "\xce\xa3", true},                  // final ς folds onto σ
      {"\xc5\xbf", "S", true},                         // long s folds onto s
      {"ca\xc5\xbf", "CAs", true},
      {"\xe2\x84\xaa", "k", true},  // Kelvin sign onto k
      {"\xe2\x84\xaa", "K", true},
      {"\xe2\x84\xaa"
       "ey",
       "KEYS", false},
      {"adm\xc4\xb1n", "admin", false},  // dotless ı: no simple folding
      {"adm\xc4\xb1n", "ADMIN", false},
      {"ADM\xc4\xb0N", "admin", false},  // dotted İ: no simple folding
      {"ADM\xc4\xb0N", "ADMIN", false},
      {"\xc4\xb1", "\xc4\xb1", true},
      {"\xc4\xb0", "\xc4\xb1", false},
      {"\xc3\x84", "a", false},
      {"\xff", "\xff", true},  // invalid bytes compare as they are
      {"\xff", "\xfe", false},
      {"a\xc3", "A\xc3", true},  // a sequence cut short
      {"\xc3", "\xc3\x84", false},
      {"\xc0\x81", "A", false},  // an overlong form is no letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zelk::helpers::EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(zelk::helpers::EqualFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
