/*
 * Checks Duration and Time in both directions, as plain text and through JSON, with tables of
 * inputs and exact results. The text tests call toString and parse directly; the JSON tests send
 * the same kinds of value through encode and decode, bare or as fields of two small records.
 * Failures are compared down to the message, so a change of wording breaks a test. Text errors of
 * a Duration surface as std::invalid_argument when parsed directly and as DecodeError when they
 * come out of JSON.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pkg/json/json.h"

namespace zelk::ds {
namespace {

// One second counted in nanoseconds, the unit a Duration holds, so S + 1 is the 1.000000001s of
// the first table.
constexpr std::int64_t S = Duration::Second;
// Its magnitude is one more than that of kMax, so it has no positive counterpart in 64 bits;
// writing and parsing it shows that neither direction depends on negating the value.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(DurationText, Writes) {
  struct Case {
    std::int64_t ns;
    const char* want;
  };
  // Below one second a single unit is picked by size, so 1500 gives 1.5 of the micro unit. From
  // one second on, hours and minutes appear once reached and the smaller units stay even when
  // zero: 3600 * S is "1h0m0s", not "1h". Trailing zeros of a fraction are dropped.
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {2, "2ns"},
      {999, "999ns"},
      {1000, "1\xC2\xB5s"},
      {1500, "1.5\xC2\xB5s"},
      {1500000, "1.5ms"},
      {1234567, "1.234567ms"},
      {S + S / 2, "1.5s"},
      {S + 1, "1.000000001s"},
      {59 * S, "59s"},
      {90 * S, "1m30s"},
      {3600 * S, "1h0m0s"},
      {3600 * S + S / 2, "1h0m0.5s"},
      {24 * 3600 * S, "24h0m0s"},
      {-2 * S, "-2s"},
      {-300 * S, "-5m0s"},
      {-1, "-1ns"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration(c.ns).toString(), c.want) << c.ns;
}

TEST(DurationText, Parses) {
  struct Case {
    const char* in;
    std::int64_t want;
  };
  // Wanted values are exact, as fractions are cut and not rounded: a third of an hour written with
  // nineteen digits falls just short of 1200 s and gives 1199999999999 ns. Both ends of the 64-bit
  // range must be reachable, and a bare zero is the one number accepted without a unit.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"1h30m", 5400 * S},
      {"1.5h", 5400 * S},
      {"500ms", S / 2},
      {"1h0m0.5s", 3600 * S + S / 2},
      {"2ns", 2},
      {"3us", 3000},
      {"3\xC2\xB5s", 3000},  // micro sign
      {"3\xCE\xBCs", 3000},  // Greek mu
      {".5s", S / 2},
      {"1.s", S},
      {"-1m30s", -90 * S},
      {"+5m", 300 * S},
      {"1.0000000009s", S},  // digits past the nanosecond are cut
      {"0.3333333333333333333h", 1199999999999},
      {"9223372036854775807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"2562047h47m16.854775807s", kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration::parse(c.in).ns, c.want) << c.in;
}

TEST(DurationText, RefusesWithMessages) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The message tells three failures apart: no valid number, a number without a unit, and a unit
  // that is not known. Overflow counts as the first kind: 2562048h is refused because the largest
  // value is 2562047h47m16.854775807s, and 9223372036854775808ns is accepted only with a minus
  // sign.
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"abc", "time: invalid duration \"abc\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1 s", "time: unknown unit \" s\" in duration \"1 s\""},
      {"1S", "time: unknown unit \"S\" in duration \"1S\""},
      {".s", "time: invalid duration \".s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
      // Control bytes are escaped, as every message quotes a word.
      {"1\x01x", "time: unknown unit \"\\x01x\" in duration \"1\\x01x\""},
      {"\x7f", "time: invalid duration \"\\x7f\""},
  };
  for (const auto& c : cases) {
    try {
      Duration::parse(c.in);
      // Reached only if parse returned; without it a wrongly accepted input would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

struct Holder {
  Duration d;
  std::int64_t span = 0;  // a plain span travels as a number
};
// Gives the record its JSON names; the fields are written in this order, which the exact strings
// compared below rely on.
ZELK_JSON_FIELDS(Holder, field("d", &Holder::d), field("span", &Holder::span))

TEST(DurationJson, ReadsNumbersAndTextsAndRefusesTheRest) {
  struct Case {
    const char* in;
    std::int64_t want;
  };
  // A JSON number counts nanoseconds and loses its fraction toward zero, so 1.9 gives 1 and -1.9
  // gives -1. The last case is 2^53 + 1, the first whole number a 64-bit float cannot hold, hence
  // the result one lower.
  const Case ok[] = {
      {"90000000000", 90 * S},
      {"1.9", 1},
      {"-1.9", -1},
      {"\"1h30m\"", 5400 * S},
      {"\"0\"", 0},
      {"1e3", 1000},                           // a number of any form
      {"9007199254740993", 9007199254740992},  // read as a 64-bit float
  };
  for (const auto& c : ok) EXPECT_EQ(decode<Duration>(c.in).ns, c.want) << c.in;

  struct Bad {
    const char* in;
    const char* want;
  };
  // Values of the wrong kind are printed in the message in a form of their own: null as <nil>,
  // lists without commas, and maps with sorted keys, so "a" comes before "b" although it was sent
  // second. Strings go through the text parser and keep its message.
  const Bad bad[] = {
      {"true", "invalid duration true"},
      {"null", "invalid duration <nil>"},
      {"[1,\"a\"]", "invalid duration [1 a]"},
      {"{\"b\":1,\"a\":2.5}", "invalid duration map[a:2.5 b:1]"},
      {"\"\"", "time: invalid duration \"\""},
      {"\"5 minutes\"", "time: unknown unit \" minutes\" in duration \"5 minutes\""},
  };
  for (const auto& c : bad) {
    try {
      decode<Duration>(c.in);
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
  // A Duration field sent as null fails the whole record, without a path.
  try {
    decode<Holder>(R"({"span":1,"d":null})");
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "invalid duration <nil>");
  }
}

TEST(DurationJson, WritesTextPlainSpanAsNumber) {
  // Both fields hold the same 30 seconds; only the type of the field decides between text and
  // number.
  EXPECT_EQ(encode(Holder{Duration(30 * S), 30 * S}), R"({"d":"30s","span":30000000000})");
  EXPECT_EQ(encode(Holder{}), R"({"d":"0s","span":0})");
}

TEST(TimeText, RoundTripsWithOffsets) {
  struct Case {
    const char* in;
    std::int64_t unix;
    std::int32_t nsec;
    std::int32_t offset;
    const char* out;
  };
  // The seconds are counted in UTC while the offset is kept beside them: 12:30:45 at +02:00 is
  // 10:30:45 UTC, and the same clock time at -05:30 is 18:00:45 UTC, 27000 seconds later. Before
  // 1970 the fraction still counts forward, so one nanosecond past 23:59:59 is second -1 with nsec
  // 1. Writing trims trailing zeros and turns +00:00 into Z.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0, "1970-01-01T00:00:00Z"},
      {"0001-01-01T00:00:00Z", Time::kZeroUnix, 0, 0, "0001-01-01T00:00:00Z"},
      {"2024-02-29T12:30:45.5+02:00", 1709202645, 500000000, 7200, "2024-02-29T12:30:45.5+02:00"},
      {"2024-02-29T12:30:45.500000000-05:30", 1709229645, 500000000, -19800, "2024-02-29T12:30:45.5-05:30"},
      {"2023-12-31T23:59:59.123456789Z", 1704067199, 123456789, 0, "2023-12-31T23:59:59.123456789Z"},
      {"2023-12-31T23:59:59.1234567891Z", 1704067199, 123456789, 0, "2023-12-31T23:59:59.123456789Z"},
      {"2000-01-01T00:00:00+00:00", 946684800, 0, 0, "2000-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.000000001Z", -1, 1, 0, "1969-12-31T23:59:59.000000001Z"},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Time::valid(c.in)) << c.in;
    const Time t = Time::parse(c.in);
    EXPECT_EQ(t.unixSec, c.unix) << c.in;
    EXPECT_EQ(t.nsec, c.nsec) << c.in;
    EXPECT_EQ(t.offsetSec, c.offset) << c.in;
    EXPECT_EQ(t.toString(), c.out) << c.in;
  }
  // A default Time is the first instant of year 1, not the Unix epoch, and parsing that instant
  // gives a zero Time too.
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_TRUE(Time::parse("0001-01-01T00:00:00Z").isZero());
}

TEST(TimeText, RefusesMalformed) {
  // Each entry breaks one rule of form or range, such as a lower-case t or z, a missing zone, or a
  // day the month does not have. The literal with \xfa is split in two because a hex escape takes
  // in every hex digit that follows, and would swallow the "01" of the month.
  for (const char* in : {"",
                         "2024-02-29",
                         "2024-02-29 12:30:45Z",
                         "2024-02-29t12:30:45Z",
                         "2024-02-29T12:30:45z",
                         "2024-02-29T12:30:45",
                         "2023-02-29T00:00:00Z",
                         "2024-13-01T00:00:00Z",
                         "2024-01-01T24:00:00Z",
                         "2024-01-01T00:60:00Z",
                         "2024-01-01T00:00:60Z",
                         "2024-01-01T00:00:00.Z",
                         "2024-01-01T00:00:00+0100",
                         "2024-01-01T00:00:00+24:00",
                         "+2024-01-01T00:00:00Z",
                         "2024-00-10T00:00:00Z",
                         "2024-01-00T00:00:00Z",
                         "2024-01-0aT00:00:00Z",
                         "-024-01-01T00:00:00Z",
                         "2024-01-01T00:00:00+01:60",
                         "2024-01-01T00:00:00+01:0a",
                         "2024-01-01T00:00:00+01:00Z",
                         "2024-01-01T00:00:00.1",
                         "2023-11-31T00:00:00Z",
                         "2024\xfa"
                         "01-01T00:00:00Z",
                         "2024-01-01T0\xff:00:00Z",
                         "2024-01-01T00:00:0/Z"}) {
    EXPECT_THROW(Time::parse(in), DecodeError) << in;
    EXPECT_FALSE(Time::valid(in)) << in;
  }
  try {
    Time::parse("2024\t01");
    ADD_FAILURE() << "no error";
  } catch (const DecodeError& e) {
    // The tab comes back as the two characters \t, so the message stays on one line.
    EXPECT_STREQ(e.what(), "parsing time \"2024\\t01\": not an RFC 3339 time");
  }
}

struct Stamps {
  Time always;
  std::optional<Time> maybe;
  std::optional<Time> omitted;
};
// With omitEmpty an empty optional leaves its key out; without it the key stays and holds null.
ZELK_JSON_FIELDS(Stamps, field("always", &Stamps::always), field("maybe", &Stamps::maybe),
                 field("omitted", &Stamps::omitted, omitEmpty))

TEST(TimeJson, AlwaysPresentOptionalAndOmitted) {
  EXPECT_EQ(encode(Stamps{}), R"({"always":"0001-01-01T00:00:00Z","maybe":null})");
  const auto s = decode<Stamps>(R"({"always":"2024-05-01T10:00:00+03:00","maybe":"2024-05-01T07:00:00Z"})");
  // 10:00 at +03:00 and 07:00 UTC are the same instant, so the seconds agree although the texts
  // differ; encoding then gives back each with its own offset.
  EXPECT_EQ(s.always.unixSec, s.maybe->unixSec);
  EXPECT_EQ(encode(s), R"({"always":"2024-05-01T10:00:00+03:00","maybe":"2024-05-01T07:00:00Z"})");
  try {
    decode<Stamps>(R"({"maybe":12})");
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    // A wrong type in a Time field is reported with record and field name, unlike the null
    // Duration above.
    EXPECT_STREQ(e.what(), "json: cannot decode number 12 into field Stamps.maybe of type time");
  }
}

}  // namespace
}  // namespace zelk::ds
