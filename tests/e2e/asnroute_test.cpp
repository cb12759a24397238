// The ASN routes end to end: the --asn grammar and the CSV file on ordinary
// and reject routes, the order of the body builder's checks, the tag check
// of a route leaving the reject state, and the mapping column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// One entry as the controller answers it, with its tag filled in.
json entry(int asn, int tag, int weight, int routeId = 3) {
  // The tag id appears twice, as tagId and inside the tag record, and the name is "eu" even for
  // tag 0. An entry without a tag therefore still carries a name that a listing could print by
  // mistake.
  return {{"asnRouteId", routeId},
          {"asn", asn},
          {"tagId", tag},
          {"weight", weight},
          {"tag", {{"id", tag}, {"name", "eu"}}}};
}

json route(int id, const std::string& name, bool reject, int subdecision, json entries) {
  return {{"id", id},
          {"name", name},
          {"reject", reject},
          {"subdecision", subdecision},
          {"asnTags", std::move(entries)}};
}

// [asn, tagId, weight] of every entry of a sent body.
json triples(const json& body) {
  // Starts as an array and not as the default null, so a body without entries gives []. Iterating
  // over a null asnTags yields nothing, so null and [] both come out as []; a test that must tell
  // them apart has to read the body itself.
  json out = json::array();
  for (const auto& e : body.at("asnTags")) out.push_back({e.at("asn"), e.at("tagId"), e.at("weight")});
  return out;
}

// Runs the asnroutes commands against a controller with canned answers. The add tests go through
// add() for one run or checkAdds() for a table of cases; the update and mapping column tests set
// up a controller of their own and point the session at it.
class ASNRouteTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // The answer is the same route 5 whatever was posted, so the printed table says nothing about
    // the mapping sent. That has to be read from the recorded request.
    fc.on("POST", "/api/v1/asnroutes", 200, route(5, "r", false, 0, json::array()).dump());
    fc.on("GET", "/api/v1/asnroutes", 200, json::array({route(5, "r", false, 0, json::array())}).dump());
  }
  harness::Result add(std::vector<std::string> flags) {
    std::vector<std::string> args{"asnroutes", "add", "r", "--csv"};
    args.insert(args.end(), flags.begin(), flags.end());
    return runner.run(args);
  }
  using GrammarCase = harness::SendCase;
  // Each add either sends the wanted entries or fails with the message and sends nothing.
  void checkAdds(const std::vector<GrammarCase>& cases) {
    // The same command prefix as in add(), with triples reducing a sent body to the form of a
    // case's wanted value. Fields outside the mapping, such as the subdecision, are not part of
    // that value.
    checkSends({"asnroutes", "add", "r", "--csv"}, "POST", cases, triples);
  }
};

// Expected when an ordinary entry has the wrong number of colon-separated parts or its ASN is not
// a number, and for an unreadable ASN on a reject route. An unreadable tag ID has a slightly
// different text, so that case spells its message out.
const std::string kTwoParts =
    "does not follow expected format: 8993:1,9993:2(asn:tag_id,asn:tag_id~weight(optional))";

