// The CIDR routes end to end: the --cidr grammar and CSV file on ordinary and
// reject routes, the domain maps from values and files, the order of the
// body builder's checks, and the two list columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

json entry(const std::string& cidr, int tag, int weight) {
  return {{"cidrRouteId", 3},
          {"cidr", cidr},
          {"tagId", tag},
          {"weight", weight},
          {"tag", {{"id", tag}, {"name", "eu"}}}};
}

json domainMap(const std::string& fqdn, const std::string& cidr) {
  return {{"cidrRouteId", 3}, {"fqdn", fqdn}, {"cidr", cidr}};
}

json route(int id, bool reject, json entries, json maps = nullptr) {
  return {{"id", id},
          {"name", "r" + std::to_string(id)},
          {"reject", reject},
          {"subdecision", 0},
          {"cidrTags", entries},
          {"domainMaps", maps}};
}

// [cidr, tagId, weight] of every entry, and "fqdn=cidr" of every domain map, of a sent body.
json triples(const json& body) {
  json out = json::array();
  for (const auto& e : body.at("cidrTags")) out.push_back({e.at("cidr"), e.at("tagId"), e.at("weight")});
  return out;
}
json pairs(const json& body) {
  if (body.at("domainMaps").is_null()) return nullptr;
  json out = json::array();
  for (const auto& m : body.at("domainMaps"))
    out.push_back(m.at("fqdn").get<std::string>() + "=" + m.at("cidr").get<std::string>());
  return out;
}

const std::string kFormat =
    "does not follow expected format: "
    "216.86.96.0/19:1,176.82.0.0/16:2(cidr:tag_id,cidr:tag_id~weight(optional))";

class CIDRRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/cidrroutes", 200, route(5, false, json::array()).dump());
    fc.on("GET", "/api/v1/cidrroutes", 200, json::array({route(5, false, json::array())}).dump());
  }
  struct Case {
    std::vector<std::string> flags;
    json entries;       // [cidr, tag, weight] per entry sent
    json maps;          // "fqdn=cidr" per domain map sent, null for none
    std::string error;  // the message, when the add fails and sends nothing
  };
  void checkAdds(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      fc.clearRecords();
      std::vector<std::string> args{"cidrroutes", "add", "r", "--csv"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto res = runner.run(args);
      auto posts = fc.requests("POST", "/api/v1/cidrroutes");
      std::string label = ::testing::PrintToString(c.flags);
      if (c.error.empty()) {
        EXPECT_EQ(res.status, 0) << label << res;
        ASSERT_EQ(posts.size(), 1u) << label;
        json body = json::parse(posts[0].body);
        EXPECT_EQ(triples(body), c.entries) << label;
        EXPECT_EQ(pairs(body), c.maps) << label;
      } else {
        EXPECT_EQ(res.status, 1) << label;
        EXPECT_EQ(firstLine(res.err), "Error: " + c.error) << label;
        EXPECT_TRUE(posts.empty()) << label;
      }
    }
  }
};

TEST_F(CIDRRouteTest, FlagGrammar) {
  const json none = json::array();
  checkAdds({
      {{"--cidr=216.86.96.0/19:1~2"}, {{"216.86.96.0/19", 1, 2}}, nullptr, ""},
      // The tag follows the last colon.
      {{"--cidr=12:3456:78:90ab:cd:ef01:23:30/125:1"},
       {{"12:3456:78:90ab:cd:ef01:23:30/125", 1, 0}},
       nullptr,
       ""},
      // An ordinary route's ranges are the controller's to check.
      {{"--cidr=banana:1, 10.0.0.0/8 : 2 "}, {{"banana", 1, 0}, {" 10.0.0.0/8 ", 2, 0}}, nullptr, ""},
      {{"--cidr=216.86.96.0/19"}, none, nullptr, "input: 216.86.96.0/19 " + kFormat},
      {{"--cidr=10.0.0.0/8:1,fe10::/64"}, none, nullptr, "input: 10.0.0.0/8:1,fe10::/64 " + kFormat},
      {{"--cidr=10.0.0.0/8:1~1~2"},
       none,
       nullptr,
       "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: "
       "10.0.0.0/8:1~1~2"},
      {{"--reject", "--cidr=216.86.96.0/19,176.82.0.0/16"},
       {{"216.86.96.0/19", 0, 0}, {"176.82.0.0/16", 0, 0}},
       nullptr,
       ""},
      {{"--reject", "--cidr=216.86.96.0/19:1"}, none, nullptr, "invalid CIDR address: 216.86.96.0/19:1"},
      {{"--reject", "--cidr=216.86.96.0/19, 176.82.0.0/16"},
       none,
       nullptr,
       "invalid CIDR address:  176.82.0.0/16"},
      {{"--reject", "--cidr=10.0.0.0/8~2"}, none, nullptr, "invalid CIDR address: 10.0.0.0/8~2"},
      // The mapping is reported before the subdecision.
      {{"--cidr=bad", "--subdecision=fast"}, none, nullptr, "input: bad " + kFormat},
      {{"--cidr=10.0.0.0/8:1", "--subdecision=fast"},
       none,
       nullptr,
       "Subdecision type: fast, is not a valid subdecision type"},
  });
}

