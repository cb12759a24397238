/*
 * Decodes the same text into two records that differ only in member type, Json against FreeJson,
 * and compares the results. The second member carries omitEmpty, which brings the omission rule
 * into the comparison for values such as null, [] and {}.
 */
#include "pkg/json/free.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelk::ds {
namespace {

struct Held {
  Json v;
  Json omitted;
};
ZELK_JSON_FIELDS(Held, field("v", &Held::v), field("omitted", &Held::omitted, omitEmpty))

struct Passed {
  FreeJson v;
  FreeJson omitted;
};
ZELK_JSON_FIELDS(Passed, field("v", &Passed::v), field("omitted", &Passed::omitted, omitEmpty))

// A record passing a value along must read, write and leave it out exactly
// as one holding it does.
TEST(FreeJson, ReadsAndWritesAsAHeldValue) {
  for (const char* value :
       {"null", "0", "-1.5e-7", "true", R"("a<b")", "[]", "{}", R"([1,null,{"b":1,"a":2}])",
        R"({"z":{"y":[],"x":null},"a":18446744073709551615})"}) {
    SCOPED_TRACE(value);
    const std::string in = std::string(R"({"v":)") + value + R"(,"omitted":)" + value + "}";
    EXPECT_EQ(encode(decode<Passed>(in)), encode(decode<Held>(in)));
    EXPECT_EQ(encode(decode<Passed>(in), Layout::Indent2), encode(decode<Held>(in), Layout::Indent2));
    EXPECT_EQ(decode<Passed>(in).v.value(), decode<Held>(in).v);
  }
  // Null replaces a value already held instead of keeping it: after {"k":1}, decoding null over
  // the same record leaves v null.
  Passed p = decode<Passed>(R"({"v":{"k":1}})");
  decodeInto(R"({"v":null})", p);
  EXPECT_TRUE(p.v.value().is_null());
}

}  // namespace
}  // namespace zelk::ds