// Entries split at commas, the ASN from the tag at the colon, and the weight at the tilde:
// 8997:1~2,9993:2~3 gives [8997,1,2] and [9993,2,3]. A missing weight is sent as 0, as is the tag
// of a reject route. Format errors quote the whole flag value, weight errors just the entry
// concerned, so with 9993:2,8997:1~2~3 the message ends in 8997:1~2~3.
TEST_F(ASNRouteTest, FlagGrammar) {
  const std::vector<GrammarCase> cases = {
      {{"--asn=8997:1~2,9993:2~3"}, {{8997, 1, 2}, {9993, 2, 3}}, ""},
      {{"--asn= 8997 : 1 ~ 2 "}, {{8997, 1, 2}}, ""},
      {{"--asn=+8997:-1~-2"}, {{8997, -1, -2}}, ""},  // signs are the controller's to judge
      {{"--asn=8997"}, {}, "input: 8997 " + kTwoParts},
      {{"--asn=8997:1:2"}, {}, "input: 8997:1:2 " + kTwoParts},
      {{"--asn=8997:1,"}, {}, "input: 8997:1, " + kTwoParts},
      {{"--asn=x:1,9993:2"}, {}, "input: x:1,9993:2 " + kTwoParts},
      {{"--asn=9993:2,8997:x"},
       {},
       "input: 9993:2,8997:x does not follow expected format: "
       "8993:1,9993:2(asn:tag_id,asn:tag_id~(weight(optional))"},
      {{"--asn=9993:2,8997:1~2~3"},
       {},
       "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: 8997:1~2~3"},
      {{"--asn=8997:1~"},
       {},
       "Could not parse weight from input: 8997:1~. Format should be: ...:<tag_id>~<weight>"},
      {{"--asn=8997:1~x"},
       {},
       "Could not parse weight from input: 8997:1~x. Format should be: ...:<tag_id>~<weight>"},
      // Reject routes take bare ASNs, a weight kept all the same.
      {{"--reject", "--asn=8997,9993~4"}, {{8997, 0, 0}, {9993, 0, 4}}, ""},
      {{"--reject", "--asn=8997:1"},
       {},
       "input: 8997:1 does not follow expected format: 8992,9993(asn,asn,...)"},
      {{"--reject", "--asn=x"}, {}, "input: x " + kTwoParts},
      // The subdecision is checked before the mapping is read.
      {{"--subdecision", " Weight ", "--asn=8997:1"}, {{8997, 1, 0}}, ""},
      {{"--subdecision", "fast", "--asn=bad"}, {}, "Subdecision type: fast, is not a valid subdecision type"},
  };
  checkAdds(cases);
}

TEST_F(ASNRouteTest, CSVFile) {
  // One file covers the tolerated variations: a CRLF line end, a blank line, an empty weight read
  // as 0, a quoted field and a fourth column that is ignored. Four entries result from the five
  // lines.
  const std::string good = writeFile("good.csv", "9991,1,3\r\n\n9992,2,\n\"9993\",1\n9994,1,3,x\n");
  const std::vector<GrammarCase> cases = {
      {{"--asn-csv", good}, {{9991, 1, 3}, {9992, 2, 0}, {9993, 1, 0}, {9994, 1, 3}}, ""},
      // The value's entries come first, the file's follow.
      {{"--asn-csv", writeFile("one.csv", "9991,2\n"), "--asn=8997:1"}, {{8997, 1, 0}, {9991, 2, 0}}, ""},
      {{"--asn-csv", writeFile("empty.csv", "")}, json::array(), ""},
      {{"--asn-csv", writeFile("header.csv", "ASN,Tag ID,weight\n9991,1\n")},
       {},
       "Could not read: ASN as ASN"},
      {{"--asn-csv", writeFile("short.csv", "9991\n")},
       {},
       "csv line: 0 does not comply with expected format of: ASN,tag ID,weight(optional)"},
      {{"--asn-csv", writeFile("tag.csv", "9991,1\n\n9992, x\n")}, {}, "Could not read:  x as Tag ID"},
      {{"--asn-csv", writeFile("weight.csv", "9991,1,y\n")}, {}, "Could not read: y as weight"},
      // The message is written whole, a NUL byte of the file included.
      {{"--asn-csv", writeFile("nul.csv", std::string("9991,1,y\0z\n", 11))},
       {},
       std::string("Could not read: y\0z as weight", 29)},
      {{"--asn-csv", "missing.csv"}, {}, "path: missing.csv could not be reached"},
      {{"--reject", "--asn-csv", writeFile("reject.csv", "9991\n 9992 \n")},
       {{9991, 0, 0}, {9992, 0, 0}},
       ""},
      {{"--reject", "--asn-csv", writeFile("reject2.csv", "9991\n9992,1\n")},
       {},
       "csv line: 1 does not comply with expected format of: ASN"},
  };
  checkAdds(cases);
}

