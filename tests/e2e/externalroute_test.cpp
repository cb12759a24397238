// The external routes end to end: the add body with every default, update of
// given flags only, the two parse orders of the health-check durations, and
// the list columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// Lists of pairs that start with a text become JSON objects, so the headers read
// {"A":"1","B":"2"}. The values differ from the add defaults where it matters, such as weight 5
// and non-empty addresses, so that an update which resets a member it was not told to change shows
// up.
json storedRoute() {
  return {{"healthCheckMethod", "GET"},
          {"healthCheckPath", "/"},
          {"healthCheckStatus", 200},
          {"healthCheckWindowSize", 7},
          {"healthCheckThreshold", 3},
          {"healthCheckStartHealthy", false},
          {"healthCheckInterval", "3s"},
          {"healthCheckVerifyTLS", true},
          {"healthCheckTimeout", "3s"},
          {"healthCheckHeaders", {{"A", "1"}, {"B", "2"}}},
          {"id", 1},
          {"weight", 5},
          {"name", "e1"},
          {"baseURL", "https://cdn.example"},
          {"template", "{{.BaseURL}}{{.Path}}"},
          {"ipv4", "192.0.2.1"},
          {"ipv6", "2001:db8::1"},
          {"cname", "c.example"},
          {"createdAt", "2024-03-01T13:37:05Z"},
          {"updatedAt", nullptr}};
}

class ExternalRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // The replies are fixed: whatever a test adds or updates, the controller goes on returning
    // this one route. What a command did must be read from the recorded requests.
    fc.on("POST", "/api/v1/externalroutes", 200, storedRoute().dump());
    fc.on("GET", "/api/v1/externalroutes/1", 200, storedRoute().dump());
    fc.on("PUT", "/api/v1/externalroutes/1", 200, "{}");
    // The explicit array call guarantees a list with one route in it; plain braces around a single
    // value can be taken as a copy of that value.
    fc.on("GET", "/api/v1/externalroutes", 200, json::array({storedRoute()}).dump());
  }
  // This hides the run of the base class. The arguments come by value, so the prefix and the --csv
  // are added to a copy. It takes no standard input, which is why the updates in this file pass
  // -y.
  harness::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "externalroutes");
    args.push_back("--csv");
    return runner.run(args);
  }
};

TEST_F(ExternalRouteTest, AddSendsEveryDefault) {
  auto res = run({"add", "e1"});
  EXPECT_EQ(res.status, 0) << res;
  auto posts = fc.requests("POST", "/api/v1/externalroutes");
  ASSERT_EQ(posts.size(), 1u);
  // The body is compared as text, which also pins the order of the members. The name is the sole
  // flagless input, yet all members are sent, with null for both dates and an empty object for the
  // headers.
  EXPECT_EQ(
      posts[0].body,
      R"({"healthCheckMethod":"GET","healthCheckPath":"/","healthCheckStatus":200,"healthCheckWindowSize":7,)"
      R"("healthCheckThreshold":3,"healthCheckStartHealthy":false,"healthCheckInterval":"3s",)"
      R"("healthCheckVerifyTLS":true,"healthCheckTimeout":"3s","healthCheckHeaders":{},"id":0,"weight":0,)"
      R"("name":"e1","baseURL":"","template":"","ipv4":"","ipv6":"","cname":"","createdAt":null,)"
      R"("updatedAt":null})");
  // The template is stored and listed as typed.
  EXPECT_EQ(res.out,
            "ID,Name,Weight,BaseURL,Template,IPv4,IPv6,CNAME\n"
            "1,e1,5,https://cdn.example,{{.BaseURL}}{{.Path}},192.0.2.1,2001:db8::1,c.example\n");

  fc.clearRecords();
  // Parsing the body makes the checks independent of member order, and at(0) throws if no POST was
  // recorded instead of reading past the end.
  run({"add", "e2", "--template", "{{.BaseURL}}/x{{.Path}}", "-w", "3", "--health-headers", "Host=h"});
  json body = json::parse(fc.requests("POST", "/api/v1/externalroutes").at(0).body);
  EXPECT_EQ(body.at("template"), "{{.BaseURL}}/x{{.Path}}");
  EXPECT_EQ(body.at("weight"), 3);
  EXPECT_EQ(body.at("healthCheckHeaders"), json({{"Host", "h"}}));
}

