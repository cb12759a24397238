/*
 * Pins down the exact text the JSON layer writes and the values and error messages it gives when
 * reading. The writer and its escaping come first, then whole records encoded through their field
 * tables, then decoding, syntax errors and the plain-text form of free values. Node, Block and
 * Route supply the records: Node has members of many kinds, and Route embeds Block to test key
 * conflicts. Expected strings are compared byte for byte, so a change in key order, spacing or
 * wording fails here.
 */
#include "pkg/json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace zelk::ds {
namespace {

// ---- records used only here ------------------------------------------------

struct Block {
  std::string method;
  std::int64_t status = 0;
  std::string name;  // shadowed by the outer record's own "name"
};
ZELK_JSON_FIELDS(Block, field("method", &Block::method), field("status", &Block::status),
                 field("name", &Block::name))

struct Node {
  std::int64_t id = 0;
  std::string name;
  std::string note;
  std::string password;
  std::uint8_t level = 0;
  bool on = false;
  double ratio = 0;
  std::optional<Time> createdAt;
  Time expire;
  // Node is still incomplete at this point, so std::optional<Node> could not be a member; the Box
  // lets a record hold one of its own type, or none.
  Box<Node> parent;
  // A List tells null from empty, which the plain vector below cannot do.
  List<Node> children;
  std::vector<std::string> words;
  Map<std::string, std::int64_t> counts;
  // Iterates in numeric order, while its JSON keys are written in text order.
  std::map<std::int64_t, std::string> byNumber;
  Json extra;
};
// The order of this table is the order of the keys in the output, which the expected strings below
// rely on. Fields without omitEmpty are written even when zero or null.
ZELK_JSON_FIELDS(Node, field("id", &Node::id), field("name", &Node::name),
                 field("note", &Node::note, omitEmpty),
                 field("password", &Node::password, secret | omitEmpty), field("level", &Node::level),
                 field("on", &Node::on, omitEmpty), field("ratio", &Node::ratio),
                 field("createdAt", &Node::createdAt, omitEmpty), field("expire", &Node::expire),
                 field("parent", &Node::parent), field("children", &Node::children),
                 field("words", &Node::words), field("counts", &Node::counts),
                 field("byNumber", &Node::byNumber), field("extra", &Node::extra))

struct Route {
  Block check;
  std::int64_t id = 0;
  std::string name;
};
// embed puts the members of check straight into the object of the Route, with no "check" key
// around them.
ZELK_JSON_FIELDS(Route, embed(&Route::check), field("id", &Route::id), field("name", &Route::name))

std::string str(std::string_view s) {
  return std::string(s);
}

// ---- writer ----------------------------------------------------------------

TEST(JsonWriter, Layouts) {
  // The calls name only keys, values and nesting; commas, line breaks and indentation come from
  // the writer, so one sequence serves all three layouts. Empty containers nested in the array
  // show that {} and [] stay on one line even when indented.
  auto build = [](Layout l) {
    JsonWriter w(l);
    w.beginObject();
    w.key("a");
    w.value(1);
    w.key("b");
    w.beginArray();
    w.value("x");
    w.beginObject();
    w.endObject();
    w.beginArray();
    w.endArray();
    w.endArray();
    w.key("c");
    w.beginObject();
    w.key("d");
    w.null();
    w.endObject();
    w.endObject();
    return w.take();
  };
  EXPECT_EQ(build(Layout::Compact), R"({"a":1,"b":["x",{},[]],"c":{"d":null}})");
  EXPECT_EQ(build(Layout::Indent1),
            "{\n \"a\": 1,\n \"b\": [\n  \"x\",\n  {},\n  []\n ],\n \"c\": {\n  \"d\": null\n }\n}");
  EXPECT_EQ(
      build(Layout::Indent2),
      "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    {},\n    []\n  ],\n  \"c\": {\n    \"d\": null\n  }\n}");
}

TEST(JsonWriter, StreamsToSinkInChunks) {
  // Each element takes 22 bytes: two of indent, 18 for the quoted word with both brackets escaped,
  // a comma and a line break. That makes about 440,000 bytes in all, enough to exercise output in
  // many chunks.
  std::vector<std::string> words(20000, "word<>");
  std::ostringstream sink;
  JsonWriter w(sink, Layout::Indent2);
  toJson(w, words);
  // Must come before the sink is read, since the tail of the text may still be in the writer's
  // buffer; afterwards that buffer is empty.
  w.flush();
  EXPECT_EQ(sink.str(), encode(words, Layout::Indent2));
  EXPECT_TRUE(w.str().empty());
}

// Besides quotes, backslashes and control characters, the characters <, > and & and the separators
// U+2028 and U+2029 are escaped, while DEL and other valid UTF-8 pass through. Inputs holding a
// NUL are built with an explicit length, because a plain literal would end at it.
TEST(JsonWriter, Escapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\u0008\u000c")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      // Invalid UTF-8: every byte that starts no sequence is replaced.
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xE2\x82", R"("\ufffd\ufffd")"},                      // cut short
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      // Long runs go through the eight-byte scan; specials at every offset.
      {"0123456789abcdef<0123456", R"("0123456789abcdef\u003c0123456")"},
      {"01234567\"9abcdef01234567&", R"("01234567\"9abcdef01234567\u0026")"},
      {"0123456\x01"
       "89abcdef\xC3\xA9"
       "0123456789",
       "\"0123456\\u000189abcdef\xC3\xA9"
       "0123456789\""},
      {"abcdefghijklmno\xFFpqrstuvwxyz", R"("abcdefghijklmno\ufffdpqrstuvwxyz")"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendQuoted(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// DEL and U+0080-U+009F, in keys and values alike, become escapes that
// decode to the same text; other sequences holding the bytes 80-9F stay.
TEST(JsonWriter, C1ControlsEscapedForATerminal) {
  struct Case {
    std::string in, want;  // a text, and how it is quoted for a terminal
  };
  const Case cases[] = {
      {"al\xC2\x9B"
       "2Jice",
       R"("al\u009b2Jice")"},
      {"\x7F\xC2\x80\xC2\x9F\xC2\x9B\xC2\x9B", R"("\u007f\u0080\u009f\u009b\u009b")"},
      {"<\x7F>\n", R"("\u003c\u007f\u003e\n")"},
      // Not C1: U+00A0, U+0100 (C4 80), U+201B (E2 80 9B), U+00C2 before CSI.
      {"\xC2\xA0\xC4\x80\xE2\x80\x9B\xC3\x82\xC2\x9B", "\"\xC2\xA0\xC4\x80\xE2\x80\x9B\xC3\x82\\u009b\""},
      // An invalid byte before it is replaced first.
      {"\xC3\xC2\x9B", R"("\ufffd\u009b")"},
  };
  for (const auto& c : cases) {
    // The text serves as key and as value, so one comparison covers both places.
    const std::string raw = encode(std::map<std::string, std::string>{{c.in, c.in}});
    const std::string shown = escapeC1Controls(raw);
    EXPECT_EQ(shown, "{" + c.want + ":" + c.want + "}") << c.in;
    // Escaping may change only the spelling: both forms must parse to equal values.
    EXPECT_EQ(parseJson(shown), parseJson(raw)) << c.in;
  }
  // Text without such controls comes back unchanged, multibyte characters and indentation
  // included.
  Node node;
  node.name = "caf\xC3\xA9 \xE2\x82\xAC";
  const std::string plain = encode(node, Layout::Indent1);
  EXPECT_EQ(escapeC1Controls(plain), plain);
}

TEST(JsonWriter, Integers) {
  // The minimum has no positive counterpart in int64, so a writer that negated first would
  // overflow here.
  EXPECT_EQ(encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(encode(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(encode(std::uint8_t{200}), "200");
}

TEST(FloatForms, JsonAndG) {
  struct Case {
    double v;
    const char* json;
    const char* g;
  };
  const Case cases[] = {
      {0, "0", "0"},
      {12, "12", "12"},
      {0.5, "0.5", "0.5"},
      {-1.25, "-1.25", "-1.25"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e-6, "0.000001", "1e-06"},
      {1e-7, "1e-7", "1e-07"},
      {1.5e-7, "1.5e-7", "1.5e-07"},
      {1e-10, "1e-10", "1e-10"},
      {0.0001, "0.0001", "0.0001"},
      {0.00005, "0.00005", "5e-05"},
      {123456, "123456", "123456"},
      {1e6, "1000000", "1e+06"},
      {1234567, "1234567", "1.234567e+06"},
      {1e20, "100000000000000000000", "1e+20"},
      {1e21, "1e+21", "1e+21"},
      {1.5e300, "1.5e+300", "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {5e-324, "5e-324", "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloatJSON(c.v), c.json) << c.json;
    EXPECT_EQ(formatFloatG(c.v), c.g) << c.g;
  }
  // JSON has no spelling for NaN, so null stands in for it.
  EXPECT_EQ(encode(std::nan("")), "null");
}

// ---- records: encoding -------------------------------------------------------

TEST(RecordEncode, ZeroRecordShowsEveryNonOmittedKey) {
  // note, password, on and createdAt are absent because they carry omitEmpty; expire does not, so
  // its zero time appears as year 1.
  EXPECT_EQ(encode(Node{}),
            R"({"id":0,"name":"","level":0,"ratio":0,"expire":"0001-01-01T00:00:00Z","parent":null,)"
            R"("children":null,"words":null,"counts":null,"byNumber":null,"extra":null})");
}

TEST(RecordEncode, FilledRecordIndentedWithNestedAndSortedKeys) {
  Node n;
  n.id = 7;
  n.name = "<edge>";
  n.note = "n";
  n.level = 3;
  n.on = true;
  n.ratio = 0.25;
  // 1700000000 is 22:13:20 UTC; the offset of 3600 seconds moves the printed clock to
  // 23:13:20+01:00, and 500000000 nanoseconds shorten to ".5".
  n.createdAt = Time::fromUnix(1700000000, 500000000, 3600);
  n.parent = Node{};
  n.parent->id = 1;
  // Set but empty, so it is written as [] where a default List gives null.
  n.children = List<Node>::present();
  n.words = {"b", "a"};
  n.counts = Map<std::string, std::int64_t>::present();
  // Text order puts "10" before "2", the reverse of the map's own numeric order.
  n.byNumber = {{2, "two"}, {10, "ten"}};
  // Nested keys come out sorted, a, m, z, whatever their order here. The value of x is the largest
  // uint64, which would lose digits if it passed through a double.
  n.extra = Json::parse(R"({"z":1,"a":[1.5,true,null,"s"],"m":{"y":2,"x":18446744073709551615}})");
  const std::string got = encode(n, Layout::Indent1);
  const std::string parent =
      "{\n  \"id\": 1,\n  \"name\": \"\",\n  \"level\": 0,\n  \"ratio\": 0,\n  \"expire\": "
      "\"0001-01-01T00:00:00Z\",\n  \"parent\": null,\n  \"children\": null,\n  \"words\": null,\n"
      "  \"counts\": null,\n  \"byNumber\": null,\n  \"extra\": null\n }";
  EXPECT_EQ(got,
            "{\n \"id\": 7,\n \"name\": \"\\u003cedge\\u003e\",\n \"note\": \"n\",\n \"level\": 3,\n"
            " \"on\": true,\n \"ratio\": 0.25,\n \"createdAt\": \"2023-11-14T23:13:20.5+01:00\",\n"
            " \"expire\": \"0001-01-01T00:00:00Z\",\n \"parent\": " +
                parent +
                ",\n \"children\": [],\n \"words\": [\n  \"b\",\n  \"a\"\n ],\n \"counts\": {},\n"
                " \"byNumber\": {\n  \"10\": \"ten\",\n  \"2\": \"two\"\n },\n"
                " \"extra\": {\n  \"a\": [\n   1.5,\n   true,\n   null,\n   \"s\"\n  ],\n"
                "  \"m\": {\n   \"x\": 18446744073709551615,\n   \"y\": 2\n  },\n  \"z\": 1\n }\n}");
}

// Plain encoding keeps the secret readable, so masking has to be asked for. The mask is eight
// stars whatever the length, and an empty secret stays empty, which lets omitEmpty still drop the
// key.
TEST(RecordEncode, SecretsMaskedOnlyForDisplayAndOnlyWhenSet) {
  Node n;
  n.password = "hunter2";
  EXPECT_NE(encode(n).find(R"("password":"hunter2")"), std::string::npos);
  EXPECT_NE(encode(n, Layout::Compact, Secrets::Mask).find(R"("password":"********")"), std::string::npos);
  n.password.clear();
  EXPECT_EQ(encode(n, Layout::Compact, Secrets::Mask).find("password"), std::string::npos);
  EXPECT_EQ(maskSecret(""), "");
  EXPECT_EQ(maskSecret("x"), "********");
}

TEST(RecordEncode, EmbeddedBlockSplicedAndShadowed) {
  Route r;
  r.check.method = "GET";
  r.check.status = 200;
  r.id = 4;
  r.name = "outer";
  // The block's own "name" is written too (the writer does not dedupe), but
  // reading gives the key to the record's own field.
  EXPECT_EQ(encode(r), R"({"method":"GET","status":200,"name":"","id":4,"name":"outer"})");
  // "STATUS" reaches the embedded block without regard to case, while "name" stops at the outer
  // record and leaves check.name empty.
  const auto back = decode<Route>(R"({"method":"HEAD","STATUS":204,"name":"n","id":5})");
  EXPECT_EQ(back.check.method, "HEAD");
  EXPECT_EQ(back.check.status, 204);
  EXPECT_EQ(back.check.name, "");
  EXPECT_EQ(back.name, "n");
  EXPECT_EQ(back.id, 5);
}

// ---- records: decoding -------------------------------------------------------

TEST(RecordDecode, KeysExactThenCaseInsensitiveUnknownIgnored) {
  // 255 is the largest value level can hold, and an exponent is fine for a double though an
  // integer field refuses it.
  const auto n = decode<Node>(R"({"ID":9,"Name":"x","unknown":{"deep":[1,2]},"LEVEL":255,"ratio":1e2})");
  EXPECT_EQ(n.id, 9);
  EXPECT_EQ(n.name, "x");
  EXPECT_EQ(n.level, 255);
  EXPECT_EQ(n.ratio, 100);
  // An exact match wins over a folded one wherever it appears.
  const auto m = decode<Route>(R"({"NAME":"folded","name":"exact"})");
  EXPECT_EQ(m.name, "exact");
}

TEST(RecordDecode, NullLeavesValuesAndClearsHolders) {
  Node n = decode<Node>(R"({"id":3,"name":"a","children":[],"counts":{"a":1},"parent":{"id":2}})");
  EXPECT_FALSE(n.children.isNull());
  EXPECT_FALSE(n.counts.isNull());
  ASSERT_TRUE(n.parent);
  EXPECT_EQ(n.parent->id, 2);
  // Null leaves the plain id and name as they were but resets the list, map and box, so decoding
  // over a filled record mixes old and new state.
  decodeInto(R"({"id":null,"name":null,"children":null,"counts":null,"parent":null,"createdAt":null})", n);
  EXPECT_EQ(n.id, 3);
  EXPECT_EQ(n.name, "a");
  EXPECT_TRUE(n.children.isNull());
  EXPECT_TRUE(n.counts.isNull());
  EXPECT_FALSE(n.parent);
  EXPECT_FALSE(n.createdAt);
}

TEST(RecordDecode, RoundTripKeepsNullVersusEmpty) {
  const std::string in =
      R"({"id":1,"name":"","level":0,"ratio":0,"expire":"2024-02-29T23:59:59.123456789-07:30","parent":null,)"
      R"("children":[{"id":2,"name":"c","level":0,"ratio":0,"expire":"0001-01-01T00:00:00Z","parent":null,)"
      R"("children":null,"words":null,"counts":null,"byNumber":null,"extra":null}],"words":["w"],"counts":{},)"
      R"("byNumber":{"-1":"m","7":"s"},"extra":[1,2.5,"x"]})";
  // Equality holds only because the input already has the writer's form: keys in table order,
  // omitted fields absent, map keys sorted. It also shows that nanoseconds and the -07:30 offset
  // survive.
  EXPECT_EQ(encode(decode<Node>(in)), in);
  // A plain vector has no "set but empty" state: [] comes back as null.
  EXPECT_EQ(encode(decode<Node>(R"({"words":[]})")).find(R"("words":null)") != std::string::npos, true);
}

// Integer fields refuse any fraction or exponent, even a whole value: 1e3 fails and is reported as
// 1000.0, since the message prints the parsed number. Paths join nested fields with dots and leave
// out list positions, as in Node.parent.children.id. A bad time gives its own message without a
// field.
TEST(RecordDecode, StrictIntegersAndKindErrorsNameTheField) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {R"({"id":"7"})", "json: cannot decode string into field Node.id of type int64"},
      {R"({"id":1.5})", "json: cannot decode number 1.5 into field Node.id of type int64"},
      {R"({"id":1e3})", "json: cannot decode number 1000.0 into field Node.id of type int64"},
      {R"({"id":9223372036854775808})",
       "json: cannot decode number 9223372036854775808 into field Node.id of type int64"},
      {R"({"level":256})", "json: cannot decode number 256 into field Node.level of type uint8"},
      {R"({"level":-1})", "json: cannot decode number -1 into field Node.level of type uint8"},
      {R"({"on":1})", "json: cannot decode number 1 into field Node.on of type bool"},
      {R"({"name":true})", "json: cannot decode bool into field Node.name of type string"},
      {R"({"words":{}})", "json: cannot decode object into field Node.words of type array"},
      {R"({"parent":{"children":[{"id":[]}]}})",
       "json: cannot decode array into field Node.parent.children.id of type int64"},
      {R"({"byNumber":{"x":"y"}})", "json: cannot decode key \"x\" into field Node.byNumber of type int64"},
      {R"({"expire":"2024-02-30T00:00:00Z"})", "parsing time \"2024-02-30T00:00:00Z\": not an RFC 3339 time"},
      {R"([1])", "json: cannot decode array into value of type Node"},
  };
  for (const auto& c : cases) {
    try {
      decode<Node>(c.in);
      // Reached only when decoding did not throw; it records a failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const DecodeError& e) {
      EXPECT_EQ(str(e.what()), c.want) << c.in;
    }
  }
}

TEST(ParseJson, SyntaxErrors) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Offsets count bytes from zero, so the ']' of "[1,]" is at 3. Input that merely stops early
  // gets the end-of-input message, with no offset.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \n", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"[1,]", "invalid JSON: unexpected character ']' at offset 3"},
      {"{} x", "invalid JSON: unexpected character 'x' at offset 3"},
  };
  for (const auto& c : cases) {
    try {
      parseJson(c.in);
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const DecodeError& e) {
      EXPECT_EQ(str(e.what()), c.want) << c.in;
    }
  }
}

TEST(ParseJson, EscapesAndDepth) {
  EXPECT_EQ(decode<std::string>(R"("a\u00e9\ud83d\ude00\n\/\u003c")"), "a\xC3\xA9\xF0\x9F\x98\x80\n/<");
  EXPECT_EQ(decode<std::string>(R"("\ud800x")"), "\xEF\xBF\xBDx");  // a lone surrogate
  EXPECT_THROW(decode<std::string>("\"tab\there\""), DecodeError);  // raw control character
  EXPECT_THROW(decode<std::string>(R"("\x")"), DecodeError);
  EXPECT_THROW(decode<Json>("01"), DecodeError);
  EXPECT_THROW(decode<Json>("1e999"), DecodeError);
  // An integer too large for 64 bits is kept as a double, so its last digits are lost; only a
  // number beyond the range of a double, such as 1e999, is refused.
  EXPECT_EQ(encode(decode<Json>("123456789012345678901234567890")), "1.2345678901234568e+29");
  // Nesting of 10000 arrays is the deepest accepted; the extra pair of brackets below makes 10001
  // and throws.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(encode(decode<Json>(deep)).size(), deep.size());
  EXPECT_THROW(decode<Json>("[" + deep + "]"), DecodeError);
}

TEST(ParseJson, InvalidUtf8IsReadAsReplacement) {
  const auto n = decode<Node>("{\"name\":\"a\xFF\"}");
  EXPECT_EQ(n.name, "a\xEF\xBF\xBD");
}

TEST(ParseJson, ListsOfRecords) {
  const auto v = decode<std::vector<Node>>(R"([{"id":2},{"id":1}])");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].id, 2);
  EXPECT_EQ(v[1].id, 1);
  // For a plain vector null and empty are the same state: null reads as empty, and empty is
  // written as null.
  EXPECT_TRUE(decode<std::vector<Node>>("null").empty());
  EXPECT_EQ(encode(std::vector<Node>{}), "null");
  EXPECT_EQ(encode(List<Node>::present()), "[]");
}

TEST(FreeValues, PlainText) {
  // The temporary document lives until the whole expression ends, so its root stays usable while
  // valueText runs.
  auto text = [](std::string_view json) { return valueText(JsonDocument::parse(json).root()); };
  EXPECT_EQ(text("null"), "<nil>");
  // The last of two equal keys wins, so a is 2 and not 1000000, and keys are printed in sorted
  // order. Strings appear without quotes.
  EXPECT_EQ(text(R"({"b":[1,"x",false],"a":1000000,"a":2})"), "map[a:2 b:[1 x false]]");
}

}  // namespace
}  // namespace zelk::ds
