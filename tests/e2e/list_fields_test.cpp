// Listings that decode only the fields they show still refuse a record as
// decoding it whole does: a member they do not show that has the wrong type
// or a malformed value fails the listing, as it fails inspect.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::Json;
using harness::listBody;
using harness::record;

const std::string kRefused =
    "Error: request failed with unknown error, json: cannot decode array into value of type ErrorMsg";

Json agent(const Json& fields = Json::object()) {
  Json a = record(1, {{"name", "a1"},
                      {"state", 1},
                      {"accessLevel", 1},
                      {"config", {{"morvaneHost", "10.0.0.1"}, {"morvanePort", 8080}}},
                      {"tags", Json::array({{{"id", 4}, {"name", "eu"}}})}});
  a.update(fields);
  return a;
}

Json withCertificate(const char* certificate) {
  Json a = agent();
  a["certificate"] = Json::parse(certificate);
  return a;
}

Json route(const Json& fields = Json::object()) {
  Json r = record(
      3, {{"name", "r"},
          {"cidrTags", Json::array({{{"cidrRouteId", 3}, {"cidr", "10.0.0.0/8"}, {"tagId", 4}}})},
          {"domainMaps", Json::array({{{"cidrRouteId", 3}, {"fqdn", "a.b"}, {"cidr", "10.0.0.0/8"}}})}});
  r.update(fields);
  return r;
}

Json group(const Json& fields = Json::object()) {
  Json g = record(3, {{"name", "x"}, {"agentStates", Json::array({{{"agentId", 1}, {"deployed", true}}})}});
  g.update(fields);
  return g;
}

Json version(const Json& fields = Json::object()) {
  Json v = {{"fileId", 1}, {"version", 1}, {"name", "f.zem"}, {"source", "YQ=="}};
  v.update(fields);
  return v;
}

class ListFieldsTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("GET", "/api/v1/files/1", 200, record(1, {{"name", "f.zem"}}).dump());
    fc.on("GET", "/api/v1/zemgroups/3", 200, group().dump());
    fc.on("PUT", "/api/v1/zemgroups/3", 200, "{}");
  }
};

TEST_F(ListFieldsTest, UnshownMembersFailAsTheWholeRecord) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::vector<Json> good, bad;  // the same records, with one member spoilt in `bad`
  };
  const auto spoilt = [](Json r, const Json::json_pointer& at, const Json& v) {
    r[at] = v;
    return r;
  };
  const Case cases[] = {
      {{"zemgroup", "list", "--csv"}, "/api/v1/zemgroups", {group()}, {group({{"createdAt", 5}})}},
      {{"zemgroup", "list", "--csv"},
       "/api/v1/zemgroups",
       {group()},
       {spoilt(group(), "/agentStates/0/retries"_json_pointer, "many")}},
      {{"zemgroup", "update", "3", "-n", "y", "-y", "--csv"},
       "/api/v1/zemgroups",
       {group()},
       {spoilt(group(), "/agentStates/0/retries"_json_pointer, "many")}},
      {{"cidrroutes", "list"}, "/api/v1/cidrroutes", {route()}, {route({{"createdAt", "not a time"}})}},
      {{"cidrroutes", "list", "-v"}, "/api/v1/cidrroutes", {route()}, {route({{"createdAt", "not a time"}})}},
      {{"cidrroutes", "list"},
       "/api/v1/cidrroutes",
       {route()},
       {spoilt(route(), "/cidrTags/0/cidrRouteId"_json_pointer, "x")}},
      {{"cidrroutes", "list"},
       "/api/v1/cidrroutes",
       {route()},
       {spoilt(route(), "/domainMaps/0/cidrRouteId"_json_pointer, "x")}},
      {{"cidrroutes", "list", "-v"},
       "/api/v1/cidrroutes",
       {route()},
       {spoilt(route(), "/domainMaps/0/cidrRouteId"_json_pointer, "x")}},
      {{"agent", "list"}, "/api/v1/agents", {agent()}, {agent({{"mbps", "fast"}})}},
      {{"agent", "list"}, "/api/v1/agents", {agent()}, {agent({{"lastHB", "yesterday"}})}},
      {{"agent", "list"},
       "/api/v1/agents",
       {agent()},
       {spoilt(agent(), "/config/latitude"_json_pointer, "north")}},
      // Unshown lists of records, read member by member.
      {{"agent", "list"},
       "/api/v1/agents",
       {agent({{"staticTags", Json::array({{{"id", 5}, {"name", "dc"}}})}})},
       {agent({{"staticTags", Json::array({{{"id", "5"}, {"name", "dc"}}})}})}},
      {{"agent", "list"},
       "/api/v1/agents",
       {agent({{"loadedZEMs", Json::array({{{"name", "web"}, {"busy", 0.5}}})}})},
       {agent({{"loadedZEMs", Json::array({5})}})}},
      // The certificate shows its name: its other members, and the details
      // its storage kind selects, are checked all the same.
      {{"agent", "list"},
       "/api/v1/agents",
       {withCertificate(R"({"id":2,"name":"c","notAfter":"2024-12-31T08:00:00Z"})")},
       {withCertificate(R"({"id":2,"name":"c","notAfter":"soon"})")}},
      {{"agent", "list"},
       "/api/v1/agents",
       {withCertificate(R"({"id":2,"name":"c","locationType":2,
                            "locationDetails":{"details":{"separatePrivateKey":true}}})")},
       {withCertificate(R"({"id":2,"name":"c","locationType":2,
                            "locationDetails":{"details":{"separatePrivateKey":"yes"}}})")}},
      {{"agent", "list", "-v"},
       "/api/v1/agents",
       {agent()},
       {spoilt(agent(), "/tags/0/createdAt"_json_pointer, "then")}},
      // The second record fails, after a first one that decodes.
      {{"agent", "list"}, "/api/v1/agents", {agent(), agent()}, {agent(), agent({{"uptimeSeconds", -1.5}})}},
      {{"file", "versions", "1"}, "/api/v1/files/1/versions", {version()}, {version({{"sha", 5}})}},
  };
  // One route per path, answering what the case at hand has put there.
  std::mutex lock;
  std::map<std::string, std::string> bodies;
  const auto serve = [&](const std::string& path, const std::vector<Json>& records) {
    std::lock_guard<std::mutex> hold(lock);
    bodies[path] = listBody(records);
  };
  for (const auto& c : cases) {
    if (bodies.count(c.path)) continue;
    bodies[c.path] = "[]";
    fc.on("GET", c.path, [&lock, &bodies, path = c.path](const harness::Request&) {
      std::lock_guard<std::mutex> hold(lock);
      return harness::Reply{200, bodies[path]};
    });
  }
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args) + " " + listBody(c.bad);
    serve(c.path, c.good);
    auto good = run(c.args);
    EXPECT_EQ(good.status, 0) << label << good;
    EXPECT_NE(good.out, "") << label;
    serve(c.path, c.bad);
    auto bad = run(c.args);
    EXPECT_EQ(bad.status, 1) << label << bad;
    EXPECT_EQ(bad.out, "") << label;
    EXPECT_EQ(harness::firstLine(bad.err), kRefused) << label;
    // Other listings look the same collection up (-v of agents: the ZEM groups).
    serve(c.path, c.good);
  }
}

