// Lists decoded without a whole tree (decode of a list) and while their text
// arrives in pieces (ListReader): the same records and the same errors as
// reading the whole tree first.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// Fed in pieces of `step` bytes, optionally keeping only some keys of each
// element.
template <class L>
std::string viaPieces(const std::string& text, std::size_t step, const KeyFilter* keep = nullptr) {
  ListReader<L> r(keep);
  for (std::size_t at = 0; at < text.size(); at += step)
    r.feed(std::string_view(text).substr(at, step), text.size());
  try {
    return encode(r.finish());
  } catch (const DecodeError& e) {
    return std::string("error: ") + e.what();
  }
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
    // UTF-8 that pieces cut: well-formed, cut off at the end, invalid.
    "[{\"id\":1,\"name\":\"\xC3\xA9\xF0\x9F\x98\x80\"},{\"id\":2,\"name\":\"\xE2\x82\xAC\"}]",
    "[{\"id\":1,\"name\":\"\xE2\x82x\x80\xC0\xAF\xED\xA0\x80\"}]",
    "[{\"id\":1,\"name\":\"\xF0\x9F",
    "[{\"name\":\"\xFF\xFE\"} x]",  // the offset counts the replacements
    "  \n",
    "[{\"id\":1}]   ",
    "[{\"id\":1}]  ]",
    R"([{"id":1,"name":"\ud83d"},{"id":2,"name":"\ud83d\u0041"},{"id":3,"name":"\udc00"}])",
    R"([{"name":"\x"}])",
    R"([{"name":"\u12G4"}])",
    R"([12345678901234567890123, -0, 1e999])",
    R"([{"id":01}])",
    "[{\"name\":\"line\nbreak\"}]",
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

TEST(ListDecode, InPiecesOfAnySizeAsTheWholeText) {
  for (const auto& t : kTexts) {
    const std::string whole = viaDecode<List<Item>>(t);
    for (std::size_t step = 1; step <= t.size() + 1; ++step)
      EXPECT_EQ(viaPieces<List<Item>>(t, step), whole) << t << " in pieces of " << step;
  }
}

// Members that the filter does not keep are left out of the records, yet
// decoding fails on them as decoding the whole text does.
TEST(ListDecode, KeyFilterLeavesMembersOut) {
  const KeyFilter keep(std::vector<std::string>{"name"});
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"([{"id":1,"NAME":"a","parts":[{"id":7}]},{"name":"b","id":null,"other":"x"}])",
       R"([{"id":0,"name":"a","parts":null},{"id":0,"name":"b","parts":null}])"},
      {R"([{"parts":[{"id":1,"x":{"y":[true,false,null,"s\"\u00e9"]}}],"name":"n"}])",
       R"([{"id":0,"name":"n","parts":null}])"},
  };
  // A path keeps some members of a member, in each object of an array.
  const KeyFilter some(std::vector<std::string>{"parts.name", "parts.id"});
  EXPECT_EQ(
      viaPieces<List<Item>>(R"([{"id":1,"name":"a","PARTS":[{"id":7,"name":"p","parts":[]},{"Name":"q"}]}])",
                            5, &some),
      R"([{"id":0,"name":"","parts":[{"id":7,"name":"p","parts":null},{"id":0,"name":"q","parts":null}]}])");
  for (const auto& c : cases) {
    for (std::size_t step = 1; step <= c.text.size(); ++step)
      EXPECT_EQ(viaPieces<List<Item>>(c.text, step, &keep), c.want) << c.text << " in pieces of " << step;
  }
  // A key that folds to a kept one is kept, though folding changed its
  // length: "partſ" (long s) and "\u212Aey" (Kelvin sign) are "parts" and
  // "key" to the whole decode.
  const KeyFilter folded(std::vector<std::string>{"parts.name", "key"});
  EXPECT_EQ(viaPieces<List<Item>>("[{\"part\u017f\":[{\"id\":7,\"name\":\"p\"}]}]", 3, &folded),
            R"([{"id":0,"name":"","parts":[{"id":0,"name":"p","parts":null}]}])");
  const KeyFilter* inner = nullptr;
  EXPECT_TRUE(folded.keeps("\u212Aey", inner));
  EXPECT_FALSE(folded.keeps("\u212Ae", inner));

  // Syntax errors inside members read over are the whole text's.
  std::string deep = R"([{"parts":)" + std::string(10001, '[') + std::string(10001, ']') + "}]";
  for (const std::string& t :
       {std::string(R"([{"parts":[{"id":1,}]}])"), std::string(R"([{"parts":"\q"}])"),
        std::string(R"([{"parts":"\ud800\uZZZZ"}])"), std::string(R"([{"parts":1e999}])"),
        std::string(R"([{"parts":tru}])"), std::string("[{\"parts\":\"a\tb\"}]"),
        std::string(R"([{"parts":[1 2]}])"), std::string(R"([{"parts":-}])"), deep}) {
    const std::string whole = viaDecode<List<Item>>(t);
    ASSERT_EQ(whole.rfind("error: invalid JSON", 0), 0u) << t << ": " << whole;
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, t.size()})
      EXPECT_EQ(viaPieces<List<Item>>(t, step, &keep), whole) << t << " in pieces of " << step;
  }
}

