// The routing rules end to end: the add body with every default, the update
// of single flags and the clear flags, the lookup-order check, the ID lists
// and durations with their messages, and the list with its -v columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// A rule as the controller answers it: durations as nanoseconds, lists and maps filled.
json storedRule() {
  return {{"healthCheckMethod", "HEAD"},
          {"healthCheckPath", "/up"},
          {"healthCheckStatus", 204},
          {"healthCheckWindowSize", 5},
          {"healthCheckThreshold", 2},
          {"healthCheckStartHealthy", true},
          {"healthCheckInterval", 10000000000},
          {"healthCheckVerifyTLS", false},
          {"healthCheckTimeout", "1.5s"},
          {"healthCheckHeaders", {{"Host", "probe"}}},
          {"id", 1},
          {"name", "rr"},
          {"dns", true},
          {"http", true},
          {"retryAfterHeader", 5000000000},
          {"debugHeaders", false},
          {"debugHeader", ""},
          {"historyTTL", "90s"},
          {"historySkipUtil", false},
          {"headers", {{"X-A", "1"}}},
          {"lookupOrder", {"ASN:3", "Random"}},
          {"dnsRecordTTL", 60000000000},
          {"dnsNoOfReplies", 2},
          {"ipv4MinMask", 24},
          {"ipv6MinMask", 48},
          {"createdAt", nullptr},
          {"updatedAt", nullptr},
          {"excludeDomains", {{{"id", 4}, {"fqdn", "a.example"}}}},
          {"externalRoutes", {{{"id", 7}, {"name", "ext"}}}}};
}

class RoutingRuleTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/routingrules", 200, R"({"id":9})");
    fc.on("GET", "/api/v1/routingrules/1", 200, storedRule().dump());
    fc.on("PUT", "/api/v1/routingrules/1", 200, "{}");
    fc.on("GET", "/api/v1/routingrules", 200, json::array({storedRule()}).dump());
  }
  harness::Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "routingrule");
    args.push_back("--csv");
    return runner.run(args);
  }
  // The body of the one request sent, or null when none was sent.
  json sent(const std::string& method, const std::string& path) {
    auto q = fc.requests(method, path);
    return q.size() == 1 ? json::parse(q[0].body) : json();
  }
};

TEST_F(RoutingRuleTest, AddSendsEveryDefault) {
  auto res = run({"add", "r1"});
  EXPECT_EQ(res.status, 0) << res;
  auto posts = fc.requests("POST", "/api/v1/routingrules");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(
      posts[0].body,
      R"({"healthCheckMethod":"GET","healthCheckPath":"/","healthCheckStatus":200,"healthCheckWindowSize":7,)"
      R"("healthCheckThreshold":3,"healthCheckStartHealthy":false,"healthCheckInterval":"3s",)"
      R"("healthCheckVerifyTLS":true,"healthCheckTimeout":"3s","healthCheckHeaders":{},"id":0,"name":"r1",)"
      R"("dns":true,"http":true,"retryAfterHeader":"5s","debugHeaders":false,"debugHeader":"",)"
      R"("historyTTL":"5s","historySkipUtil":false,"headers":{},"lookupOrder":["Random"],)"
      R"("dnsRecordTTL":"1m0s","dnsNoOfReplies":1,"ipv4MinMask":0,"ipv6MinMask":0,"createdAt":null,)"
      R"("updatedAt":null,"excludeDomains":null,"externalRoutes":null})");
  // The new rule alone, in the seven short columns.
  EXPECT_EQ(res.out, "ID,Name,DNS,HTTP,Order,Debug Headers,ExternalRoutes\n");
}

TEST_F(RoutingRuleTest, AddFlags) {
  struct Case {
    std::vector<std::string> flags;
    json want;  // keys of the body
  };
  const Case cases[] = {
      {{"--lookup-order="}, {{"lookupOrder", {"Random"}}}},
      // Unchecked on add: sent as typed.
      {{"--lookup-order=foo,History,"}, {{"lookupOrder", {"foo", "History", ""}}}},
      {{"--extroutes", "1,2", "-e", "3"},
       {{"externalRoutes", nullptr}, {"excludeDomains", nullptr}}},  // records holding only the IDs
      {{"--dns=false", "--http=false", "--headers", "X-A=1", "--health-headers", "Host=h", "--dns-replies",
        "3", "--verify-tls=false", "--history-ttl", "1h30m", "--health-interval", "500ms"},
       {{"dns", false},
        {"http", false},
        {"headers", {{"X-A", "1"}}},
        {"healthCheckHeaders", {{"Host", "h"}}},
        {"dnsNoOfReplies", 3},
        {"healthCheckVerifyTLS", false},
        {"historyTTL", "1h30m0s"},
        {"healthCheckInterval", "500ms"}}},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"add", "r1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    json body = sent("POST", "/api/v1/routingrules");
    ASSERT_TRUE(body.is_object());
    for (const auto& [key, value] : c.want.items()) {
      if (key == "externalRoutes") {
        ASSERT_EQ(body.at(key).size(), 2u);
        EXPECT_EQ(body.at(key)[0].at("id"), 1);
        EXPECT_EQ(body.at(key)[1].at("id"), 2);
        EXPECT_EQ(body.at(key)[1].at("name"), "");
      } else if (key == "excludeDomains") {
        EXPECT_EQ(body.at(key).at(0).at("id"), 3);
      } else {
        EXPECT_EQ(body.at(key), value) << key;
      }
    }
  }
}