// A certificate's storage kind given twice, the second time null: reading
// the record keeps the first kind, and so refuses details that do not fit
// it. Every listing that reads such a certificate, shown or not, refuses it
// as well. The answers are texts, as a JSON value cannot hold a key twice.
TEST_F(ListFieldsTest, RepeatedStorageKindRefusedAsReadingTheRecordRefusesIt) {
  const auto certificate = [](const std::string& details) {
    return R"({"id":2,"name":"c","locationType":1,"locationType":null,"locationDetails":{"details":{"certificate":)" +
           details + "}}}";
  };
  const auto agentWith = [](const std::string& cert) {
    return R"({"id":1,"name":"a","state":1,"certificate":)" + cert + "}";
  };
  const std::string good = certificate(R"("p")"), bad = certificate("5");
  // One route per path, answering what the case at hand has put there.
  std::mutex lock;
  std::map<std::string, std::string> bodies = {{"/api/v1/agents", "[]"},
                                               {"/api/v1/agents/1", agentWith(good)},
                                               {"/api/v1/routers", "[]"},
                                               {"/api/v1/zemgroups", "[]"}};
  for (const auto& [path, body] : bodies) {
    fc.on("GET", path, [&lock, &bodies, path = path](const harness::Request&) {
      std::lock_guard<std::mutex> hold(lock);
      return harness::Reply{200, bodies[path]};
    });
  }
  const auto serve = [&](const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock);
    bodies[path] = body;
  };
  fc.on("PUT", "/api/v1/agents/1", 200, "{}");
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::function<std::string(const std::string& cert)> body;
  };
  const auto agents = [&](const std::string& cert) { return "[" + agentWith(cert) + "]"; };
  const Case cases[] = {
      {{"agent", "list"}, "/api/v1/agents", agents},
      {{"agent", "list", "-v"}, "/api/v1/agents", agents},
      {{"agent", "list", "-j"}, "/api/v1/agents", agents},
      // The closing list of a change.
      {{"agent", "tags", "1", "-t", "4", "-y"}, "/api/v1/agents", agents},
      {{"router", "list"}, "/api/v1/routers", agents},
      // Under a domain, and under the routing rule's excluded domains.
      {{"zemgroup", "list"},
       "/api/v1/zemgroups",
       [](const std::string& cert) {
         return R"([{"id":3,"name":"x","domains":[{"id":5,"fqdn":"a.b","certificate":)" + cert + "}]}]";
       }},
      {{"zemgroup", "list", "-v"},
       "/api/v1/zemgroups",
       [](const std::string& cert) {
         return R"([{"id":3,"name":"x","routingRules":{"id":7,"name":"r","excludeDomains":[{"id":5,"certificate":)" +
                cert + "}]}}]";
       }},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    serve(c.path, c.body(good));
    auto shown = run(c.args);
    EXPECT_EQ(shown.status, 0) << label << shown;
    serve(c.path, c.body(bad));
    auto refused = run(c.args);
    EXPECT_EQ(refused.status, 1) << label << refused;
    if (c.args.back() == "-j") {
      EXPECT_EQ(refused.out, R"({"error":")" + kRefused + "\"}\n") << label;
      EXPECT_EQ(refused.err, "") << label;
    } else {
      EXPECT_EQ(refused.out, "") << label;
      EXPECT_EQ(harness::firstLine(refused.err), kRefused) << label;
    }
    serve(c.path, "[]");
  }
  // Reading the record whole refuses it on the same member.
  serve("/api/v1/agents/1", agentWith(bad));
  auto inspect = run({"agent", "inspect", "1"});
  EXPECT_EQ(inspect.status, 1) << inspect;
  EXPECT_EQ(
      harness::firstLine(inspect.err),
      "Error: json: cannot decode number 5 into field Agent.certificate.locationDetails.details.certificate "
      "of type string");
}

}  // namespace
