// The expiry grammar of custom sessions: duration texts, the four local
// date forms under a time zone set by the test, RFC 3339, and the texts
// and out-of-range values that are refused.
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/cli/cmd/session.h"
#include "src/cli/core/core.h"
#include "tests/cli/core/env_guard.h"

namespace {

using zelk::cmd::parseExpiration;
using zelk::ds::Duration;
using zelk::ds::Time;

// A local time zone for one test: POSIX rules, so that no zone database is needed.
class LocalZone {
 public:
  explicit LocalZone(const std::string& tz) {
    env_.emplace().set("TZ", tz);
    tzset();
  }
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<zelk::test::EnvGuard> env_;
};

struct Case {
  std::string text;
  std::string span;  // the duration text of the result
};

void expectSpans(const Time& now, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(parseExpiration(c.text, now).toString(), c.span) << c.text;
    } catch (const zelk::Error& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
}

const Time kNewYear = Time::parse("2030-01-01T00:00:00Z");

TEST(ParseExpiration, DurationTexts) {
  expectSpans(kNewYear, {
                            {"24h", "24h0m0s"},
                            {"1.5h", "1h30m0s"},
                            {"90m", "1h30m0s"},
                            {"0", "0s"},
                            {"-1h", "-1h0m0s"},
                            {" \t2h\n", "2h0m0s"},
                            {"1h30m10.5s", "1h30m10.5s"},
                            {"250ms", "250ms"},
                        });
}

// Three hours east of UTC: the local forms mean three hours earlier than
// the same wall time in UTC; RFC 3339 keeps the zone it states.
TEST(ParseExpiration, PointsInTime) {
  LocalZone zone("XST-3");
  expectSpans(kNewYear, {
                            {"2030-01-31", "717h0m0s"},
                            {"2030-01-31 23", "740h0m0s"},
                            {"2030-01-31 7", "724h0m0s"},
                            {"2030-01-31 23:30", "740h30m0s"},
                            {"2030-01-31 23:30:15", "740h30m15s"},
                            {"2030-01-31 7:05:00.25", "724h5m0.25s"},
                            {"2030-01-31T00:00:00Z", "720h0m0s"},
                            {"2030-01-31T00:00:00+02:00", "718h0m0s"},
                            {"2030-01-31T00:00:00.5-01:30", "721h30m0.5s"},
                            {"2030-01-31T5:00:00Z", "725h0m0s"},
                            {"2029-12-31", "-27h0m0s"},
                            {"2028-02-29", "-16131h0m0s"},
                        });
  // Beyond the range of a duration the span is the longest one.
  EXPECT_EQ(parseExpiration("9999-12-31", kNewYear).ns, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parseExpiration("0001-01-01T00:00:00Z", kNewYear).ns, std::numeric_limits<std::int64_t>::min());
}

// A zone with summer time: each date takes the offset in force on it.
TEST(ParseExpiration, SummerTime) {
  LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const Time june = Time::parse("2030-06-01T00:00:00Z");
  expectSpans(june, {
                        {"2030-07-01", "718h0m0s"},   // +02:00
                        {"2030-12-01", "4391h0m0s"},  // +01:00
                        {"2030-06-01 02", "0s"},      // local 02:00 is midnight UTC
                    });
}

TEST(ParseExpiration, Refusals) {
  LocalZone zone("XST-3");
  const std::string texts[] = {
      "2030-01",
      "2030",
      "1d",
      "2030-1-31",
      "2030-01-31T00:00:00z",
      "2030-13-01",
      "2030-02-30",
      "2029-02-29",
      "2030-01-31 24",
      "2030-01-31 23:60",
      "2030-01-31 23:59:60",
      "2030-01-31  23",
      "2030-01-31 23:5",
      "2030-01-31 23:30:15.",
      "2030/01/31",
      "2030-01-31t00:00:00Z",
      "2030-01-31T00:00Z",
      "2030-01-31T00:00:00",
      "2030-01-31T00:00:00+0200",
      "",
      "h",
  };
  for (const auto& t : texts) {
    try {
      parseExpiration(t, kNewYear);
      ADD_FAILURE() << t << " was accepted";
    } catch (const zelk::Error& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + t + "\" is an invalid expire, must be duration or timestamp");
    }
  }
  // The message names the trimmed text, quoted with escapes.
  try {
    parseExpiration("  1d\x01 \n", kNewYear);
    ADD_FAILURE() << "accepted";
  } catch (const zelk::Error& e) {
    EXPECT_EQ(std::string(e.what()), "\"1d\\x01\" is an invalid expire, must be duration or timestamp");
  }
}

}  // namespace
