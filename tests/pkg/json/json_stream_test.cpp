// Lists decoded without a whole tree (decode of a list) and while their text
// arrives (ListDecoder): the same records and the same errors as reading the
// whole tree first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pkg/json/json.h"

namespace zelk::ds {
namespace {

struct Item {
  std::int64_t id = 0;
  std::string name;
  List<Item> parts;
};
ZELK_JSON_FIELDS(Item, field("id", &Item::id), field("name", &Item::name), field("parts", &Item::parts))

// The result of the tree reader: the encoded list, or the error text.
template <class L>
std::string viaTree(const std::string& text) {
  try {
    L out{};
    fromJson(JsonDocument::parse(text).root(), out);
    return encode(out);
  } catch (const DecodeError& e) {
    return std::string("error: ") + e.what();
  }
}

template <class L>
std::string viaDecode(const std::string& text) {
  try {
    return encode(decode<L>(text));
  } catch (const DecodeError& e) {
    return std::string("error: ") + e.what();
  }
}

// Fed in pieces of `step` bytes; nothing when the decoder gave up.
template <class L>
std::optional<std::string> viaPieces(const std::string& text, std::size_t step) {
  ListDecoder<L> d;
  for (std::size_t n = step; n < text.size(); n += step)
    d.feed(std::string_view(text).substr(0, n), text.size());
  auto out = d.finish(text);
  if (!out) return std::nullopt;
  return encode(*out);
}

const std::vector<std::string> kTexts = {
    R"([{"id":2,"name":"b"},{"id":1,"name":"a","parts":[{"id":7}]}])",
    " [ {\"ID\":3 , \"Name\":\"caps\"} ]\n",
    "[]",
    " [ ] ",
    R"([{"id":1,"name":"esc\"aped\u00e9\ud83d\ude00"}])",
    "[{\"id\":1,\"name\":\"a\xFF\"}]",  // invalid UTF-8: read as U+FFFD
    "null",
    R"({"id":1})",
    R"("text")",
    R"([{"id":"1"}])",
    R"([{"id":1},{"parts":[{"id":1.5}]}])",
    R"([{"id":"1"},{"id":1} x])",  // a syntax error wins over an earlier decode error
    R"([{"id":1},])",
    R"([{"id":1})",
    R"([{"id":1}] [])",
    "[",
    "",
    "[1]",
};

TEST(ListDecode, SameAsTheTreeReader) {
  for (const auto& t : kTexts) {
    EXPECT_EQ(viaDecode<std::vector<Item>>(t), viaTree<std::vector<Item>>(t)) << t;
    EXPECT_EQ(viaDecode<List<Item>>(t), viaTree<List<Item>>(t)) << t;
  }
  // Elements that are no records, with a number cut by every piece size.
  EXPECT_EQ(viaDecode<std::vector<std::int64_t>>("[1, 23 ,456]"), "[1,23,456]");
  for (std::size_t step = 1; step < 12; ++step)
    EXPECT_EQ(viaPieces<std::vector<std::int64_t>>("[1, 23 ,456]", step), "[1,23,456]") << step;
}

TEST(ListDecode, WhileArrivingGivesTheSameListOrGivesUp) {
  for (const auto& t : kTexts) {
    const std::string whole = viaTree<List<Item>>(t);
    const bool plainArray = whole.rfind("error: ", 0) != 0 &&
                            t.find_first_not_of(" \n") != std::string::npos &&
                            t[t.find_first_not_of(" \n")] == '[' && t.find('\xFF') == std::string::npos;
    for (std::size_t step = 1; step <= t.size() + 1; ++step) {
      auto got = viaPieces<List<Item>>(t, step);
      // Whatever it gives is what the whole text gives; it gives up only
      // where the whole text fails or needs repair.
      if (got) {
        EXPECT_EQ(*got, whole) << t << " in pieces of " << step;
      }
      EXPECT_EQ(got.has_value(), plainArray) << t << " in pieces of " << step;
    }
  }
}

}  // namespace
}  // namespace zelk::ds