TEST_F(CIDRRouteTest, CSVFiles) {
  const json none = json::array();
  checkAdds({
      {{"--cidr-csv", writeFile("good.csv", "216.86.96.0/19,1,2\n\n2001:db8::/32, 2 ,\nbanana,3\n")},
       {{"216.86.96.0/19", 1, 2}, {"2001:db8::/32", 2, 0}, {"banana", 3, 0}},
       nullptr,
       ""},
      {{"--cidr-csv", writeFile("short.csv", "10.0.0.0/8,1\n10.1.0.0/16\n")},
       none,
       nullptr,
       "csv line: 1 does not comply with expected format of: CIDR,tag ID,weight(optional)"},
      {{"--cidr-csv", writeFile("tag.csv", "10.0.0.0/8,x\n")}, none, nullptr, "Could not read: x as Tag ID"},
      {{"--cidr-csv", "nope.csv"}, none, nullptr, "path: nope.csv could not be reached"},
      {{"--reject", "--cidr-csv", writeFile("reject.csv", "10.0.0.0/8\nfd00::/8\n")},
       {{"10.0.0.0/8", 0, 0}, {"fd00::/8", 0, 0}},
       nullptr,
       ""},
      {{"--reject", "--cidr-csv", writeFile("reject2.csv", "10.0.0.0/8,1\n")},
       none,
       nullptr,
       "csv line: 0 does not comply with expected reject format of: CIDR"},
      {{"--reject", "--cidr-csv", writeFile("reject3.csv", "10.0.0.0/33\n")},
       none,
       nullptr,
       "invalid CIDR address: 10.0.0.0/33"},
  });
}

TEST_F(CIDRRouteTest, DomainMaps) {
  const json none = json::array();
  const std::string maps = writeFile("maps.csv", "example.com,10.0.0.0/8,fd00::/8\n*,192.168.0.0/16\n");
  checkAdds({
      {{"--domain-map=*,192.168.1.0/24", "--domain-map=example.com,10.0.0.0/8,10.1.0.0/16"},
       none,
       {"=192.168.1.0/24", "example.com=10.0.0.0/8", "example.com=10.1.0.0/16"},
       ""},
      // The values' maps come first, the file's follow.
      {{"--domain-map-csv", maps, "--domain-map=a.example,10.2.0.0/16"},
       none,
       {"a.example=10.2.0.0/16", "example.com=10.0.0.0/8", "example.com=fd00::/8", "=192.168.0.0/16"},
       ""},
      // A domain without ranges gives no map: the route's maps are replaced by none.
      {{"--domain-map=example.com"}, none, json::array(), ""},
      {{"--domain-map=example.com,192.168.1.0/33"}, none, nullptr, "invalid CIDR address: 192.168.1.0/33"},
      {{"--domain-map-csv", writeFile("one.csv", "example.com\n")},
       none,
       nullptr,
       "csv line: 0 does not comply with expected format of: FQDN,CIDRs"},
      {{"--domain-map-csv", writeFile("bad.csv", "example.com,10.0.0.0/8,x\n")},
       none,
       nullptr,
       "invalid CIDR address: x"},
      // A reject route reads no domain maps, so their faults go unreported.
      {{"--reject", "--cidr=10.0.0.0/8", "--domain-map=example.com,bad", "--domain-map-csv", "nope.csv"},
       {{"10.0.0.0/8", 0, 0}},
       nullptr,
       ""},
  });
}

