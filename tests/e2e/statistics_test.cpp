// The statistics commands of agents, routers, tags, domains and ZEM groups
// end to end: the aggregation is one path segment whatever it holds, and the
// filter alone makes the query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

class StatisticsTest : public harness::FamilyTest {};

TEST_F(StatisticsTest, AggregationStaysOnePathSegment) {
  fc.on("GET", "/api/v1/tags/5", 200, R"({"id":5,"name":"eu"})");
  struct Case {
    std::vector<std::string> args;
    std::string target;  // of the statistics request, the last one sent
  };
  const std::vector<Case> cases = {
      {{"agent", "stats", "-a", "../../agents"}, "/api/v1/agents/stats/..%2F..%2Fagents"},
      {{"agent", "stats", "-a", ".."}, "/api/v1/agents/stats/%2E%2E"},
      {{"router", "stats", "-a", "."}, "/api/v1/routers/stats/%2E"},
      {{"router", "stats", "-a", "1h#top"}, "/api/v1/routers/stats/1h%23top"},
      {{"zemgroup", "stats", "-a", "1h?x=y"}, "/api/v1/zemgroups/stats/1h%3Fx=y"},
      {{"zemgroup", "stats", "-a", "1h?x=y", "-f", "a=b"}, "/api/v1/zemgroups/stats/1h%3Fx=y?a=b"},
      {{"domains", "stats", "-a", "5m/../../x y"}, "/api/v1/domains/stats/5m%2F..%2F..%2Fx%20y"},
      {{"domains", "stats", "-a", "%2F", "-f", "fqdn=a"}, "/api/v1/domains/stats/%252F?fqdn=a"},
      {{"tags", "stats", "5", "-a", "../1h?x"}, "/api/v1/tags/5/stats/..%2F1h%3Fx"},
  };
  for (const auto& c : cases) {
    const std::string path = c.target.substr(0, c.target.find('?'));
    fc.on("GET", path, 200, "[]");
    fc.clearRecords();
    auto res = run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(res.status, 0) << label << res;
    std::vector<std::string> want = {"GET " + c.target};
    if (c.args[0] == "tags") want.insert(want.begin(), "GET /api/v1/tags/5");
    EXPECT_EQ(targets(), want) << label;
    EXPECT_TRUE(fc.missing().empty()) << label;
  }
}

}  // namespace
