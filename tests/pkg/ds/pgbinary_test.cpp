/*
 * Feeds hand-built PostgreSQL binary rows to the record decoder and to the function that fills a
 * struct from such a row. A row is a field count, then a type OID, a length and the bytes of each
 * field. The decoder matches names to fields by position, returns an error text that is empty on
 * success, and puts the value in an output argument. Struct filling relies on the same positions,
 * so its names must line up with the columns.
 */
#include "pkg/ds/pgbinary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pkg/ds/certificate.h"
#include "tests/pkg/ds/pg_row_builder.h"

namespace zelk::ds {
namespace {

using namespace pgrow;

// Folds value and error into one string, so failing rows compare like valid ones.
std::string decoded(const Bytes& row, const std::vector<std::string>& names) {
  Json out;
  const std::string err = decodeBinaryRecord(row, names, out);
  return err.empty() ? encode(out) : "error: " + err;
}

TEST(BinaryRecord, ConvertsEachTypeByItsOID) {
  Bytes matrix;  // int4[2][2] {{1,2},{3,NULL}}
  // The words are the number of dimensions, flags, the element type, then a size and a lower bound
  // for each dimension. Elements follow row by row, each after its length; the NULL has only the
  // length -1.
  for (std::uint32_t v : {2u, 0u, kInt4, 2u, 1u, 2u, 1u}) put32(matrix, v);
  for (std::uint32_t v : {1u, 2u, 3u}) matrix = cat(cat(matrix, be(4, 4)), be(v, 4));
  put32(matrix, 0xFFFFFFFF);

  // Integers are extended from their own width, so 0xFFFE as int2 is -2. Timestamps count from
  // 2000, so -1 is the last microsecond of 1999. The leading 1 of the jsonb value is its version,
  // not data. The nested record has no names for its fields and becomes an array.
  const Bytes row = record({
      {kBool, Bytes{1}},
      {kInt2, be(0xFFFE, 2)},  // -2
      {kInt4, be(0x7FFFFFFF, 4)},
      {kInt8, be(0xFFFFFFFFFFFFFFFF, 8)},
      {kText, text("a<b\n")},
      {kVarchar, text("")},
      {kJSON, text(R"({"b":1,"a":[true]})")},
      {kJSONB, cat(Bytes{1}, text("[1.5]"))},
      // 2026-03-01T10:00:00.000123Z and a time before 2000.
      {kTimestampTZ, timestamp(825674400000123)},
      {kTimestamp, timestamp(-1)},
      {kTextArray, array(kText, {text("x.example.com"), std::nullopt})},
      {kInt4Array, matrix},
      {kTextArray, array(kText, {})},
      {kRecord, record({{kInt4, be(5, 4)}, {kText, std::nullopt}})},
      {kInt8, std::nullopt},
  });
  EXPECT_EQ(decoded(row, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"}),
            R"({"a":true,"b":-2,"c":2147483647,"d":-1,"e":"a\u003cb\n","f":"","g":{"a":[true],"b":1},)"
            R"("h":[1.5],"i":"2026-03-01T10:00:00.000123Z","j":"1999-12-31T23:59:59.999999Z",)"
            R"("k":["x.example.com",null],"l":[[1,2],[3,null]],"m":[],"n":[5,null],"o":null})");
}

TEST(BinaryRecord, NamesCoverOnlyTheirPositions) {
  // A field past the names is framed but not converted, so a type without a
  // conversion does no harm there; a name past the fields stays unset.
  const Bytes row = record({{kInt4, be(3, 4)}, {kNumeric, Bytes{0, 1, 2}}});
  EXPECT_EQ(decoded(row, {"kind"}), R"({"kind":3})");
  EXPECT_EQ(decoded(row, {}), "{}");
  EXPECT_EQ(decoded(record({{kInt4, be(3, 4)}}), {"kind", "more"}), R"({"kind":3})");
  EXPECT_EQ(decoded(row, {"kind", "amount"}), "error: binary record: field 2: unsupported type OID 1700");
}

// In the valid row the count takes bytes 0 to 3, the first field 4 to 21 and the second 22 to 33,
// so a cut at 24 leaves 2 bytes of the second type. A cut at 10 fails earlier: 6 bytes remain,
// while two fields need at least 16 for their types and lengths.
TEST(BinaryRecord, MalformedRowsAreRefused) {
  // 34 bytes: count, then a text field of 10 bytes, then an int4 field.
  const Bytes good = record({{kText, text("0123456789")}, {kInt4, be(1, 4)}});
  Bytes trailing = cat(good, Bytes{0});
  Bytes hugeCount;
  put32(hugeCount, 0x7FFFFFFF);
  Bytes negativeCount;
  put32(negativeCount, 0xFFFFFFFF);
  Bytes longField = record({{kText, text("abcd")}});
  longField.resize(longField.size() - 1);  // says 4 bytes, holds 3
  Bytes minusTwo;
  for (std::uint32_t v : {1u, kText, 0xFFFFFFFEu}) put32(minusTwo, v);

  Bytes sevenDims;
  // Holds no sizes at all, so the dimension count must be refused before they are read, or the
  // error would speak of missing bytes.
  for (std::uint32_t v : {7u, 0u, kInt4}) put32(sevenDims, v);
  Bytes wideArray;  // 65536 x 65536 elements claimed, none present
  // The product is 2^32, which wraps to 0 in 32 bits; computed that narrowly, the array would pass
  // for an empty one.
  for (std::uint32_t v : {2u, 0u, kInt4, 65536u, 1u, 65536u, 1u}) put32(wideArray, v);
  // An array whose one element says 9 bytes and holds 1.
  Bytes cutElement = array(kText, {text("a")});
  // Five header words take 20 bytes, so the element's big-endian length sits in bytes 20 to 23 and
  // index 23 is its low byte.
  cutElement[23] = 9;

  struct Case {
    const char* name;
    Bytes row;
    const char* want;
  } cases[] = {
      {"empty", {}, "field count needs 4 bytes, 0 left"},
      {"cut count", {0, 0}, "field count needs 4 bytes, 2 left"},
      {"negative count", negativeCount, "negative field count -1"},
      {"oversized count", hugeCount, "2147483647 fields cannot fit in 0 bytes"},
      {"cut in the first field", Bytes(good.begin(), good.begin() + 10), "2 fields cannot fit in 6 bytes"},
      {"cut type", Bytes(good.begin(), good.begin() + 24), "field 2 type needs 4 bytes, 2 left"},
      {"cut length", Bytes(good.begin(), good.begin() + 28), "field 2 length needs 4 bytes, 2 left"},
      {"cut value", Bytes(good.begin(), good.end() - 1), "field 2 needs 4 bytes, 3 left"},
      {"oversized value", longField, "field 1 needs 4 bytes, 3 left"},
      {"negative length", minusTwo, "field 1 has the invalid length -2"},
      {"trailing bytes", trailing, "1 bytes after the last field"},
      {"int4 of 3 bytes", record({{kInt4, Bytes{0, 0, 1}}}), "field 1: int4 value of 3 bytes, want 4"},
      {"bool of 2 bytes", record({{kBool, Bytes{0, 1}}}), "field 1: bool value of 2 bytes, want 1"},
      {"jsonb version", record({{kJSONB, Bytes{2, '1'}}}), "field 1: jsonb version 2"},
      {"jsonb empty", record({{kJSONB, Bytes{}}}), "field 1: jsonb value without its version"},
      {"bad json", record({{kJSON, text("{")}}), "field 1: json: unexpected end of JSON input"},
      {"infinite timestamp", record({{kTimestampTZ, timestamp(INT64_MAX)}}),
       "field 1: infinite timestamp has no time value"},
      {"timestamp after 9999", record({{kTimestamp, timestamp(260000000000000000)}}),
       "field 1: timestamp outside the years 1 to 9999"},
      {"array element type", record({{kTextArray, array(kInt4, {})}}),
       "field 1: array of type OID 25 holds elements of type OID 23"},
      {"array dimensions", record({{kInt4Array, sevenDims}}), "field 1: array of 7 dimensions"},
      {"array count", record({{kInt4Array, wideArray}}), "field 1: array holds more elements than its bytes"},
      {"array element", record({{kTextArray, cutElement}}), "field 1: array element 1 needs 9 bytes, 1 left"},
  };
  const std::vector<std::string> names = {"a"};
  Json out;
  for (const Case& c : cases)
    EXPECT_EQ(decodeBinaryRecord(c.row, names, out), std::string("binary record: ") + c.want) << c.name;

  // Records inside records: refused long before the stack could run out.
  Bytes deep = record({{kInt4, be(1, 4)}});
  for (int i = 0; i < 40; ++i) deep = record({{kRecord, deep}});
  EXPECT_THAT(decodeBinaryRecord(deep, names, out), testing::EndsWith(": values nested too deeply"));
}

TEST(BinaryRecord, AnyBytesGiveAValueOrAnError) {
  // Every cut of a valid row and random damage to it: the decoder must
  // answer without reading past the end (run under a sanitizer to see).
  const Bytes row = record({
      {kInt4, be(3, 4)},
      {kTextArray, array(kText, {text("a.example.com"), std::nullopt, text("b")})},
      {kTimestampTZ, timestamp(825674400000123)},
      {kRecord, record({{kJSONB, cat(Bytes{1}, text(R"({"k":[1,2]})"))}, {kBool, Bytes{0}}})},
  });
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  Json out;
  ASSERT_EQ(decodeBinaryRecord(row, names, out), "");
  for (std::size_t n = 0; n < row.size(); ++n)
    EXPECT_NE(decodeBinaryRecord(std::span(row).first(n), names, out), "") << "cut at " << n;

  std::mt19937 rng(2026);
  for (int i = 0; i < 5000; ++i) {
    Bytes damaged = row;
    for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    // The result is not checked, because damage can leave a valid row, for instance by changing a
    // letter inside a text. The fixed seed repeats the same damage on each run.
    decodeBinaryRecord(damaged, names, out);
  }
}

// Leading columns that are not part of the struct get placeholders to keep positions aligned: with
// a skip of 2, certificatePath names the third column.
TEST(ScanBinaryToStruct, NamesFollowTheJSONKeys) {
  EXPECT_EQ(binaryFieldNames<DiskDetails>(2),
            (std::vector<std::string>{"Skip-0", "Skip-1", "certificatePath", "privateKeyPath",
                                      "separatePrivateKey"}));
  EXPECT_EQ(
      binaryFieldNames<DatabaseACMEDetails>(1),
      (std::vector<std::string>{"Skip-0", "certificate", "privateKey", "separatePrivateKey", "fqdns",
                                "acmeId", "renewCheck", "renewStart", "retryCount", "valid", "state", "error",
                                "httpChallenge", "dnsChallenge", "renewed_at", "updated_at", "maxRetries"}));
}

// The skip of 1 passes over the int4, so the last field, "yes", meets separatePrivateKey and is
// refused. The path stored before it stays, so after an error the struct may be partly filled.
TEST(ScanBinaryToStruct, ValueThatDoesNotSuitItsFieldKeepsWhatWasRead) {
  DiskDetails d;
  const Bytes row = record(
      {{kInt4, be(2, 4)}, {kText, text("/etc/tls/cert.pem")}, {kText, std::nullopt}, {kText, text("yes")}});
  const std::string err = scanBinaryToStruct(row, 1, d);
  EXPECT_NE(err.find("separatePrivateKey"), std::string::npos) << err;
  EXPECT_EQ(d.certificatePath, "/etc/tls/cert.pem");

  DiskDetails untouched;
  untouched.certificatePath = "/kept";
  // A framing error, by contrast, leaves the struct as it was.
  EXPECT_EQ(scanBinaryToStruct(Bytes{0, 0}, 1, untouched),
            "binary record: field count needs 4 bytes, 2 left");
  EXPECT_EQ(untouched.certificatePath, "/kept");
}

}  // namespace
}  // namespace zelk::ds
