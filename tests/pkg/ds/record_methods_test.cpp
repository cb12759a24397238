/*
 * Checks what the records do beyond holding fields: how an invalidation's duration is measured and
 * its error list filled, what goes into a configuration hash, and which domain names count as
 * wildcards. Helpers build invalidations from time texts, and the rounding cases pass the clock
 * in, so their expected values are exact. Tables group related inputs and name the failing one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/invalidation.h"
#include "pkg/file/file.h"

namespace zelk::ds {
namespace {

Time at(std::string_view rfc3339) {
  return Time::parse(rfc3339);
}

Invalidation invalidation(InvalidationState state, std::optional<Time> created, std::optional<Time> updated) {
  Invalidation inv;
  inv.id = 7;
  inv.state = state;
  inv.createdAt = created;
  inv.updatedAt = updated;
  return inv;
}

// A finished invalidation gets a clock years ahead, which would show at once if it were used in
// place of updatedAt. The failed case spans 0.0018 - 0.0004 = 0.0014 s and rounds down to 1 ms.
TEST(Invalidation, CalcDurationRoundsToTheMillisecond) {
  const Time created = at("2026-03-01T10:00:00.0004Z");
  struct Case {
    const char* name;
    InvalidationState state;
    const char* updated;
    const char* now;
    std::int64_t wantNs;
  } cases[] = {
      // 1.0005 s: the half rounds away from zero.
      {"completed", InvalidationState::Completed, "2026-03-01T10:00:01.0009Z", "2030-01-01T00:00:00Z",
       1001 * Duration::Millisecond},
      {"failed", InvalidationState::Failed, "2026-03-01T10:00:00.0018Z", "2030-01-01T00:00:00Z",
       1 * Duration::Millisecond},
      // Running: the clock counts, updatedAt does not.
      {"running", InvalidationState::Running, "2026-03-01T10:00:00.5Z", "2026-03-01T10:01:00.0004Z",
       60 * Duration::Second},
      {"running below half", InvalidationState::Running, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.0008Z",
       0},
      // Updated before created: the halves of a negative span round away from zero too.
      {"negative", InvalidationState::Completed, "2026-03-01T09:59:59.9999Z", "2030-01-01T00:00:00Z",
       -1 * Duration::Millisecond},
  };
  for (const auto& c : cases) {
    const Invalidation inv = invalidation(c.state, created, at(c.updated));
    EXPECT_EQ(inv.CalcDuration(at(c.now)).ns, c.wantNs) << c.name;
  }
}

// Each call lacks one thing the span needs: the ID, the start, or the end of a finished run.
TEST(Invalidation, CalcDurationWithoutIDOrTimesIsZero) {
  const Time t = at("2026-03-01T10:00:00Z");
  Invalidation noID = invalidation(InvalidationState::Completed, t, at("2026-03-01T10:00:05Z"));
  noID.id = 0;
  EXPECT_EQ(noID.CalcDuration().ns, 0);
  EXPECT_EQ(invalidation(InvalidationState::Running, std::nullopt, t).CalcDuration().ns, 0);
  EXPECT_EQ(invalidation(InvalidationState::Completed, t, std::nullopt).CalcDuration().ns, 0);
}

// Nearly 10,000 years do not fit in 64 bits of nanoseconds, which hold about 292, so the span
// stops at the maximum and rounding must not push it past that.
TEST(Invalidation, CalcDurationHoldsAtTheLongestSpan) {
  const Invalidation inv =
      invalidation(InvalidationState::Completed, at("0001-01-01T00:00:00Z"), at("9999-01-01T00:00:00Z"));
  EXPECT_EQ(inv.CalcDuration().ns, std::numeric_limits<std::int64_t>::max());
}

TEST(Invalidation, AppendDranthErrFromManyThreads) {
  Invalidation inv;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&inv] {
      for (int i = 0; i < 500; ++i) inv.AppendDranthErr("agent unreachable");
    });
  // The size is read straight from the field, so the writers must have ended first.
  for (auto& t : threads) t.join();
  EXPECT_EQ(inv.dranthErrors.size(), 2000u);

  // A copy keeps the errors and has a lock of its own.
  Invalidation copy = inv;
  copy.AppendDranthErr("late");
  EXPECT_EQ(copy.dranthErrors.size(), 2001u);
  EXPECT_EQ(inv.dranthErrors.size(), 2000u);
}

// The hash input is the values joined without separators, with label spelled as true or false.
TEST(LoadedZEM, HashCodeOfTheConfigurationAlone) {
  LoadedZEM z;
  z.agentId = 4;
  z.name = "edge";
  z.label = true;
  z.zemName = "main";
  z.temp = "warm";
  z.status = "ok";
  z.state = "loaded";
  z.busy = 0.5;
  EXPECT_EQ(z.HashCode(), file::SHABuf("edgetruemainwarmokloaded0.5"));

  // The same configuration on two agents must hash alike.
  LoadedZEM other = z;
  other.agentId = 99;
  EXPECT_EQ(other.HashCode(), z.HashCode());

  // Large numbers switch to exponent form, so 1000000 enters the hash as 1e+06.
  z.busy = 1000000;
  z.label = false;
  EXPECT_EQ(z.HashCode(), file::SHABuf("edgefalsemainwarmokloaded1e+06"));
}

// A wildcard needs one * as its whole first label and at least two labels after it.
TEST(Domain, IsWildcard) {
  struct Case {
    const char* fqdn;
    bool want;
  } cases[] = {
      {"*.example.com", true},
      {"*.a.b.example.com", true},
      {"*", false},
      {"*.", false},
      {"*.com", false},
      {"*.*.example.com", false},
      {"a.*.example.com", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Domain d;
    d.fqdn = c.fqdn;
    EXPECT_EQ(d.IsWildcard(), c.want) << c.fqdn;
  }
}

}  // namespace
}  // namespace zelk::ds