// A record of every kind of field, for the members a filter leaves out.
enum class Level : std::uint8_t { Low, High };
struct Rich {
  std::int64_t id = 0;
  std::string name;
  bool on = false;
  double ratio = 0;
  std::uint8_t small = 0;
  Level level = Level::Low;
  std::optional<Time> createdAt;
  Time updatedAt;
  Duration every;
  Map<std::int64_t, std::string> byNumber;
  std::map<std::string, std::int32_t> counts;
  std::optional<Item> item;
  Box<Item> boxed;
  List<Item> items;
  std::vector<std::vector<std::int64_t>> grid;
  Json free;
};
ZELK_JSON_FIELDS(Rich, field("id", &Rich::id), field("name", &Rich::name), field("on", &Rich::on),
                 field("ratio", &Rich::ratio), field("small", &Rich::small), field("level", &Rich::level),
                 field("createdAt", &Rich::createdAt), field("updatedAt", &Rich::updatedAt),
                 field("every", &Rich::every), field("byNumber", &Rich::byNumber),
                 field("counts", &Rich::counts), field("item", &Rich::item), field("boxed", &Rich::boxed),
                 field("items", &Rich::items), field("grid", &Rich::grid), field("free", &Rich::free))

// Whatever a member holds, a listing that leaves it out fails (or not) as
// the whole decode does, with the same text: the first failure in the text
// wins, a syntax error after it included.
TEST(ListDecode, KeyFilterFailsAsTheWholeDecode) {
  const KeyFilter keep(std::vector<std::string>{"name", "items.name", "item.name"});
  const std::string ok = R"("every":"1s")";
  const std::vector<std::string> members = {
      R"("id":"1")",
      R"("id":1.0)",
      R"("ID":1e2)",
      R"("id":9223372036854775808)",
      R"("id":null)",
      R"("name":"x","NAME":5)",
      R"("on":"true")",
      R"("on":1)",
      R"("ratio":"0.5")",
      R"("ratio":1e999)",
      R"("ratio":-0.5e-3)",
      R"("ratio":[1])",
      R"("on":null)",
      R"("on":{"x":1})",
      R"("free":tru)",
      R"("free":[1,{"a":"\x"}])",
      R"("small":256)",
      R"("small":-1)",
      R"("level":-1)",
      R"("level":"High")",
      R"("createdAt":5)",
      R"("createdAt":"not a time")",
      R"("createdAt":null)",
      R"("updatedAt":"2024-02-30T00:00:00Z")",
      R"("updatedAt":"2024-01-01T00:00:00.5+01:00")",
      R"("every":null)",
      R"("every":"5 parsecs")",
      R"("every":[1])",
      R"("byNumber":{"1":"a","x":"b"})",
      R"("byNumber":{"+2":"a","-3":null})",
      R"("byNumber":[])",
      R"("counts":{"a":"1"})",
      R"("counts":{"a":2147483648})",
      R"("item":{"id":"7"})",
      R"("item":{"parts":[{"id":true}]})",
      R"("item":[])",
      R"("boxed":{"parts":[null,{"id":-0}]})",
      R"("boxed":"b")",
      R"("boxed":{"name":5})",
      R"("boxed":{"name":nul})",
      R"("boxed":{"name":"\u12"})",
      R"("item":{"parts":[{"name":null}]})",
      R"("items":[{"id":1},{"id":{}}])",
      R"("items":[{"name":"n","id":"z"}])",
      R"("items":{"id":1})",
      R"("items":[[{"id":1}]])",
      R"("grid":[[1,2],[3,"4"]])",
      R"("grid":[null,[]])",
      R"("free":{"any":[1,"thing"]})",
      R"("unknown":{"id":"x"})",
      R"("Items":[{"ID":0.5}])",
      R"("id":1,"id":"2")",
      R"("item":{"name":5})",
      R"("id":"1","name":5)",
      R"("name":5,"id":"1")",
      R"("unknown":1e400)",
      R"("unknown":[-1e400,{"a":1e999}],"id":"1")",
      R"("free":[1e400])",
      R"("every":-1e400)",
      R"("grid":[[1e400]])",
      R"("item":{"parts":[{"id":1e400}]})",
      R"("unknown":1e)",
  };
  for (const std::string& m : members) {
    for (const std::string& t :
         {"[{" + ok + "," + m + "}]", "[{" + ok + "},{" + ok + "," + m + "},{\"id\":\"y\"}]",
          "[{" + ok + "," + m + "}] x"}) {
      const std::string whole = viaDecode<List<Rich>>(t);
      const std::string filtered = viaPieces<List<Rich>>(t, t.size(), &keep);
      if (whole.rfind("error: ", 0) == 0) {
        EXPECT_EQ(filtered, whole) << t;
      } else {
        EXPECT_EQ(filtered.rfind("error: ", 0), std::string::npos) << t << ": " << filtered;
      }
      for (std::size_t step : {std::size_t{1}, std::size_t{4}})
        EXPECT_EQ(viaPieces<List<Rich>>(t, step, &keep), filtered) << t << " in pieces of " << step;
    }
  }
}