TEST_F(RoutingRuleTest, RefusedBeforeAnythingIsSent) {
  const std::string badDuration = "time: invalid duration \"x\"";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"add", "r", "--extroutes", "1, 2"}, "parsing \" 2\": invalid syntax"},
      {{"add", "r", "--extroutes="}, "parsing \"\": invalid syntax"},
      {{"add", "r", "-e", "a"}, "parsing \"a\": invalid syntax"},
      // Add parses retry-after, DNS record TTL, history TTL, interval, timeout in this order.
      {{"add", "r", "--health-timeout", "x", "--health-interval", "y"},
       "wrong format for health check interval, time: invalid duration \"y\""},
      {{"add", "r", "--health-interval", "x", "--history-ttl", "y"},
       "wrong format for history TTL, time: invalid duration \"y\""},
      {{"add", "r", "--history-ttl", "x", "--dns-record-ttl", "y"},
       "wrong format for DNS record TTL, time: invalid duration \"y\""},
      {{"add", "r", "--dns-record-ttl", "x", "--retry-after", "y"},
       "wrong format for retry after, time: invalid duration \"y\""},
      {{"update", "1", "--lookup-order", "foo,History"}, "\"foo\" is a not a valid routing type"},
      {{"update", "1", "--lookup-order", "History, Random"}, "\" Random\" is a not a valid routing type"},
      {{"update", "1", "--lookup-order", "History,"}, "\"\" is a not a valid routing type"},
      {{"update", "1", "--lookup-order", ""}, "\"\" is a not a valid routing type"},
      {{"update", "1", "--extroutes", "1,x"}, "parsing \"x\": invalid syntax"},
      // Update parses the lookup order, retry-after, timeout, interval, history TTL, DNS record TTL.
      {{"update", "1", "--retry-after", "x", "--lookup-order", "nope"},
       "\"nope\" is a not a valid routing type"},
      {{"update", "1", "--health-timeout", "x", "--retry-after", "y"},
       "wrong format for retry after, time: invalid duration \"y\""},
      {{"update", "1", "--health-interval", "x", "--health-timeout", "y"},
       "wrong format for health check timeout, time: invalid duration \"y\""},
      {{"update", "1", "--history-ttl", "x", "--health-interval", "y"},
       "wrong format for health check interval, time: invalid duration \"y\""},
      {{"update", "1", "--dns-record-ttl", "x", "--history-ttl", "y"},
       "wrong format for history TTL, time: invalid duration \"y\""},
      {{"update", "1", "--dns-record-ttl", "x"}, "wrong format for DNS record TTL, " + badDuration},
      {{"update", "1", "--history-ttl", "1\x01x"},
       "wrong format for history TTL, time: unknown unit \"\\x01x\" in duration \"1\\x01x\""},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args = c.args;
    if (args[0] == "update") args.push_back("-y");
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << c.args[2];
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error) << c.args[2];
    EXPECT_TRUE(fc.requests("POST", "/api/v1/routingrules").empty());
    EXPECT_TRUE(fc.requests("PUT", "/api/v1/routingrules/1").empty());
  }
}

TEST_F(RoutingRuleTest, UpdateChangesOnlyTheGivenFields) {
  // As fetched, with the durations in their canonical text.
  json base = storedRule();
  base["healthCheckInterval"] = "10s";
  base["healthCheckTimeout"] = "1.5s";
  base["retryAfterHeader"] = "5s";
  base["historyTTL"] = "1m30s";
  base["dnsRecordTTL"] = "1m0s";
  struct Case {
    std::vector<std::string> flags;
    json changes;  // merged into base
  };
  const Case cases[] = {
      {{"--dns=false"}, {{"dns", false}}},
      {{"--dns-replies", "1"}, {{"dnsNoOfReplies", 1}}},  // a given flag applies its default as well
      {{"--lookup-order", "asn:12,History,Tags,asn:,asn:x"},
       {{"lookupOrder", {"asn:12", "History", "Tags", "asn:", "asn:x"}}}},
      {{"--extroutes", "x", "--clear-extroutes"}, {{"externalRoutes", json::array()}}},
      {{"--clear-exclude-domains"}, {{"excludeDomains", json::array()}}},
      {{"--clear-headers", "--headers", "Y=2"}, {{"headers", json::object()}}},
      {{"--clear-health-headers"}, {{"healthCheckHeaders", json::object()}}},
      {{"--headers", "Y=2"}, {{"headers", {{"Y", "2"}}}}},
      {{"--health-headers", "A=b", "--health-path", "/", "--start-healthy=false"},
       {{"healthCheckHeaders", {{"A", "b"}}}, {"healthCheckPath", "/"}, {"healthCheckStartHealthy", false}}},
      {{"-n", "new", "--history-ttl", "2m", "--debug-header", "X-Debug"},
       {{"name", "new"}, {"historyTTL", "2m0s"}, {"debugHeader", "X-Debug"}}},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"update", "1", "-y"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    json want = base;
    want.merge_patch(c.changes);
    for (const auto& key :
         {"headers", "healthCheckHeaders", "lookupOrder", "externalRoutes", "excludeDomains"}) {
      if (c.changes.contains(key)) want[key] = c.changes[key];
    }
    json got = sent("PUT", "/api/v1/routingrules/1");
    ASSERT_TRUE(got.is_object()) << ::testing::PrintToString(c.flags);
    // Fetched records travel back whole; their other keys are their records' own.
    for (auto& e : got["externalRoutes"]) e = {{"id", e.at("id")}, {"name", e.at("name")}};
    for (auto& d : got["excludeDomains"]) d = {{"id", d.at("id")}, {"fqdn", d.at("fqdn")}};
    EXPECT_EQ(got, want) << ::testing::PrintToString(c.flags);
  }
}