TEST_F(ExternalRouteTest, UpdateAppliesTheGivenFlags) {
  struct Case {
    std::vector<std::string> flags;
    json changes;
  };
  // Weight 0 and an empty ipv4 must arrive as given and not be mistaken for flags left out. Giving
  // C=3 replaces the stored headers A and B instead of joining them. The duration is rewritten in
  // its full form, so 1m is sent as 1m0s.
  const Case cases[] = {
      {{"-w", "0"}, {{"weight", 0}}},
      {{"--ipv4="}, {{"ipv4", ""}}},
      {{"--health-headers", "C=3"}, {{"healthCheckHeaders", {{"C", "3"}}}}},
      {{"-n", "e9", "--health-timeout", "1m", "--verify-tls=false"},
       {{"name", "e9"}, {"healthCheckTimeout", "1m0s"}, {"healthCheckVerifyTLS", false}}},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"update", "1", "-y"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    json want = storedRoute();
    // The expected body is the stored route with the listed members overwritten whole. For -w 0
    // that means weight goes from 5 to 0 and the rest, createdAt included, must come back
    // unchanged.
    for (const auto& [key, value] : c.changes.items()) want[key] = value;
    auto puts = fc.requests("PUT", "/api/v1/externalroutes/1");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(json::parse(puts[0].body), want) << ::testing::PrintToString(c.flags);
  }
}

TEST_F(ExternalRouteTest, DurationOrders) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // With both durations bad, the message tells which is parsed first: add reports the interval y,
  // update the timeout x. The cases with one bad value make sure the other duration is checked as
  // well.
  const Case cases[] = {
      {{"add", "e", "--health-timeout", "x", "--health-interval", "y"},
       "wrong format for health check interval, time: invalid duration \"y\""},
      {{"add", "e", "--health-timeout", "x"},
       "wrong format for health check timeout, time: invalid duration \"x\""},
      {{"update", "1", "-y", "--health-timeout", "x", "--health-interval", "y"},
       "wrong format for health check timeout, time: invalid duration \"x\""},
      {{"update", "1", "-y", "--health-interval", "y"},
       "wrong format for health check interval, time: invalid duration \"y\""},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    auto res = run(c.args);
    EXPECT_EQ(res.status, 1) << c.args[0];
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
    // Neither kind of write may go out after a parse error. Reads are left open here, as an update
    // may fetch the route first.
    EXPECT_TRUE(fc.requests("POST", "/api/v1/externalroutes").empty());
    EXPECT_TRUE(fc.requests("PUT", "/api/v1/externalroutes/1").empty());
  }
}

TEST_F(ExternalRouteTest, VerboseListAndNoMatch) {
  // Verbose appends two columns; the date loses its T and Z, and the null updatedAt prints as an
  // empty cell.
  auto res = run({"list", "-v"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Weight,BaseURL,Template,IPv4,IPv6,CNAME,Created,Updated\n"
            "1,e1,5,https://cdn.example,{{.BaseURL}}{{.Path}},192.0.2.1,2001:db8::1,c.example,"
            "2024-03-01 13:37:05,\n");
  FakeController none;
  // The fixture's controller would answer the filtered list with its stored route, so the session
  // is moved to a second one that has none.
  harness::writeSession(runner, none);
  none.on("GET", "/api/v1/externalroutes", 200, "[]");
  auto empty = run({"list", "-f", "name=zz"});
  // A list without matches counts as a failure, with status 1 and a message instead of a bare
  // header.
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(firstLine(empty.err), "Error: no matching externalRoutes found");
}

}  // namespace