// A number's range counts only where a field reads it: a member of no field
// may hold any number well written, in every reader, while a field (a free
// value's included) still refuses one out of range with the range error. A
// number badly written fails as syntax wherever it stands.
TEST(ListDecode, NumbersOutOfRangeCountOnlyWhereAFieldReadsThem) {
  const std::string huge = "1" + std::string(400, '0');
  const std::string range = "invalid JSON: number 1e400 out of range";
  struct Case {
    std::string member;
    std::string error;  // of every reader; empty when the record decodes
  };
  const std::vector<Case> cases = {
      {R"("weight":1e400)", ""},
      {R"("weight":-1E+400)", ""},
      {R"("weight":1e-400)", ""},
      {R"("unknown":[1,{"deep":1e400}])", ""},
      {R"("weight":)" + huge, ""},
      {R"("weight":99999999999999999999999)", ""},
      {R"("item":{"weight":1e400,"parts":[{"x":1e400}]})", ""},
      {R"("id":1e400)", range},
      {R"("id":)" + huge, "invalid JSON: number " + huge + " out of range"},
      {R"("ratio":1e400)", range},
      {R"("on":1e400)", range},
      {R"("every":1e400)", range},
      {R"("createdAt":1e400)", range},
      {R"("free":{"a":[1e400]})", range},
      {R"("free":1e400)", range},
      {R"("items":[{"id":1},{"id":1e400}])", range},
      {R"("boxed":{"parts":[{"id":1e400}]})", range},
      {R"("grid":[[1,1e400]])", range},
      {R"("counts":{"a":1e400})", range},
      {R"("weight":1e400,"id":"1")", "json: cannot decode string into field Rich.id of type int64"},
      {R"("ratio":1e400,"id":"1")", range},
  };
  const KeyFilter none(std::vector<std::string>{"name"});
  const KeyFilter shown(std::vector<std::string>{"id", "ratio", "free", "items.id", "grid", "item.name"});
  for (const Case& c : cases) {
    const std::string record = R"({"name":"n",)" + c.member + "}";
    const std::string list = "[" + record + "]";
    SCOPED_TRACE(list);
    std::string whole;
    try {
      decode<Rich>(record);
    } catch (const DecodeError& e) {
      whole = e.what();
    }
    EXPECT_EQ(whole, c.error);
    const std::string want = c.error.empty() ? "" : "error: " + c.error;
    const auto failure = [](const std::string& result) {
      return result.rfind("error: ", 0) == 0 ? result : "";
    };
    EXPECT_EQ(failure(viaDecode<List<Rich>>(list)), want);
    for (const KeyFilter* keep : {&none, &shown})
      for (std::size_t step : {std::size_t{1}, std::size_t{5}, list.size()})
        EXPECT_EQ(failure(viaPieces<List<Rich>>(list, step, keep)), want) << "in pieces of " << step;
  }
  // A free value reads every member.
  EXPECT_THROW(parseJson(R"({"weight":1e400})"), DecodeError);
  EXPECT_EQ(encode(parseJson(R"({"weight":1e300})")), R"({"weight":1e+300})");

  for (const char* number : {"1e", "01", "-", "1.", "1e+", "-01", "1.e5"}) {
    for (const char* at : {"weight", "ratio", "free", "id"}) {
      const std::string list = R"([{"name":"n",")" + std::string(at) + R"(":)" + number + "}]";
      SCOPED_TRACE(list);
      const std::string whole = viaDecode<List<Rich>>(list);
      EXPECT_EQ(whole.rfind("error: invalid JSON: unexpected character", 0), 0u) << whole;
      for (const KeyFilter* keep : {&none, &shown})
        for (std::size_t step : {std::size_t{1}, std::size_t{5}, list.size()})
          EXPECT_EQ(viaPieces<List<Rich>>(list, step, keep), whole) << "in pieces of " << step;
    }
  }
}

}  // namespace
}  // namespace zelk::ds