TEST_F(CIDRRouteTest, UpdateChecks) {
  FakeController u;
  harness::writeSession(runner, u);
  const json rej = route(3, true, {entry("10.0.0.0/8", 0, 0)}, {domainMap("", "10.0.0.0/8")});
  u.on("GET", "/api/v1/cidrroutes/3", 200, rej.dump());
  u.on("PUT", "/api/v1/cidrroutes/3", 200, "{}");
  u.on("GET", "/api/v1/cidrroutes", 200, json::array({rej}).dump());

  auto untagged = runner.run({"cidrroutes", "update", "3", "--reject=false", "-y"});
  EXPECT_EQ(untagged.status, 1);
  EXPECT_EQ(firstLine(untagged.err),
            "Error: 10.0.0.0/8 requires a tag, please update all CIDR's with a tag ID");
  EXPECT_TRUE(u.requests("PUT", "/api/v1/cidrroutes/3").empty());

  // Still a reject route: the domain maps stay as they were.
  auto kept = runner.run({"cidrroutes", "update", "3", "--domain-map=x.example,bad", "-y", "--csv"});
  EXPECT_EQ(kept.status, 0) << kept;
  auto puts = u.requests("PUT", "/api/v1/cidrroutes/3");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(pairs(json::parse(puts[0].body)), json::array({"=10.0.0.0/8"}));

  // Leaving the reject state reads the new entries and maps with the route's ID.
  u.clearRecords();
  auto left = runner.run({"cidrroutes", "update", "3", "--reject=false", "--cidr=10.0.0.0/8:4",
                          "--domain-map=*,10.0.0.0/8", "-y", "--csv"});
  EXPECT_EQ(left.status, 0) << left;
  json body = json::parse(u.requests("PUT", "/api/v1/cidrroutes/3").at(0).body);
  EXPECT_EQ(body.at("cidrTags").at(0).at("cidrRouteId"), 3);
  EXPECT_EQ(body.at("domainMaps").at(0).at("cidrRouteId"), 3);
  EXPECT_EQ(triples(body), json({{"10.0.0.0/8", 4, 0}}));
}

TEST_F(CIDRRouteTest, ListColumns) {
  const auto maps = [](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i)
      list.push_back(domainMap(i == 0 ? "" : "d" + std::to_string(i), "10.0.0.0/8"));
    return list;
  };
  const auto mapLines = [](int n) {
    std::string cell = "*: 10.0.0.0/8\n";
    for (int i = 1; i < n && i < 10; ++i) cell += "d" + std::to_string(i) + ": 10.0.0.0/8\n";
    return cell;
  };
  FakeController list;
  harness::writeSession(runner, list);
  list.on("GET", "/api/v1/cidrroutes", 200,
          json::array({route(1, false, {entry("10.0.0.0/8", 1, 2)}, maps(10)),
                       route(2, true, {entry("10.0.0.0/8", 0, 0), entry("fd00::/8", 0, 0)}, maps(11)),
                       route(3, false, json::array(), json::array())})
              .dump());
  auto plain = runner.run({"cidrroutes", "list", "--csv"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out,
            "ID,Name,Reject,CIDR-To-Tags,Subdecision\n"
            "1,r1,false,10.0.0.0/8:1(eu),Healthy\n"
            "2,r2,true,\"10.0.0.0/8\nfd00::/8\",Healthy\n"
            "3,r3,false,,Healthy\n");

  auto verbose = runner.run({"cidrroutes", "list", "-v", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  EXPECT_EQ(verbose.out,
            "ID,Name,Reject,CIDR-To-Tags,Subdecision,Domain Maps,Created,Updated\n"
            "1,r1,false,10.0.0.0/8:1(eu)~2,Healthy,\"" +
                mapLines(10) +
                "\",,\n"
                "2,r2,true,\"10.0.0.0/8\nfd00::/8\",Healthy,\"" +
                mapLines(11) +
                "...(1 more entries)\",,\n"
                "3,r3,false,,Healthy,,,\n");
}

}  // namespace