TEST_F(ASNRouteTest, AddBodyAndListing) {
  auto res = add({"--asn=8997:1~2", "--subdecision=weight"});
  EXPECT_EQ(res.status, 0) << res;
  // Healthy, although weight was asked for: the row shows the canned route, whose subdecision is
  // 0. The value really sent is the 3 in the body below.
  EXPECT_EQ(res.out, "ID,Name,Reject,ASN-To-Tags,Subdecision\n5,r,false,,Healthy\n");
  auto posts = fc.requests("POST", "/api/v1/asnroutes");
  ASSERT_EQ(posts.size(), 1u);
  // Compared as text, not as parsed JSON, so the order of the keys and the presence of the zero
  // and null fields are fixed too. The ids of the route and of the tag record are 0, and just
  // tagId names the tag.
  EXPECT_EQ(
      posts[0].body,
      R"({"id":0,"name":"r","reject":false,"subdecision":3,"createdAt":null,"updatedAt":null,"asnTags":[)"
      R"({"asnRouteId":0,"asn":8997,"tagId":1,"weight":2,"tag":{"id":0,"name":"","static":false,"orgId":0,)"
      R"("createdAt":null,"updatedAt":null}}]})");

  // Without a mapping flag the mapping is sent as null.
  fc.clearRecords();
  add({});
  // Reads the field directly because triples would turn null into []. at() throws if the key is
  // absent, so leaving the field out does not pass for null.
  EXPECT_EQ(json::parse(fc.requests("POST", "/api/v1/asnroutes").at(0).body).at("asnTags"), nullptr);
}

