// Request economy end to end: a long selection travels over one connection,
// and a listing decoded while it arrives reports a faulty body as the whole
// body's decoding does.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace {

using harness::FakeController;
using harness::Runner;

std::string agentJSON(int id) {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"edge-" + std::to_string(id) +
         "\",\"state\":1,\"accessLevel\":1,\"config\":{\"morvaneHost\":\"10.0.0.1\",\"morvanePort\":8080}}";
}

using harness::count;

TEST(RequestEconomy, InspectOfManyIDsUsesOneConnection) {
  Runner r;
  FakeController fc;
  // The access token has run out: the renewal and the 200 lookups make 201 requests.
  harness::writeSession(r, fc, {{"accessExpire", "1000"}});
  fc.allowRefresh(harness::kRefreshToken);
  std::string ids;
  for (int id = 1; id <= 200; ++id) {
    fc.on("GET", "/api/v1/agents/" + std::to_string(id), 200, agentJSON(id));
    ids += (id > 1 ? "," : "") + std::to_string(id);
  }
  auto res = r.run({"agent", "inspect", ids});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(count(res.out, "\n  \"id\": "), 200u);
  EXPECT_TRUE(fc.missing().empty());
  ASSERT_EQ(fc.requests().size(), 201u);
  EXPECT_EQ(fc.requests().front().path, "/api/v1/auth/refresh");
  EXPECT_EQ(fc.requests().back().path, "/api/v1/agents/200");
  EXPECT_EQ(fc.connections(), 1u);
}

TEST(RequestEconomy, ListFaultsInALargeBodyAreReportedAsBefore) {
  // Large enough to arrive in many pieces, with the fault near the end.
  std::string agents;
  for (int id = 1; id <= 2000; ++id) agents += (id > 1 ? "," : "") + agentJSON(id);
  struct Case {
    std::string body;
    std::string err;
  };
  const Case cases[] = {
      {"[" + agents + ",{\"id\":\"x\"}]",
       "Error: request failed with unknown error, json: cannot decode array into value of type ErrorMsg\n"},
      {"[" + agents + ",", "Error: request failed with unknown error, unexpected end of JSON input\n"},
      {"[" + agents + "] x",
       "Error: request failed with unknown error, invalid JSON: unexpected character 'x' at offset " +
           std::to_string(agents.size() + 3) + "\n"},
  };
  for (const auto& c : cases) {
    Runner r;
    FakeController fc;
    harness::writeSession(r, fc);
    fc.on("GET", "/api/v1/agents", 200, c.body);
    auto res = r.run({"agent", "list"});
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err.substr(0, res.err.find('\n') + 1), c.err) << c.body.substr(c.body.size() - 20);
  }
}

}  // namespace
