#include <gtest/gtest.h>

#include <string>

#include "lib/cmdline/cmdline.h"

namespace cmdline {
namespace {

// quote and escapeControls show a control character in the same form; only
// quote also escapes quotes, backslashes, line feeds and every byte that is
// no part of well-formed UTF-8.
TEST(Quote, OneEscapedFormOfControlCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string quoted;
    std::string escaped;
  } cases[] = {
      {"plain text", "web 1", R"("web 1")", "web 1"},
      {"line feed", "a\nb", R"("a\nb")", "a\nb"},
      {"named controls", "\a\b\f\r\t\v", R"("\a\b\f\r\t\v")", R"(\a\b\f\r\t\v)"},
      {"other C0 controls", "\x1b]52;c;aGk=\x07\x1b[2J\x01", R"("\x1b]52;c;aGk=\a\x1b[2J\x01")",
       R"(\x1b]52;c;aGk=\a\x1b[2J\x01)"},
      {"DEL", "a\x7f", R"("a\x7f")", R"(a\x7f)"},
      {"C1 controls", "\xc2\x80\xc2\x9b[2J\xc2\x9f", R"("\u0080\u009b[2J\u009f")",
       R"(\u0080\u009b[2J\u009f)"},
      {"no-break space and wide characters", "\xc2\xa0\xc3\xa9\xe4\xb8\x96\xf0\x9f\x98\x80",
       "\"\xc2\xa0\xc3\xa9\xe4\xb8\x96\xf0\x9f\x98\x80\"", "\xc2\xa0\xc3\xa9\xe4\xb8\x96\xf0\x9f\x98\x80"},
      {"quotes and backslashes", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
      {"stray C1 byte", "\x9b[2J", R"("\x9b[2J")", R"(\x9b[2J)"},
      {"other stray bytes", "\xff\xa0\xc2", R"("\xff\xa0\xc2")", "\xff\xa0\xc2"},
      {"overlong form of U+009B", "\xc0\x9b", R"("\xc0\x9b")", "\xc0\\x9b"},
      {"overlong three-byte form", "\xe0\x82\x9b", R"("\xe0\x82\x9b")", "\xe0\\x82\\x9b"},
      {"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")", "\xed\xa0\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.quoted) << c.name;
    EXPECT_EQ(escapeControls(c.in), c.escaped) << c.name;
  }
}

}  // namespace
}  // namespace cmdline