TEST_F(ASNRouteTest, MappingColumn) {
  // Entry i has ASN 9000 + i and weight i. The first weight is 0, which checks that a zero weight
  // is still printed where weights are shown.
  const auto entries = [](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back(entry(9000 + i, 1, i));
    return list;
  };
  // Builds the expected cell for the first ten entries at most; the caller adds the line about the
  // rest. For example, lines(2, true) is 9000:1(eu)~0, a line break, then 9001:1(eu)~1.
  const auto lines = [](int n, bool weight) {
    std::string cell;
    for (int i = 0; i < n && i < 10; ++i) {
      cell += (i ? "\n" : "") + std::to_string(9000 + i) + ":1(eu)" + (weight ? "~" + std::to_string(i) : "");
    }
    return cell;
  };
  FakeController list;
  harness::writeSession(runner, list);
  list.on(
      "GET", "/api/v1/asnroutes", 200,
      json::array({route(1, "nine", false, 0, entries(9)), route(2, "ten", false, 3, entries(10)),
                   route(3, "twelve", false, 0, entries(12)), route(4, "rej", true, 0, {entry(8997, 0, 0)}),
                   route(5, "none", false, 5, json::array())})
          .dump());
  auto res = runner.run({"asnroutes", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The closing line appears from ten entries on: nine have none, exactly ten give 0 more, twelve
  // give 2 more. Weights show for route 2 alone, whose subdecision is 3. The reject route prints
  // its bare ASN, though its entry has a tag name.
  EXPECT_EQ(res.out,
            "ID,Name,Reject,ASN-To-Tags,Subdecision\n"
            "1,nine,false,\"" +
                lines(9, false) +
                "\",Healthy\n"
                "2,ten,false,\"" +
                lines(10, true) +
                "\n...(0 more entries)\",Weight\n"
                "3,twelve,false,\"" +
                lines(12, false) +
                "\n...(2 more entries)\",Healthy\n"
                "4,rej,true,8997,Healthy\n"
                "5,none,false,,Score\n");

  auto verbose = runner.run({"asnroutes", "list", "-v", "--csv", "-f", "name=nine"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  EXPECT_EQ(firstLine(verbose.out), "ID,Name,Reject,ASN-To-Tags,Subdecision,Created,Updated");
  // The fragment spans two entries, so it covers the line break between them as well as the
  // weights.
  EXPECT_NE(verbose.out.find("9000:1(eu)~0\n9001:1(eu)~1"), std::string::npos) << verbose.out;
}

TEST_F(ASNRouteTest, UpdateKeepsOrReplacesTheMapping) {
  FakeController u;
  harness::writeSession(runner, u);
  const json rej = route(3, "old", true, 0, {entry(8997, 0, 0), entry(9993, 0, 0)});
  // The last argument sets the entry's asnRouteId to 4, its own route; the entries of route 3 rely
  // on the default. The check on asnRouteId in the loop below depends on both.
  const json ordinary = route(4, "plain", false, 0, {entry(8997, 1, 2, 4)});
  u.on("GET", "/api/v1/asnroutes/3", 200, rej.dump());
  u.on("GET", "/api/v1/asnroutes/4", 200, ordinary.dump());
  u.on("PUT", "/api/v1/asnroutes/3", 200, "{}");
  u.on("PUT", "/api/v1/asnroutes/4", 200, "{}");
  u.on("GET", "/api/v1/asnroutes", 200, json::array({rej, ordinary}).dump());

  // A rename sends the mapping back as read, tag records included.
  auto renamed = runner.run({"asnroutes", "update", "4", "-n", "new", "-y", "--csv"});
  EXPECT_EQ(renamed.status, 0) << renamed;
  auto puts = u.requests("PUT", "/api/v1/asnroutes/4");
  ASSERT_EQ(puts.size(), 1u);
  json sent = json::parse(puts[0].body);
  EXPECT_EQ(sent.at("name"), "new");
  EXPECT_EQ(sent.at("asnTags").at(0).at("tag").at("name"), "eu");

  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: sent
    json want;          // [asn, tag, weight] sent
  };
  // The first argument of each case must be a single route ID, since the loop also builds the PUT
  // path from it and parses it as a number. In the second case --asn replaces the mapping: both
  // stored entries go and one tagged entry is sent, which satisfies the tag check.
  const Case cases[] = {
      // Leaving the reject state needs a tag in every entry.
      {{"3", "--reject=false"}, "8997 requires a tag, please update all ASN's with a tag ID", {}},
      {{"3", "--reject=false", "--asn=8997:1"}, "", {{8997, 1, 0}}},
      // Entered reject state keeps the entries and their tags.
      {{"4", "--reject"}, "", {{8997, 1, 2}}},
      // Without --reject the route's own state picks the grammar.
      {{"3", "--asn=8997"}, "", {{8997, 0, 0}}},
  };
  for (const auto& c : cases) {
    // Drops the requests of the previous case, as several cases update the same route and each one
    // counts its own PUT.
    u.clearRecords();
    std::vector<std::string> args{"asnroutes", "update", "-y", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runner.run(args);
    auto sentPuts = u.requests("PUT", "/api/v1/asnroutes/" + c.args[0]);
    if (c.error.empty()) {
      EXPECT_EQ(res.status, 0) << res;
      ASSERT_EQ(sentPuts.size(), 1u);
      EXPECT_EQ(triples(json::parse(sentPuts[0].body)), c.want) << c.args[1];
      // Entries given by flag carry the ID of the route being updated, unlike those of an add,
      // which are sent with 0.
      EXPECT_EQ(json::parse(sentPuts[0].body).at("asnTags").at(0).at("asnRouteId"), std::stoi(c.args[0]));
    } else {
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
      EXPECT_TRUE(sentPuts.empty());
    }
  }

  // The check runs per route: the routes before the failing one stay changed.
  u.clearRecords();
  // The order of the IDs matters: route 4 has a tag in its entry and is sent first, then route 3
  // stops the run at its untagged 8997.
  auto both = runner.run({"asnroutes", "update", "4,3", "--reject=false", "-y"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(firstLine(both.err), "Error: 8997 requires a tag, please update all ASN's with a tag ID");
  EXPECT_EQ(u.requests("PUT", "/api/v1/asnroutes/4").size(), 1u);
  EXPECT_TRUE(u.requests("PUT", "/api/v1/asnroutes/3").empty());
}

// After the rename, name=old would no longer match route 3, so listing with the filter again would
// lose the changed route. The unfiltered answer also holds route 4, which must stay out of the
// output because it was not updated.
TEST_F(ASNRouteTest, UpdateListsTheChangedRoutesWithoutTheFilter) {
  FakeController u;
  harness::writeSession(runner, u);
  u.on("GET", "/api/v1/asnroutes?name=old", 200,
       json::array({route(3, "old", false, 0, json::array())}).dump());
  u.on("PUT", "/api/v1/asnroutes/3", 200, "{}");
  u.on("GET", "/api/v1/asnroutes?", 200,
       json::array({route(3, "new", false, 0, json::array()), route(4, "other", false, 0, json::array())})
           .dump());
  auto res = runner.run({"asnroutes", "update", "-f", "name=old", "-n", "new", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Reject,ASN-To-Tags,Subdecision\n3,new,false,,Healthy\n");
  // The filter is left out of the final listing but still travels as the query of the PUT.
  EXPECT_EQ(u.requests("PUT", "/api/v1/asnroutes/3").at(0).query, "name=old");
  EXPECT_TRUE(u.missing().empty());
}

}  // namespace
