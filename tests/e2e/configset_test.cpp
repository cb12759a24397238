// The configuration-set family end to end: its cells, the add and update
// bodies with their flag rules and errors, and the defaults table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;

// Set 1 as the controller keeps it: two values, one tag.
const std::string kSet1 =
    R"({"id":1,"name":"base","type":"agent","weight":2,"components":null,)"
    R"("configs":[{"configSetID":1,"flag":"log","value":"debug"},{"configSetID":1,"flag":"hb","value":"1s"}],)"
    R"("tags":[{"id":5,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})";

using ConfigSetTest = harness::FamilyTest;

// Both sets arrive in the order 2, 1 and are listed as 1, 2, so rows are ordered by ID. The flags
// within a Values cell are sorted too: b, a prints as a=1 then b=2, and the log, hb of kSet1
// prints as hb then log. A cell with several entries holds them on separate lines, which is why
// the CSV quotes it.
TEST_F(ConfigSetTest, ListCells) {
  fc.on(
      "GET", "/api/v1/configsets", 200,
      R"([{"id":2,"name":"r","type":"router","weight":0,"configs":[{"flag":"b","value":"2"},{"flag":"a","value":"1"}],)"
      R"("components":[{"name":"edge1","id":12},{"id":1000000},"x"],"createdAt":"2024-03-01T10:00:00Z",)"
      R"("tags":[{"id":7,"name":"eu"},{"id":3,"name":"us"}]},)" +
          kSet1 + "]");
  auto res = run({"configsets", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Type,Values,Tags,Weight\n"
            "1,base,agent,\"hb=1s\nlog=debug\",eu(5),2\n"
            "2,r,router,\"a=1\nb=2\",\"eu(7)\nus(3)\",0\n");
  // The reply above was registered without a query, yet it also answers this filtered request. The
  // fake does not filter, so the check searches for a fragment of the router's row instead of
  // comparing the whole output.
  auto verbose = run({"cs", "ls", "-v", "--csv", "-f", "type=router"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  // The three components show how odd entries print: the complete one gives edge1(12), the one
  // without a name gives <nil>(1e+06), since a large number is printed in exponent form, and the
  // bare text "x" gives <nil>(<nil>). The missing updatedAt leaves the last cell empty.
  EXPECT_NE(verbose.out.find(",\"edge1(12)\n<nil>(1e+06)\n<nil>(<nil>)\",2024-03-01 10:00:00,\n"),
            std::string::npos)
      << verbose.out;
}

TEST_F(ConfigSetTest, AddBodies) {
  fc.on("POST", "/api/v1/configsets", 200, R"({"id":9,"name":"test"})");
  // The list holds the new set 9 next to set 1, so the single expected row proves that the listing
  // after an add is narrowed to the created ID.
  fc.on("GET", "/api/v1/configsets", 200, R"([{"id":9,"name":"test","type":"agent"},)" + kSet1 + "]");
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The first case gives log before hb-rate, but the body has them sorted by flag. Tags are sent
  // with just their ID filled in. The second case pins a difference in the empty forms: without -v
  // configs is an empty list, while without -t tags is null.
  const Case cases[] = {
      {{"-t", "1,2", "-v", "log=debug", "-v", "hb-rate=5s", "--type", "agent", "-w", "3"},
       R"({"id":0,"name":"test","type":"agent","weight":3,"components":null,)"
       R"("configs":[{"configSetID":0,"flag":"hb-rate","value":"5s"},{"configSetID":0,"flag":"log","value":"debug"}],)"
       R"("tags":[{"id":1,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null},)"
       R"({"id":2,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})"},
      {{"--type", "router"},
       R"({"id":0,"name":"test","type":"router","weight":0,"components":null,"configs":[],"tags":null})"},
  };
  for (const auto& c : cases) {
    // The count of one POST further down holds per case only because the requests of the previous
    // case are dropped here.
    fc.clearRecords();
    std::vector<std::string> args{"configsets", "add", "test", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    // The row comes from the canned list and not from the flags, so it says agent and weight 0
    // even for the router case.
    EXPECT_EQ(res.out, "ID,Name,Type,Values,Tags,Weight\n9,test,agent,,,0\n");
    auto posts = fc.requests("POST", "/api/v1/configsets");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, c.body);
  }
}

TEST_F(ConfigSetTest, AddRefusals) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // A missing type gets the same message as a wrong one, and the comparison is case-sensitive, so
  // Agent is refused. An empty -t counts as one ID that happens to be empty, hence the error; on
  // update the same value clears the tags.
  const Case cases[] = {
      {{}, R"(Invalid component type, should be one of "agent,router")"},
      {{"--type", "Agent"}, R"(Invalid component type, should be one of "agent,router")"},
      {{"--type", "agent", "-t", "1,x"}, R"("x" is not a valid tag ID.)"},
      {{"--type", "agent", "-t", ""}, R"("" is not a valid tag ID.)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"configsets", "add", "test"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(firstLine(res.err), "Error: " + c.error);
  }
  // Nothing clears the records between the cases, so this covers all four: the flags are checked
  // before the first request goes out.
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(ConfigSetTest, UpdateRules) {
  fc.on("GET", "/api/v1/configsets/1", 200, kSet1);
  fc.on("PUT", "/api/v1/configsets/1", 200, "{}");
  fc.on("GET", "/api/v1/configsets", 200, "[" + kSet1 + "]");
  // The text stops right after the configs key, so that each case can append its own list of
  // values and tags. The last case changes name and weight and therefore spells out its whole
  // body.
  const std::string head = R"({"id":1,"name":"base","type":"agent","weight":2,"components":null,"configs":)";
  const std::string log = R"({"configSetID":1,"flag":"log","value":"debug"})";
  const std::string hb = R"({"configSetID":1,"flag":"hb","value":"1s"})";
  const std::string tag5 =
      R"([{"id":5,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null}])";
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // An empty -t clears the tags. With both -d log and -v log=info the deletion wins and just hb is
  // left. A known flag is changed in place and keeps its configSetID of 1, while an unknown one is
  // appended with configSetID 0. Giving -t 8 replaces tag 5 instead of adding to it.
  const Case cases[] = {
      {{"-t", ""}, head + "[" + log + "," + hb + "],\"tags\":[]}"},
      {{"-d", "log", "-v", "log=info"}, head + "[" + hb + "],\"tags\":" + tag5 + "}"},
      {{"-v", "log=warning"},
       head + R"([{"configSetID":1,"flag":"log","value":"warning"},)" + hb + "],\"tags\":" + tag5 + "}"},
      {{"-v", "new=1"},
       head + "[" + log + "," + hb + R"(,{"configSetID":0,"flag":"new","value":"1"}],"tags":)" + tag5 + "}"},
      {{"-n", "other", "-w", "9", "-t", "8"},
       R"({"id":1,"name":"other","type":"agent","weight":9,"components":null,"configs":[)" + log + "," + hb +
           R"(],"tags":[{"id":8,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"configsets", "update", "1", "-y", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    // The list reply is fixed, so the table shows the stored set whatever was changed. The effect
    // of the flags is visible in the PUT body alone.
    EXPECT_EQ(res.out, "ID,Name,Type,Values,Tags,Weight\n1,base,agent,\"hb=1s\nlog=debug\",eu(5),2\n");
    auto puts = fc.requests("PUT", "/api/v1/configsets/1");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.body);
  }

  fc.clearRecords();
  // The "y" on standard input would answer a confirmation, so the absent PUT is due to the bad tag
  // ID and not to a declined question.
  auto bad = run({"configsets", "update", "1", "-t", "1,x"}, "y\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err), R"(Error: "x" is not a valid tag ID.)");
  EXPECT_TRUE(fc.requests("PUT", "/api/v1/configsets/1").empty());
}

TEST_F(ConfigSetTest, UpdateListsWithoutTheFilter) {
  fc.on("GET", "/api/v1/configsets?name=base", 200, "[" + kSet1 + "]");
  fc.on("PUT", "/api/v1/configsets/1", 200, "{}");
  // The bare question mark stands for a request with an empty query. After the rename a list
  // filtered by name=base would no longer find the set, so the closing list has to come without
  // the filter.
  fc.on("GET", "/api/v1/configsets?", 200, "[" + kSet1 + "]");
  auto res = run({"configsets", "update", "-f", "name=base", "-n", "renamed", "--csv"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  // The question ends without a line break, so with piped input the table header lands on the same
  // first line of standard output.
  EXPECT_EQ(res.out.substr(0, res.out.find('\n')),
            "Update 1 configSet(s)? (y/N): ID,Name,Type,Values,Tags,Weight");
  EXPECT_TRUE(fc.missing().empty());
}

TEST_F(ConfigSetTest, Defaults) {
  fc.on("GET", "/api/v1/configsets/defaults", 200,
        R"([{"type":"router","configs":[{"flag":"peers","value":"a,b,c","overridable":true}]},)"
        R"({"type":"agent","configs":[{"flag":"log","value":"info"},{"flag":"hb","value":"1s"}]}])");
  // The types are sorted, agent before router, but the flags of a type keep the order of the
  // answer: log stays before hb. An absent overridable reads as false, and a value with commas is
  // broken after each comma, so a,b,c takes three lines.
  const std::string want =
      "Type,Flag,Overridable,Default\nagent,log,false,info\nagent,hb,false,1s\n"
      "router,peers,true,\"a,\nb,\nc\"\n";
  // The second round uses the short command name with a stray argument 7, which changes neither
  // the request path nor the output.
  for (const auto& args : std::vector<std::vector<std::string>>{{"configsets", "defaults", "--csv"},
                                                                {"configsets", "def", "7", "--csv"}}) {
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, want);
  }
  EXPECT_EQ(fc.requests("GET", "/api/v1/configsets/defaults").size(), 2u);

  // This reply, registered with its query, is served in place of the one for the bare path, so the
  // filtered request gets an empty list.
  fc.on("GET", "/api/v1/configsets/defaults?type=none", 200, "[]");
  auto none = run({"configsets", "defaults", "-f", "type=none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching configSets found");
  // With --accept-empty the same empty answer is no error and yields the header alone.
  auto accepted = run({"configsets", "defaults", "-f", "type=none", "--accept-empty", "--csv"});
  EXPECT_EQ(accepted.out, "Type,Flag,Overridable,Default\n") << accepted;
}

}  // namespace
