#include "pkg/ds/types.h"

#include <gtest/gtest.h>

namespace zelk::ds {
namespace {

struct Item {
  std::int64_t id = 0;
  std::string name;
};
ZELK_JSON_FIELDS(Item, field("id", &Item::id), field("name", &Item::name, omitEmpty))

using ItemSets = ListForm<List<Item>>;  // the shape of TagSet and TagInvalidation

struct Holder {
  MapStringString headers;
  MapIntString reasons;
  ItemSets sets;
  ListForm<Item> items;  // the shape of DomainInvalidation
};
ZELK_JSON_FIELDS(Holder, field("headers", &Holder::headers), field("reasons", &Holder::reasons),
                 field("sets", &Holder::sets), field("items", &Holder::items))

TEST(CustomForms, AbsentAndEmptyWriteBracesNeverNull) {
  EXPECT_EQ(encode(Holder{}), R"({"headers":{},"reasons":{},"sets":[],"items":[]})");
  // Read as null they stay absent, and are written as {} and [] again.
  const auto h = decode<Holder>(R"({"headers":null,"reasons":null,"sets":null,"items":null})");
  EXPECT_TRUE(h.headers.isNull());
  EXPECT_TRUE(h.sets.isNull());
  EXPECT_EQ(encode(h), R"({"headers":{},"reasons":{},"sets":[],"items":[]})");
}

TEST(CustomForms, ContentRoundTrips) {
  const std::string in = R"({"headers":{"X-B":"2","X-A":"<1>"},"reasons":{"10":"ten","2":"two"},)"
                         R"("sets":[[{"id":1,"name":"eu"},{"id":2}],[]],"items":[{"id":3}]})";
  const auto h = decode<Holder>(in);
  EXPECT_EQ(h.reasons.at(10), "ten");
  ASSERT_EQ(h.sets.size(), 2u);
  EXPECT_EQ(h.sets[0].size(), 2u);
  EXPECT_EQ(encode(h), R"({"headers":{"X-A":"\u003c1\u003e","X-B":"2"},"reasons":{"10":"ten","2":"two"},)"
                       R"("sets":[[{"id":1,"name":"eu"},{"id":2}],[]],"items":[{"id":3}]})");
  try {
    decode<Holder>(R"({"reasons":{"1x":"bad"}})");
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "json: cannot decode key \"1x\" into field Holder.reasons of type int64");
  }
}

TEST(StorageForms, ValueIsNullOnlyWhenAbsent) {
  MapStringString m;
  EXPECT_FALSE(m.value());
  m = MapStringString::present();
  EXPECT_EQ(m.value(), "{}");
  m["a"] = "b";
  EXPECT_EQ(m.value(), R"({"a":"b"})");

  ItemSets sets;
  EXPECT_FALSE(sets.value());
  sets.null = false;
  EXPECT_EQ(sets.value(), "[]");
  sets.push_back({});
  EXPECT_EQ(sets.value(), "[null]");
}

TEST(StorageForms, Scan) {
  MapStringString m;
  m.scan(DbValue{});  // NULL reads as {}
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.isNull());
  m.scan(DbValue{std::string(R"({"k":"v"})")});
  EXPECT_EQ(m.at("k"), "v");
  m.scan(DbValue{DbBytes{'{', '}'}});
  EXPECT_TRUE(m.empty());

  MapIntString r;
  try {
    r.scan(DbValue{});
    ADD_FAILURE();
  } catch (const ScanError& e) {
    EXPECT_STREQ(e.what(), "Failed to unmarshal JSONB value:<nil>");
  }
  try {
    r.scan(DbValue{std::int64_t{5}});
    ADD_FAILURE();
  } catch (const ScanError& e) {
    EXPECT_STREQ(e.what(), "Failed to unmarshal JSONB value:5");
  }

  ItemSets sets;
  sets.scan(DbValue{std::string("null")});  // a fresh empty list, present
  EXPECT_EQ(sets.value(), "[]");
  EXPECT_THROW(sets.scan(DbValue{}), ScanError);
  try {
    sets.scan(DbValue{DbBytes{'h', 'i'}});
    ADD_FAILURE();
  } catch (const DecodeError&) {
  }
  try {
    sets.scan(DbValue{true});
    ADD_FAILURE();
  } catch (const ScanError& e) {
    EXPECT_STREQ(e.what(), "Failed to unmarshal JSONB value:true");
  }
}

TEST(StorageForms, ScanDuration) {
  EXPECT_EQ(scanDuration(DbValue{std::int64_t{90}}).ns, 90);
  EXPECT_EQ(scanDuration(DbValue{-1.9}).ns, -1);
  EXPECT_EQ(scanDuration(DbValue{std::string("1m")}).ns, 60 * Duration::Second);
  EXPECT_EQ(scanDuration(DbValue{DbBytes{'2', 's'}}).ns, 2 * Duration::Second);
  EXPECT_THROW(scanDuration(DbValue{std::string("x")}), std::invalid_argument);
  try {
    scanDuration(DbValue{});
    ADD_FAILURE();
  } catch (const ScanError& e) {
    EXPECT_STREQ(e.what(), "invalid duration <nil>");
  }
  try {
    scanDuration(DbValue{DbBytes{}}), scanDuration(DbValue{false});
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "time: invalid duration \"\"");
  }
}

TEST(ComponentTypes, ExactWords) {
  EXPECT_TRUE(ValidComponentType("agent"));
  EXPECT_TRUE(ValidComponentType("router"));
  EXPECT_FALSE(ValidComponentType("Agent"));
  EXPECT_FALSE(ValidComponentType(""));
  EXPECT_EQ(ValidComponentTypes[0], "agent");
  EXPECT_EQ(ValidComponentTypes[1], "router");
}

}  // namespace
}  // namespace zelk::ds