TEST_F(RoutingRuleTest, ListColumns) {
  FakeController list;
  harness::writeSession(runner, list);
  json second = storedRule();
  second["id"] = 2;
  second["name"] = "empty";
  second["lookupOrder"] = json::array();
  second["externalRoutes"] = nullptr;
  second["excludeDomains"] = json::array();
  second["headers"] = json::object();
  second["debugHeaders"] = true;
  json first = storedRule();
  first["excludeDomains"].push_back({{"id", 5}, {"fqdn", "b.example"}});
  list.on("GET", "/api/v1/routingrules", 200, json::array({second, first}).dump());
  list.on("GET", "/api/v1/zemgroups", 200,
          json::array({{{"id", 3}, {"name", "zg3"}, {"routingRulesId", 2}, {"routingRules", {{"id", 1}}}},
                       {{"id", 4}, {"name", "zg4"}, {"routingRulesId", 1}, {"routingRules", nullptr}},
                       {{"id", 5}, {"name", "zg5"}, {"routingRules", {{"id", 1}}}}})
              .dump());

  auto plain = runner.run({"routingrule", "list", "--csv"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out,
            "ID,Name,DNS,HTTP,Order,Debug Headers,ExternalRoutes\n"
            "1,rr,true,true,\"ASN:3\nRandom\",false,(7)ext\n"
            "2,empty,true,true,,true,\n");
  EXPECT_TRUE(list.requests("GET", "/api/v1/zemgroups").empty());

  auto verbose = runner.run({"rr", "ls", "-v", "-f", "name=*", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  EXPECT_EQ(
      verbose.out,
      "ID,Name,DNS,HTTP,Order,Debug Headers,ExternalRoutes,Exclude Domains,Debug Header,ZEMGroups,Headers,"
      "HistoryTTL,Hist. Skip Util,Created,Updated\n"
      "1,rr,true,true,\"ASN:3\nRandom\",false,(7)ext,\"(4)a.example, (5)b.example\",,\"(3)zg3\n(5)zg5\","
      "X-A: 1 ,1m30s,false,,\n"
      "2,empty,true,true,,true,,,,,,1m30s,false,,\n");
  auto zg = list.requests("GET", "/api/v1/zemgroups");
  ASSERT_EQ(zg.size(), 1u);
  EXPECT_EQ(zg[0].query, "");  // the filter never applies to the ZEM groups
}

// For a system administrator -v fetches the ZEM groups before the owner
// headers, whose columns follow the rule's own.
TEST_F(RoutingRuleTest, VerboseListFetchesZEMGroupsBeforeTheOwners) {
  FakeController admin;
  harness::writeSession(runner, admin, {{"accountType", "1"}});
  admin.on("GET", "/api/v1/routingrules", 200, json::array({storedRule()}).dump());
  admin.on("GET", "/api/v1/zemgroups", 200, "[]");
  admin.on("GET", "/api/v1/ownerships", 200,
           R"([{"resourceId":1,"org":{"id":3,"name":"acme"},"account":{"id":7,"name":"bob"}}])");
  auto res = runner.run({"routingrule", "list", "-v", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "ID,Name,DNS,HTTP,Order,Debug Headers,ExternalRoutes,Exclude Domains,Debug Header,ZEMGroups,Headers,"
      "HistoryTTL,Hist. Skip Util,Created,Updated,Organization,Creator\n"
      "1,rr,true,true,\"ASN:3\nRandom\",false,(7)ext,(4)a.example,,,X-A: 1 ,1m30s,false,,,acme(3),bob(7)\n");
  std::vector<std::string> sent;
  for (const auto& r : admin.requests()) sent.push_back(r.method + " " + r.target());
  EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/v1/routingrules", "GET /api/v1/zemgroups",
                                            "GET /api/v1/ownerships?resource_type=routingrules"}));
}

}  // namespace
