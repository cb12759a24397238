// The deployment wait over a driven clock: the cycle order, what counts as
// deployed, the progress line, the ticker and the ways the wait ends.
#include "src/cli/cmd/zemgroup_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/cli/core/core.h"

namespace zelk::cmd {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr std::int64_t kBaseUnix = 1'800'000'000;

// One agent state as a fetch answers it; `at` is the deployed time in
// seconds relative to the start of the wait, none for an absent one.
struct Agent {
  std::int64_t id;
  bool deployed;
  std::optional<int> at;
};

class WaitTest : public ::testing::Test {
 protected:
  // Monotonic and wall time move together; only the pauses and the fetch
  // costs move them.
  WaitClock clock{
      .monotonic = [this] { return now; },
      .wall = [this] { return ds::Time::fromUnix(kBaseUnix + now.count() / 1'000'000'000); },
      .sleep = [this](nanoseconds d) { now += d; },
  };
  nanoseconds now = 100s;

  std::map<std::int64_t, std::vector<ds::DeployStatus>> compile;  // per fetch, the last repeats
  std::map<std::int64_t, std::vector<std::vector<Agent>>> agents;
  std::map<std::int64_t, int> fetches;
  nanoseconds fetchCost{0};
  std::vector<nanoseconds> cycleTimes;  // when each cycle's first fetch came
  std::string out;

  template <class T>
  static const T& nth(const std::vector<T>& v, int n) {
    return v[std::min<std::size_t>(n, v.size() - 1)];
  }

  DeployWait wait(std::vector<std::pair<std::int64_t, std::string>> groups, ds::Duration limit,
                  std::optional<std::int64_t> percentage = std::nullopt) {
    DeployWait w;
    for (const auto& [id, name] : groups) {
      ds::ZEMGroup g;
      g.id = id;
      g.name = name;
      w.groups.push_back(g);
    }
    w.start = WaitStart::now(clock);
    w.limit = limit;
    w.percentage = percentage;
    w.compileState = [this](std::int64_t id) {
      note();
      ds::Deploy d;
      d.status = compile.contains(id) ? nth(compile[id], fetches[id]) : ds::DeployStatus::Success;
      ++fetches[id];
      return d;
    };
    w.group = [this, start = w.start.wall](std::int64_t id) {
      note();
      ds::ZEMGroup g;
      g.id = id;
      const int n = fetches[id]++ - (compile.contains(id) ? static_cast<int>(compile[id].size()) : 1);
      for (const Agent& a : nth(agents[id], n)) {
        ds::ZGState st;
        st.agentId = a.id;
        st.deployed = a.deployed;
        if (a.at) st.deployedAt = ds::Time::fromUnix(start.unixSec + *a.at);
        g.agentStates.push_back(st);
      }
      now += fetchCost;
      return g;
    };
    w.write = [this](std::string_view s) { out += s; };
    return w;
  }

  void note() {
    if (cycleTimes.empty() || cycleTimes.back() != now) cycleTimes.push_back(now);
  }

  std::string failure(const DeployWait& w) {
    try {
      waitForDeployment(w, clock);
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(WaitTest, GroupCompletesAfterCompileAndTwoPolls) {
  compile[7] = {ds::DeployStatus::Running, ds::DeployStatus::Success};
  agents[7] = {{{1, false, {}}, {2, true, 1}}, {{1, true, 2}, {2, true, 1}}};
  EXPECT_TRUE(waitForDeployment(wait({{7, "web"}}, ds::Duration(60 * ds::Duration::Second)), clock));
  // Pending twice (max 0), then 1 of 2, then 2 of 2; one more cycle polls
  // nothing and repeats the line.
  EXPECT_EQ(out, "\rweb[7]: 0/0 \rweb[7]: 0/0 \rweb[7]: 1/2 \rweb[7]: 2/2 \rweb[7]: 2/2 ");
  EXPECT_EQ(cycleTimes, (std::vector<nanoseconds>{101s, 102s, 103s, 104s}));
  EXPECT_EQ(now, 105s);
}

TEST_F(WaitTest, OnlyDeploymentsAfterTheStartCount) {
  // Agent 1 reports an old deployment, then a new one; agent 2 is deployed
  // without a time; agent 3 is counted once and keeps counting when a later
  // fetch says otherwise.
  agents[4] = {{{1, true, -30}, {2, true, {}}, {3, true, 1}},
               {{1, true, 2}, {2, true, {}}, {3, false, {}}},
               {{1, true, 2}, {2, true, 3}, {3, false, {}}}};
  EXPECT_TRUE(waitForDeployment(wait({{4, "api"}}, ds::Duration(60 * ds::Duration::Second)), clock));
  EXPECT_EQ(out, "\rapi[4]: 0/0 \rapi[4]: 1/3 \rapi[4]: 2/3 \rapi[4]: 3/3 \rapi[4]: 3/3 ");
}

TEST_F(WaitTest, ProgressLineSortedByIDWithPercentages) {
  agents[7] = {{{1, true, 1}, {2, true, 1}, {3, false, {}}}};
  agents[3] = {{{8, true, 1}, {9, false, {}}}, {{8, true, 1}, {9, true, 2}}};
  EXPECT_TRUE(
      waitForDeployment(wait({{7, "web"}, {3, "api"}}, ds::Duration(60 * ds::Duration::Second), 60), clock));
  // web completes at 66%, api at 100%; complete groups keep their figures.
  EXPECT_EQ(out,
            "\rapi[3]: 0% web[7]: 0% "
            "\rapi[3]: 50% web[7]: 66% "
            "\rapi[3]: 100% web[7]: 66% "
            "\rapi[3]: 100% web[7]: 66% ");
}

TEST_F(WaitTest, PercentageIsTruncated) {
  std::vector<Agent> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back({i, i <= 29, 1});
  agents[1] = {hundred};
  // 29 of 100 computes to 28.999…, shown and compared as 28.
  EXPECT_EQ(failure(wait({{1, "g"}}, ds::Duration(3500 * ds::Duration::Millisecond), 29)), "timed out");
  EXPECT_EQ(out, "\rg[1]: 0% \rg[1]: 28% \rg[1]: 28% ");
}

TEST_F(WaitTest, TimesOutAtTheStartOfACycle) {
  agents[2] = {{{1, false, {}}}};
  EXPECT_EQ(failure(wait({{2, "g"}}, ds::Duration(2500 * ds::Duration::Millisecond))), "timed out");
  EXPECT_EQ(out, "\rg[2]: 0/0 \rg[2]: 0/1 ");
  EXPECT_EQ(now, 103s);

  out.clear();
  EXPECT_EQ(failure(wait({{2, "g"}}, ds::Duration(0))), "timed out");
  EXPECT_EQ(out, "") << "no cycle ran before the limit";
}

TEST_F(WaitTest, GroupWithoutAgentsNeverCompletes) {
  agents[2] = {{}};
  EXPECT_EQ(failure(wait({{2, "g"}}, ds::Duration(3 * ds::Duration::Second))), "timed out");
  EXPECT_EQ(out, "\rg[2]: 0/0 \rg[2]: 0/0 \rg[2]: 0/0 ");
}

TEST_F(WaitTest, CompileFailureEndsAfterTheCyclesLine) {
  compile[5] = {ds::DeployStatus::Running, ds::DeployStatus::Fail};
  compile[6] = {ds::DeployStatus::Success};
  agents[6] = {{{1, true, 1}, {2, false, {}}}};
  EXPECT_EQ(failure(wait({{5, "a"}, {6, "b"}}, ds::Duration(60 * ds::Duration::Second))), "compile failed");
  EXPECT_EQ(out, "\ra[5]: 0/0 b[6]: 0/0 \ra[5]: 0/0 b[6]: 1/2 ");
}

TEST_F(WaitTest, NothingToWaitFor) {
  EXPECT_FALSE(waitForDeployment(wait({}, ds::Duration(60 * ds::Duration::Second)), clock));
  EXPECT_EQ(out, "\r");
}

TEST_F(WaitTest, QuietUnderJson) {
  agents[7] = {{{1, true, 1}}};
  DeployWait w = wait({{7, "web"}}, ds::Duration(60 * ds::Duration::Second));
  w.showProgress = false;
  EXPECT_TRUE(waitForDeployment(w, clock));
  EXPECT_EQ(out, "");
}

TEST_F(WaitTest, SlowCycleIsFollowedAtOnceAndMissedTicksAreDropped) {
  agents[7] = {{{1, false, {}}}};
  fetchCost = 2500ms;
  EXPECT_EQ(failure(wait({{7, "web"}}, ds::Duration(7 * ds::Duration::Second))), "timed out");
  // Compile state at 101s; group fetches at 102s (ends 104.5s), at once at
  // 104.5s (ends 107s), at once at 107s; the next cycle at 109.5s times out.
  EXPECT_EQ(cycleTimes, (std::vector<nanoseconds>{101s, 102s, 104500ms, 107s}));
}

}  // namespace
}  // namespace zelk::cmd
