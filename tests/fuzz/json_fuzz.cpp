// Any bytes through the JSON reader: the parsed document, its free value and
// its "%v" text; what parses must write in every layout to a text that
// parses and settles on one form, and that form as shown on a terminal must
// hold no DEL or C1 control and decode to the same values.
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

namespace {

using namespace zelk::ds;

Json parseOwn(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const DecodeError& e) {
    fuzz::fail(std::string("written JSON does not parse: ") + e.what() + "\n" + text);
  }
}

}  // namespace

ZELK_FUZZ_TARGET(json) {
  const std::string_view text = fuzz::text(data, size);
  Json value;
  try {
    const JsonDocument doc = JsonDocument::parse(text);
    (void)valueText(doc.root());
    value = toFree(doc.root());
  } catch (const DecodeError&) {
    return 0;
  }
  for (Layout layout : {Layout::Compact, Layout::Indent1, Layout::Indent2}) {
    // The first writing may still change on reading: a negative zero is
    // written as -0 and read back as the integer 0.
    const std::string once = encode(parseOwn(encode(value, layout)), layout);
    const std::string twice = encode(parseOwn(once), layout);
    if (once != twice) fuzz::fail("writing is not stable:\n" + once + "\n" + twice);
    const std::string shown = escapeC1Controls(once);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto c = static_cast<unsigned char>(shown[i]);
      const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
      if (c == 0x7F || (c == 0xC2 && next >= 0x80 && next < 0xA0))
        fuzz::fail("a control is left for the terminal:\n" + shown);
    }
    if (encode(parseOwn(shown), layout) != once) fuzz::fail("escaping changed the values:\n" + shown);
  }
  return 0;
}
