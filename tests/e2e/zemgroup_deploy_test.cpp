// The zemgroup deployment commands end to end: deploy and deploy-files with
// and without the wait, deploy-status, validate and compile, deploylogs and
// rollback, reload and undeploy, rr-validate and the rolling upgrades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using json = harness::Json;

// Holds an ID and a name and nothing else, so every other column of the closing list falls back to
// the values that listRow expects. The JSON library escapes the name.
std::string group(int id, const std::string& name) {
  return json({{"id", id}, {"name", name}}).dump();
}

// A group's agent states: each agent ID with its deployed time, or "" for
// an agent that has not deployed.
std::string withAgents(int id, const std::string& name,
                       const std::vector<std::pair<int, std::string>>& agents) {
  // Starts as an array, so a group without agents has "agentStates":[] and not null.
  json states = json::array();
  for (const auto& [agent, at] : agents) {
    // The flag and the time go together: an agent given "" has deployed false and no deployedAt
    // member. It still counts in the group's total.
    json st = {{"zemGroupId", id}, {"agentId", agent}, {"deployed", !at.empty()}};
    if (!at.empty()) st["deployedAt"] = at;
    states.push_back(st);
  }
  return json({{"id", id}, {"name", name}, {"agentStates", states}}).dump();
}

constexpr const char* kFresh = "2100-01-01T00:00:00Z";  // after any start of a wait

// Heads the group list that ends a successful change. The line break is part of it, so listRow
// results can be appended directly.
const std::string kListHeader =
    "ID,Name,Root,Deployed,Total Deployed,Tags,Track Latest,Git,Last Deployed,Rolling "
    "Upgrade,MainZEM,Includes,"
    "Domains,RoutingRule\n";
// The row of a group known by ID and name alone, in the 14 columns of kListHeader: flags are
// false, the last deployment is N/A, the two file columns are [empty] and the tags, domains and
// routing rule are blank.
std::string listRow(int id, const std::string& name) {
  return std::to_string(id) + "," + name + ",false,false,,,false,false,N/A,false,[empty],[empty],,\n";
}

class ZemgroupDeployTest : public harness::FamilyTest {
 protected:
  // With the pauses of the wait cut short.
  harness::Result runFast(const std::vector<std::string>& args) {
    // The preloaded library is named in the environment of this one run, so commands started
    // through run() keep their real pauses.
    return runner.run(args, {.env = {{"LD_PRELOAD", ZELK_FAST_SLEEP}}});
  }
  // Groups the resolver reads by ID, and the collection the closing list reads.
  void groups(const std::vector<std::pair<int, std::string>>& gs) {
    // Collects the groups in the order given, not sorted. Tests pass them out of order on purpose
    // to see whether a command sorts or follows its arguments.
    json all = json::array();
    for (const auto& [id, name] : gs) {
      fc.on("GET", "/api/v1/zemgroups/" + std::to_string(id), 200, json({{"id", id}, {"name", name}}).dump());
      all.push_back({{"id", id}, {"name", name}});
    }
    fc.on("GET", "/api/v1/zemgroups", 200, all.dump());
  }
  // The targets of the requests of one method, in the order sent.
  std::vector<std::string> targets(const std::string& method) const {
    // Gives path and query without the method, unlike the inherited overload without arguments,
    // whose entries start with "GET " or "PUT ".
    std::vector<std::string> out;
    for (const auto& q : sent(method)) out.push_back(q.target());
    return out;
  }
  using FamilyTest::targets;
};

// ---- deploy ----------------------------------------------------------------

TEST_F(ZemgroupDeployTest, DeployPrintsTheCompileResultsOfEveryGroup) {
  // The command names 7 before 3, and both the requests and the rows keep that order. Validate and
  // compile go by ID instead.
  groups({{3, "api"}, {7, "web"}});
  // Group 7 covers the forms of a file: version -1 prints as [latest], the directory conf goes
  // before the name and "/" is dropped. Status 2 is success and 3 is fail, and agent 2's missing
  // compile time prints as 0s.
  fc.on(
      "PUT", "/api/v1/zemgroups/7/deploy", 200,
      R"({"zemGroupID":7,"createdAt":"2024-03-01T10:00:00Z","mainZEM":{"fileId":12,"name":"site.zem","version":3},
            "includes":[{"fileId":4,"name":"a.zem","dir":"conf","version":-1},{"fileId":5,"name":"b.zem","dir":"/","version":2}],
            "deployStates":[{"zemGroupID":7,"agentID":1,"status":2,"compileTime":"1.5s"},
                            {"zemGroupID":7,"agentID":2,"status":3,"error":"line 3: syntax"}]})");
  // Here the compile time is a number of nanoseconds, 250000000 for 250ms, where group 7 sent the
  // text "1.5s"; both forms must be read. Status 7 is not known and prints as unknown, and without
  // createdAt the timestamp is blank.
  fc.on("PUT", "/api/v1/zemgroups/3/deploy", 200,
        R"({"zemGroupID":3,"mainZEM":{"fileId":12,"name":"site.zem","version":3},
            "deployStates":[{"zemGroupID":3,"agentID":9,"status":7,"compileTime":250000000}]})");
  auto res = run({"zemgroup", "deploy", "7,3", "--zem", "12:3", "-d", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Compiled on the following agents:\n"
            "ZEMGroup ID,Agent ID,MainZEM,Includes,Compile Time,Status,Error,Timestamp\n"
            "7,1,(12)site.zem[3],\"(4)conf/a.zem[latest]\n(5)b.zem[2]\",1.5s,success,,2024-03-01 10:00:00\n"
            "7,2,(12)site.zem[3],\"(4)conf/a.zem[latest]\n(5)b.zem[2]\",0s,fail,line 3: syntax,2024-03-01 "
            "10:00:00\n"
            "3,9,(12)site.zem[3],,250ms,unknown,,\n");
  EXPECT_EQ(targets("PUT"),
            (std::vector<std::string>{"/api/v1/zemgroups/7/deploy", "/api/v1/zemgroups/3/deploy"}));
  const auto puts = fc.requests("PUT", "/api/v1/zemgroups/7/deploy");
  ASSERT_EQ(puts.size(), 1u);
  // The whole text is compared, which fixes the member order and the empty values: agents is null
  // while includes is an empty array. 12:3 became fileId 12 and version 3, and -d became detached.
  // The group ID stays 0, as the path names the group.
  EXPECT_EQ(puts[0].body,
            R"({"zemGroupID":0,"gitSHA":"","deployMethod":0,"detached":true,"root":false,"status":0,)"
            R"("createdAt":null,"agents":null,"deployStates":null,"mainZEM":{"fileId":12,"name":"",)"
            R"("description":"","label":"","version":3,"source":"","sha":"","dir":"","gitSHA":"",)"
            R"("createdAt":null},"includes":[],"expireAt":null})");
  // The body depends on the flags alone, so both groups get the same text.
  EXPECT_EQ(fc.requests("PUT", "/api/v1/zemgroups/3/deploy")[0].body, puts[0].body);
}

TEST_F(ZemgroupDeployTest, RefusalsBeforeAnyDeployRequest) {
  groups({{7, "web"}});
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Numbers in lists are not trimmed, so "agents=1, 2" fails at " 2" and "1:3, 3:latest" at " 3".
  // A trailing comma leaves an empty piece, which is refused as well. Words are matched by case:
  // "Random" fails here while "random" is accepted by validate.
  const std::vector<Case> cases = {
      {{"--validate", "Random"}, R"("Random" is not a valid validation method)"},
      {{"--validate", "agents=1, 2"}, R"(not a valid agent ID, parsing " 2": invalid syntax)"},
      {{"--validate", "tag=eu:first"}, R"("first" is not a valid deploy method for tag filter)"},
      {{"--validate", "tag"}, "please specify tag names to filter on (e.g. tag=prod:random)"},
      {{"--validate", "agents"}, "please specify agent ID's to validate on."},
      {{"--zem", "12:3:4"}, R"("12:3:4" is not a valid file version format)"},
      {{"--zem", "x:3"}, R"(bad format of file ID, parsing "x": invalid syntax)"},
      {{"--zem", "12:x"}, R"(unexpected ID for version, parsing "x": invalid syntax)"},
      {{"--zem", ""}, "input cannot be empty"},
      {{"-i", "1:3, 3:latest"}, R"(bad format of file ID, parsing " 3": invalid syntax)"},
      {{"-i", "1:3,"}, "input cannot be empty"},
      {{"-p", "50"}, "p requires the flag w"},
      // The wait is read before deploying, so a typo deploys nothing.
      {{"-w", "soon"}, R"(time: invalid duration "soon")"},
      {{"-w", "5"}, R"(time: missing unit in duration "5")"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.error);
    std::vector<std::string> args{"zemgroup", "deploy", "7"};
    args.insert(args.end(), tc.args.begin(), tc.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), "Error: " + tc.error);
    EXPECT_EQ(res.out, "");
  }
  // Looked at once after the loop, as the records are not cleared between cases: a single PUT from
  // any of them would show.
  EXPECT_TRUE(targets("PUT").empty());
  // The refusals come after the target resolution.
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/7").size(), cases.size());

  // Two git references exclude each other. The refusal comes earlier than those above, so the
  // count of group reads must not have grown.
  auto both = run({"zemgroup", "deploy", "7", "--git-branch", "main", "--git-commit", "abc"});
  EXPECT_EQ(both.status, 1) << both;
  EXPECT_NE(firstLine(both.err).find("git-branch"), std::string::npos) << both;
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/7").size(), cases.size()) << "refused by the parser";
}

TEST_F(ZemgroupDeployTest, WaitUntilTheGroupIsDeployedOnEveryAgent) {
  // The filtered and the plain list have separate replies. Group 8 is in the plain one only, so
  // its absence from the final table shows that the closing list is narrowed to the deployed
  // group.
  fc.on("GET", "/api/v1/zemgroups?name=web", 200, "[" + group(7, "web") + "]");
  fc.on("GET", "/api/v1/zemgroups?", 200, "[" + group(7, "web") + "," + group(8, "other") + "]");
  fc.on("PUT", "/api/v1/zemgroups/7/deploy", 200, R"({"zemGroupID":7,"status":1})");
  // Replies registered for the same path are served in turn and the last one repeats, which
  // scripts the progress of the wait: the status is 1 at the first poll and 2 at the second.
  fc.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":1})");
  fc.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":2})");
  // An old deployment does not count; agent 2 deploys after the start.
  fc.on("GET", "/api/v1/zemgroups/7", 200, withAgents(7, "web", {{1, kFresh}, {2, "2020-01-01T00:00:00Z"}}));
  fc.on("GET", "/api/v1/zemgroups/7", 200, withAgents(7, "web", {{1, kFresh}, {2, kFresh}}));
  auto res = runFast({"zemgroup", "deploy", "-f", "name=web", "-w", "60s", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The total is 0 until the group is first read, hence 0/0 while compiling. The two group replies
  // then give 1/2 and 2/2, and the final state is printed once more with the line break. Each
  // piece starts with a carriage return so that it overwrites the one before.
  EXPECT_EQ(res.out, "\rweb[7]: 0/0 \rweb[7]: 0/0 \rweb[7]: 1/2 \rweb[7]: 2/2 \rweb[7]: 2/2 \n" +
                         kListHeader + listRow(7, "web"));
  EXPECT_EQ(res.err, "");
  // The wait alone makes the deployment detached; -d is not among the arguments.
  EXPECT_EQ(json::parse(fc.requests("PUT", "/api/v1/zemgroups/7/deploy").at(0).body)["detached"], true);
  // Every request of the run carries the filter, except the closing list.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET /api/v1/zemgroups?name=web",
                           "PUT /api/v1/zemgroups/7/deploy?name=web",
                           "GET /api/v1/zemgroups/7/deploystatus?name=web",
                           "GET /api/v1/zemgroups/7/deploystatus?name=web",
                           "GET /api/v1/zemgroups/7?name=web",
                           "GET /api/v1/zemgroups/7?name=web",
                           "GET /api/v1/zemgroups",
                       }));
}

TEST_F(ZemgroupDeployTest, WaitForAPercentageOfEachGroup) {
  groups({{7, "web"}, {3, "api"}});
  fc.on("PUT", "/api/v1/zemgroups/7/deploy", 200, "{}");
  fc.on("PUT", "/api/v1/zemgroups/3/deploy", 200, "{}");
  fc.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":2})");
  // Status 0 lets the wait go on to the agents just as status 2 does; only the counts of the
  // agents then decide.
  fc.on("GET", "/api/v1/zemgroups/3/deploystatus", 200, R"({"status":0})");
  fc.on("GET", "/api/v1/zemgroups/3", 200, withAgents(3, "api", {{1, kFresh}, {2, kFresh}}));
  // One of three agents is 33%, below the 60 asked for, so web is polled again. Two of three is
  // 66% with the fraction dropped, which is enough although agent 5 has not deployed.
  fc.on("GET", "/api/v1/zemgroups/7", 200, withAgents(7, "web", {{4, kFresh}, {5, ""}, {6, ""}}));
  fc.on("GET", "/api/v1/zemgroups/7", 200, withAgents(7, "web", {{4, kFresh}, {5, ""}, {6, kFresh}}));
  auto res = runFast({"zemgroup", "deploy", "7,3", "-w", "1m", "-p", "60", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Groups stand in order of ID although the command names 7 first. The limit applies to each
  // group by itself: api at 100% does not make up for web at 33%.
  EXPECT_EQ(res.out,
            "\rapi[3]: 0% web[7]: 0% "
            "\rapi[3]: 100% web[7]: 33% "
            "\rapi[3]: 100% web[7]: 66% "
            "\rapi[3]: 100% web[7]: 66% \n" +
                kListHeader + listRow(3, "api") + listRow(7, "web"));
  // The resolver's reads, then one poll of api and two of web.
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/3").size(), 2u);
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/7").size(), 3u);
}

TEST_F(ZemgroupDeployTest, WaitEndsWithTimedOutOrCompileFailed) {
  groups({{7, "web"}});
  fc.on("PUT", "/api/v1/zemgroups/7/deploy", 200, "{}");
  fc.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":2})");
  // Agent 1 has no deployed time in any reply, so the waits on this controller can end only by
  // their limit.
  fc.on("GET", "/api/v1/zemgroups/7", 200, withAgents(7, "web", {{1, ""}}));

  // No cycle comes before a limit of 0; the deployment was still sent.
  auto none = runFast({"zemgroup", "deploy", "7", "-w", "0s"});
  EXPECT_EQ(none.status, 1) << none;
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(firstLine(none.err), "Error: timed out");
  EXPECT_EQ(fc.requests("PUT", "/api/v1/zemgroups/7/deploy").size(), 1u);

  // The last progress line stays without a line break.
  auto late = runFast({"zemgroup", "deploy", "7", "-w", "400ms"});
  // How many cycles fit into 400ms varies from run to run, so the output is checked by its shape:
  // one 0/0 piece, then 0/1 pieces up to the end.
  EXPECT_EQ(late.status, 1) << late;
  EXPECT_EQ(firstLine(late.err), "Error: timed out");
  const std::string first = "\rweb[7]: 0/0 ", polled = "\rweb[7]: 0/1 ";
  // At least one poll has to follow the first piece. The check also keeps the substr below within
  // the string.
  ASSERT_GT(late.out.size(), first.size()) << late;
  EXPECT_EQ(late.out.substr(0, first.size()), first);
  std::string rest = late.out.substr(first.size());
  ASSERT_FALSE(rest.empty());
  // Both pieces are 13 characters long, so the rest must be a multiple of 13; two polls, for
  // example, leave 26. The loop then compares each slice, and a cut or stray piece fails one check
  // or the other.
  EXPECT_EQ(rest.size() % polled.size(), 0u) << late;
  for (std::size_t at = 0; at < rest.size(); at += polled.size())
    EXPECT_EQ(rest.substr(at, polled.size()), polled);
  EXPECT_TRUE(fc.requests("GET", "/api/v1/zemgroups").empty()) << "no list after a failed wait";

  // A second controller, because the first already answers with status 2. This one goes from 1 to
  // 3, the compile failure, which ends the wait long before its minute is over.
  FakeController failing;
  harness::writeSession(runner, failing);
  failing.on("GET", "/api/v1/zemgroups/7", 200, group(7, "web"));
  failing.on("PUT", "/api/v1/zemgroups/7/deploy", 200, "{}");
  failing.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":1})");
  failing.on("GET", "/api/v1/zemgroups/7/deploystatus", 200, R"({"status":3})");
  auto compile = runFast({"zemgroup", "deploy", "7", "-w", "1m"});
  EXPECT_EQ(compile.status, 1) << compile;
  // One piece for each status poll. The total stays 0 because the wait ends before any agent state
  // is read.
  EXPECT_EQ(compile.out, "\rweb[7]: 0/0 \rweb[7]: 0/0 ");
  EXPECT_EQ(firstLine(compile.err), "Error: compile failed");
}

TEST_F(ZemgroupDeployTest, AcceptEmptySelectionDeploysNothing) {
  // The filter matches nothing while the plain list holds a group. If the empty selection were
  // taken for "no restriction", web would turn up in the closing list below.
  fc.on("GET", "/api/v1/zemgroups?name=none", 200, "[]");
  fc.on("GET", "/api/v1/zemgroups?", 200, "[" + group(7, "web") + "]");
  auto plain = run({"zemgroup", "deploy", "-f", "name=none", "--accept-empty", "--csv"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(plain.out,
            "Compiled on the following agents:\n"
            "ZEMGroup ID,Agent ID,MainZEM,Includes,Compile Time,Status,Error,Timestamp\n");
  // The one cycle finds nothing to poll; no line break before the list.
  auto waited = runFast({"zemgroup", "deploy", "-f", "name=none", "--accept-empty", "-w", "1m", "--csv"});
  EXPECT_EQ(waited.status, 0) << waited;
  // With no group to show, a progress piece is just its carriage return.
  EXPECT_EQ(waited.out, "\r" + kListHeader);
  EXPECT_TRUE(targets("PUT").empty());
}

TEST_F(ZemgroupDeployTest, DeployFilesMergesEachGroupsCurrentFiles) {
  // File 3 is in both groups at different versions, file 2 only in web and file 6 only in api, so
  // one set of flags has to give a result for each group by itself.
  fc.on("GET", "/api/v1/zemgroups/7", 200,
        R"({"id":7,"name":"web","mainZEM":{"fileId":1,"name":"web.zem","version":4,"sha":"s1"},
            "includes":[{"fileId":2,"name":"a.zem","version":1},{"fileId":3,"name":"b.zem","version":5}]})");
  fc.on("GET", "/api/v1/zemgroups/8", 200,
        R"({"id":8,"name":"api","mainZEM":{"fileId":9,"name":"api.zem","version":2},
            "includes":[{"fileId":3,"name":"b.zem","version":6},{"fileId":6,"name":"c.zem","version":1}]})");
  fc.on("PUT", "/api/v1/zemgroups/7/deploy", 200, "{}");
  fc.on("PUT", "/api/v1/zemgroups/8/deploy", 200, "{}");

  // Declined: nothing is deployed.
  auto no = run({"zemgroup", "deploy-files", "7,8", "-i", "3:latest", "--remove-includes", "2,6"}, "n\n");
  EXPECT_EQ(no.status, 0) << no;
  // The question counts the IDs given to --remove-includes, not what each group loses: every group
  // here loses one.
  EXPECT_EQ(no.out, "Are you sure to remove 2 Include(s)? (y/N): ");
  EXPECT_TRUE(targets("PUT").empty());

  // A bad ID is refused before the question, so the output is empty even though -y is not given.
  auto bad = run({"zemgroup", "deploy-files", "7", "--remove-includes", "2,x"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err),
            R"(Error: bad format of remove include file ID, parsing "x": invalid syntax)");
  EXPECT_EQ(bad.out, "");

  auto yes =
      run({"zemgroup", "deploy-files", "7,8", "-i", "3:latest", "--remove-includes", "2,6", "-y", "--csv"});
  EXPECT_EQ(yes.status, 0) << yes;
  // Element 0 is right because neither the declined nor the refused run sent a PUT.
  auto web = json::parse(fc.requests("PUT", "/api/v1/zemgroups/7/deploy").at(0).body);
  auto api = json::parse(fc.requests("PUT", "/api/v1/zemgroups/8/deploy").at(0).body);
  // The checksum was not on the command line, so it can only come from the group as read.
  EXPECT_EQ(web["mainZEM"]["sha"], "s1") << "the group's own main file, whole";
  EXPECT_EQ(web["mainZEM"]["fileId"], 1);
  EXPECT_EQ(api["mainZEM"]["fileId"], 9);
  auto ids = [](const json& body) {
    std::vector<std::pair<int, int>> out;
    for (const auto& f : body["includes"]) out.emplace_back(f["fileId"], f["version"]);
    return out;
  };
  // Web had files 2 and 3 at versions 1 and 5: 2 is removed and 3 moves to latest, which is sent
  // as -1. Api had 3 and 6 and ends up the same, as an ID that a group does not have is passed
  // over.
  EXPECT_EQ(ids(web), (std::vector<std::pair<int, int>>{{3, -1}}));
  EXPECT_EQ(ids(api), (std::vector<std::pair<int, int>>{{3, -1}}));
  EXPECT_EQ(web["gitSHA"], "");

  // Without flags the group's current includes go out again with their versions unchanged. This is
  // the second PUT for group 7, hence at(1).
  auto plain = run({"zemgroup", "deploy-files", "7"});
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_EQ(ids(json::parse(fc.requests("PUT", "/api/v1/zemgroups/7/deploy").at(1).body)),
            (std::vector<std::pair<int, int>>{{2, 1}, {3, 5}}));
}

TEST_F(ZemgroupDeployTest, DeployStatusUnderJsonAndCsv) {
  groups({{7, "web"}});
  fc.on("GET", "/api/v1/zemgroups/7/deploystatus", 200,
        R"({"mainZEM":{"fileId":4,"name":"site.zem","dir":"conf","version":-1},
            "deployStates":[{"zemGroupID":7,"agentID":2,"status":1}]})");
  // Under -j the line "Compiled on the following agents:" is left out, so the output is JSON from
  // the first character. Keys come in alphabetical order and every value is a string.
  auto j = run({"zemgroup", "status", "7", "-j"});
  EXPECT_EQ(j.status, 0) << j;
  EXPECT_EQ(j.out,
            "[\n  {\n    \"agentID\": \"2\",\n    \"compileTime\": \"0s\",\n    \"error\": \"\",\n"
            "    \"includes\": \"\",\n    \"mainZEM\": \"(4)conf/site.zem[latest]\",\n    \"status\": "
            "\"running\",\n"
            "    \"timestamp\": \"\",\n    \"zemgroupID\": \"7\"\n  }\n]\n");
  // The same command by its other name. CSV keeps the heading line above the column names.
  auto csv = run({"zemgroup", "deploy-status", "7", "--csv"});
  EXPECT_EQ(csv.out,
            "Compiled on the following agents:\n"
            "ZEMGroup ID,Agent ID,MainZEM,Includes,Compile Time,Status,Error,Timestamp\n"
            "7,2,(4)conf/site.zem[latest],,0s,running,,\n");
}

// ---- validate and compile ----------------------------------------------------

TEST_F(ZemgroupDeployTest, ValidateAndCompileInGroupOrderWithoutGroupColumn) {
  // Both the setup and the command name 9 before 2, yet requests and rows must come as 2, 9.
  groups({{9, "b"}, {2, "a"}});
  for (const char* op : {"validate", "compile"}) {
    for (int id : {2, 9}) {
      // File ID 0 stands for a main file without a stored file behind it: the cell is the bare
      // name, with neither ID nor version. Group 9 has the full form for comparison.
      const std::string main = id == 2 ? R"({"fileId":0,"name":"site.zem","dir":"/","version":-1})"
                                       : R"({"fileId":4,"name":"site.zem","dir":"conf","version":-1})";
      // The agent ID is ten times the group ID, giving 20 and 90. The table has no group column,
      // so this is what ties a row to its group.
      fc.on("PUT", "/api/v1/zemgroups/" + std::to_string(id) + "/" + op, 200,
            R"({"mainZEM":)" + main + R"(,"deployStates":[{"zemGroupID":)" + std::to_string(id) +
                R"(,"agentID":)" + std::to_string(id * 10) + R"(,"status":2}]})");
    }
  }
  const std::string table =
      "Compiled on the following agents:\n"
      "Agent ID,MainZEM,Includes,Compile Time,Status,Error,Timestamp\n"
      "20,site.zem,,0s,success,,\n"
      "90,(4)conf/site.zem[latest],,0s,success,,\n";
  auto v = run({"zemgroup", "validate", "9,2", "--root", "--validate", "tag=eu", "--git-tag", "v1", "--csv"});
  EXPECT_EQ(v.status, 0) << v;
  EXPECT_EQ(v.out, table);
  auto c = run({"zemgroup", "compile", "9,2", "--validate", "all", "--csv"});
  EXPECT_EQ(c.status, 0) << c;
  EXPECT_EQ(c.out, table);
  EXPECT_EQ(targets("PUT"),
            (std::vector<std::string>{"/api/v1/zemgroups/2/validate", "/api/v1/zemgroups/9/validate",
                                      "/api/v1/zemgroups/2/compile", "/api/v1/zemgroups/9/compile"}));
  // "tag=eu" without a method after it gives deployMethod 4, and the git tag travels in gitSHA.
  auto validated = json::parse(fc.requests("PUT", "/api/v1/zemgroups/2/validate")[0].body);
  EXPECT_EQ(validated["root"], true);
  EXPECT_EQ(validated["deployMethod"], 4);
  EXPECT_EQ(validated["filterTags"], json::array({"eu"}));
  EXPECT_EQ(validated["gitSHA"], "v1");
  auto compiled = json::parse(fc.requests("PUT", "/api/v1/zemgroups/2/compile")[0].body);
  EXPECT_EQ(compiled["root"], false);
  EXPECT_EQ(compiled["deployMethod"], 2);
  // filterTags is left out altogether when no tag is given, not sent as null or as an empty array.
  EXPECT_FALSE(compiled.contains("filterTags"));

  auto refused = run({"zemgroup", "compile", "2", "--git-branch", "a", "--git-tag", "b"});
  EXPECT_EQ(refused.status, 1) << refused;
  // Still the four from above, two commands for two groups each: the refused compile sent nothing.
  EXPECT_EQ(targets("PUT").size(), 4u);
  // compile has no --root, unlike validate, so the parser refuses it and the error names the flag.
  auto noRoot = run({"zemgroup", "compile", "2", "--root"});
  EXPECT_EQ(noRoot.status, 1) << noRoot;
  EXPECT_NE(firstLine(noRoot.err).find("root"), std::string::npos) << noRoot;
}

TEST_F(ZemgroupDeployTest, PlacementOfEachValidateForm) {
  groups({{2, "a"}});
  fc.on("PUT", "/api/v1/zemgroups/2/validate", 200, "{}");
  struct Case {
    std::vector<std::string> flags;
    json placement;  // deployMethod, agents and filterTags of the body
  };
  // The methods are numbered 0 without the flag, 1 random, 2 all, 3 by agents, 4 by tag at random
  // and 5 by tag for all. A tag without a method means random, so the fifth and sixth cases agree.
  // Spaces around tag names are dropped.
  const std::vector<Case> cases = {
      {{}, {{"deployMethod", 0}, {"agents", nullptr}}},
      {{"--validate", "random"}, {{"deployMethod", 1}, {"agents", nullptr}}},
      {{"--validate", "all"}, {{"deployMethod", 2}, {"agents", nullptr}}},
      {{"--validate", "agents=1,2"}, {{"deployMethod", 3}, {"agents", {1, 2}}}},
      {{"--validate", "tag=eu"}, {{"deployMethod", 4}, {"agents", nullptr}, {"filterTags", {"eu"}}}},
      {{"--validate", "tag=eu:random"}, {{"deployMethod", 4}, {"agents", nullptr}, {"filterTags", {"eu"}}}},
      {{"--validate", "tag= eu , prod :all"},
       {{"deployMethod", 5}, {"agents", nullptr}, {"filterTags", {"eu", "prod"}}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> args{"zemgroup", "validate", "2", "--csv"};
    args.insert(args.end(), cases[i].flags.begin(), cases[i].flags.end());
    auto res = run(args);
    // Stops at a failure, because the PUT of case i is looked up by position and a run that sent
    // none would shift the cases after it.
    ASSERT_EQ(res.status, 0) << res;
    auto body = json::parse(sent("PUT").at(i).body);
    // The agents by their IDs, each record holding nothing else.
    json agents = nullptr;
    if (!body["agents"].is_null()) {
      agents = json::array();
      for (const auto& a : body["agents"]) {
        EXPECT_EQ(a["name"], "");
        agents.push_back(a["id"]);
      }
    }
    json placement = {{"deployMethod", body["deployMethod"]}, {"agents", agents}};
    // Copied only when present, so a body with an unexpected filterTags, or without an expected
    // one, differs from the case.
    if (body.contains("filterTags")) placement["filterTags"] = body["filterTags"];
    EXPECT_EQ(placement, cases[i].placement);
  }
}

// ---- deploylogs and rollback -------------------------------------------------

TEST_F(ZemgroupDeployTest, DeployLogsDeleteAndList) {
  groups({{5, "a"}, {6, "b"}});
  fc.on("DELETE", "/api/v1/zemgroups/5/deploylogs/3", 200, "");
  fc.on("DELETE", "/api/v1/zemgroups/5/deploylogs/4", 200, "");
  fc.on("DELETE", "/api/v1/zemgroups/6/deploylogs/3", 200, "");
  fc.on("DELETE", "/api/v1/zemgroups/6/deploylogs/4", 200, "");
  // In this table the includes share one line, joined by ", ", where the compile results put each
  // on a line of its own.
  fc.on(
      "GET", "/api/v1/zemgroups/5/deploylogs", 200,
      R"([{"id":8,"zemGroupID":5,"createdAt":"2024-03-01T10:00:00Z","mainZEM":{"fileId":3,"name":"site.zem","version":7},
             "includes":[{"fileId":4,"name":"a.zem","version":2},{"fileId":9,"name":"b.zem","version":1}]}])");
  fc.on("GET", "/api/v1/zemgroups/6/deploylogs", 200,
        R"([{"id":2,"zemGroupID":6,"mainZEM":{"fileId":1,"name":"x","version":1}}])");

  // The question gives the IDs and the groups separately: 2 logs for 2 groups, which stands for
  // the four requests expected after -y.
  auto declined = run({"zemgroup", "dl", "5,6", "-d", "3,4"}, "no\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Delete 2 DeployLog(s) for 2 ZEMGroup(s)? (y/N): ");
  EXPECT_TRUE(targets("DELETE").empty());

  auto res = run({"zemgroup", "deploylogs", "5,6", "-d", "3,4", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Goes group by group, with the IDs in the order given inside each. The command then lists the
  // logs of the same groups.
  EXPECT_EQ(targets("DELETE"), (std::vector<std::string>{
                                   "/api/v1/zemgroups/5/deploylogs/3", "/api/v1/zemgroups/5/deploylogs/4",
                                   "/api/v1/zemgroups/6/deploylogs/3", "/api/v1/zemgroups/6/deploylogs/4"}));
  EXPECT_EQ(res.out,
            "DeployLog ID,ZEMGroup ID,MainZEM,Includes,Created\n"
            "8,5,(3)site.zem[7],\"(4)a.zem[2], (9)b.zem[1]\",2024-03-01 10:00:00\n"
            "2,6,(1)x[1],,\n");

  auto missing = run({"zemgroup", "deploylogs"});
  EXPECT_EQ(firstLine(missing.err), "Error: need at least a filter or ZEMGroup ID");
}

TEST_F(ZemgroupDeployTest, DeployLogIDsMustBePositiveNumbers) {
  groups({{5, "a"}});
  // Each piece goes into the request path; none is asked about or sent
  // unless all are plain IDs.
  for (const std::string pieces : {"3,", ",3", "../../agents", "0", "-2", "+4", "3 "}) {
    SCOPED_TRACE(pieces);
    auto res = run({"zemgroup", "deploylogs", "5", "-d", pieces});
    EXPECT_EQ(res.status, 1) << res;
    // An empty output means that not even the question was asked, although -y is not given.
    EXPECT_EQ(res.out, "");
    // rfind from position 0 can match only at the start, so this is a prefix test. The offending
    // piece between the two quotes is not compared. A lenient reader such as std::stoi would take
    // "+4" as 4 and "3 " as 3; both are refused here.
    EXPECT_EQ(firstLine(res.err).rfind("Error: \"", 0), 0u) << res;
    EXPECT_NE(firstLine(res.err).find("\" is not a valid deploylog ID"), std::string::npos) << res;
  }
  EXPECT_TRUE(targets("DELETE").empty());
}

TEST_F(ZemgroupDeployTest, RollbackPreviewQuestionAndBody) {
  fc.on("GET", "/api/v1/zemgroups?name=x", 200, "[" + group(5, "a") + "," + group(6, "b") + "]");
  fc.on("GET", "/api/v1/zemgroups?", 200, "[" + group(5, "a") + "," + group(6, "b") + "]");
  // Without -l the preview reads log -1, the previous files. Both groups get the same log, so one
  // text serves for both blocks below.
  for (int id : {5, 6}) {
    fc.on(
        "GET", "/api/v1/zemgroups/" + std::to_string(id) + "/deploylogs/-1", 200,
        R"([{"id":1,"mainZEM":{"fileId":3,"name":"site.zem","version":7},"includes":[{"fileId":4,"name":"a.zem","version":2}]}])");
    fc.on("PUT", "/api/v1/zemgroups/" + std::to_string(id) + "/rollback", 200, "");
  }
  fc.on("GET", "/api/v1/zemgroups/5", 200, group(5, "a"));
  fc.on("GET", "/api/v1/zemgroups/5/deploylogs/12", 200,
        R"([{"id":12,"mainZEM":{"fileId":3,"name":"old.zem","version":1}}])");

  auto res = run({"zemgroup", "rollback", "-f", "name=x", "--csv"}, "yes\n");
  EXPECT_EQ(res.status, 0) << res;
  const std::string block =
      "to the following files:\n\t[MainZEM] (3)site.zem Version: 7\n\t[Include] (4)a.zem Version: 2";
  // The preview prints a block for each group before the one question that covers them all, and
  // "yes" is taken like "y".
  EXPECT_EQ(res.out, "Rollback ZEMGroup(5) " + block + "\nRollback ZEMGroup(6) " + block +
                         "\nRollback 2 ZEMGroup(s) to previous files? (y/N): " + kListHeader +
                         listRow(5, "a") + listRow(6, "b"));
  const auto rolled = fc.requests("PUT", "/api/v1/zemgroups/6/rollback");
  ASSERT_EQ(rolled.size(), 1u);
  EXPECT_EQ(rolled[0].query, "") << "the rollback itself carries no filter";
  // The preview request does carry the filter, in contrast to the rollback that follows it.
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/6/deploylogs/-1").at(0).query, "name=x");
  // The previewed rollback sends the id that was shown, -1, with empty files: the controller is
  // told which log to use, not what is in it.
  EXPECT_EQ(
      rolled[0].body,
      R"({"id":-1,"zemGroupID":0,"mainZEM":{"fileId":0,"name":"","description":"","label":"","version":0,)"
      R"("source":"","sha":"","dir":"","gitSHA":"","createdAt":null},"includes":null,"createdAt":null})");

  auto yes = run({"zemgroup", "rlb", "5", "-y", "--csv"});
  EXPECT_EQ(yes.status, 0) << yes;
  // With -y nothing is previewed and the id sent is 0 instead of -1. at(1) is this run's request,
  // as the filtered run above already rolled group 5 back once.
  EXPECT_EQ(json::parse(fc.requests("PUT", "/api/v1/zemgroups/5/rollback").at(1).body)["id"], 0);
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/5/deploylogs/-1").size(), 1u) << "no preview with -y";

  auto log = run({"zemgroup", "rollback", "5", "-l", "12"}, "n\n");
  EXPECT_EQ(log.status, 0) << log;
  EXPECT_EQ(log.out,
            "Rollback ZEMGroup(5) to the following files:\n\t[MainZEM] (3)old.zem Version: 1\n"
            "Rollback 1 ZEMGroup(s) to deploylog with ID 12? (y/N): ");
  EXPECT_EQ(fc.requests("PUT", "/api/v1/zemgroups/5/rollback").size(), 2u) << "declined";
  // The same rollback with -y sends the log's ID. It is the third PUT for group 5, since the
  // declined one in between sent nothing.
  run({"zemgroup", "rollback", "5", "-l", "12", "-y"});
  EXPECT_EQ(json::parse(fc.requests("PUT", "/api/v1/zemgroups/5/rollback").at(2).body)["id"], 12);
}

// ---- reload, undeploy, rr-validate -------------------------------------------

TEST_F(ZemgroupDeployTest, ReloadBodiesAndTheUnfilteredClosingList) {
  fc.on("GET", "/api/v1/zemgroups?name=w*", 200, "[" + group(4, "web") + "," + group(5, "www") + "]");
  // The groups no longer match the filter after the change: the closing list
  // still shows them.
  fc.on("GET", "/api/v1/zemgroups?", 200,
        "[" + group(4, "renamed") + "," + group(5, "www") + "," + group(6, "x") + "]");
  fc.on("PUT", "/api/v1/zemgroups/4/reload", 200, "");
  fc.on("PUT", "/api/v1/zemgroups/5/reload", 200, "");
  auto res = run({"zemgroup", "reload", "-f", "name=w*", "-a", "10,11", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The list is narrowed by the IDs selected at the start and not by name: group 4 appears under
  // its new name, and group 6 is left out.
  EXPECT_EQ(res.out, kListHeader + listRow(4, "renamed") + listRow(5, "www"));
  for (const char* path : {"/api/v1/zemgroups/4/reload", "/api/v1/zemgroups/5/reload"}) {
    auto body = json::parse(fc.requests("PUT", path).at(0).body);
    // The body is a bare array with one record per agent, in the order of -a. Stopping here guards
    // the element reads below.
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0]["id"], 10);
    EXPECT_EQ(body[1]["id"], 11);
    EXPECT_EQ(body[1]["name"], "");
  }
  auto plain = run({"zemgroup", "re", "-f", "name=w*", "--csv"});
  EXPECT_EQ(plain.status, 0) << plain;
  // Without -a the body is empty text rather than an empty array. at(1) skips the first run's
  // request.
  EXPECT_EQ(fc.requests("PUT", "/api/v1/zemgroups/4/reload").at(1).body, "");

  // The space after the comma makes the second ID invalid, and the count below shows that no
  // reload was sent for the valid first one.
  auto bad = run({"zemgroup", "reload", "-f", "name=w*", "-a", "10, 11"});
  EXPECT_EQ(firstLine(bad.err), R"(Error: parsing " 11": invalid syntax)");
  EXPECT_EQ(fc.requests("PUT", "/api/v1/zemgroups/4/reload").size(), 2u);
}

TEST_F(ZemgroupDeployTest, UndeployAsksWithTheCount) {
  fc.on("GET", "/api/v1/zemgroups?deployed=true", 200,
        "[" + group(1, "a") + "," + group(2, "b") + "," + group(3, "c") + "]");
  fc.on("GET", "/api/v1/zemgroups?", 200,
        "[" + group(1, "a") + "," + group(2, "b") + "," + group(3, "c") + "]");
  for (int id : {1, 2, 3}) fc.on("PUT", "/api/v1/zemgroups/" + std::to_string(id) + "/undeploy", 200, "");
  // A bare Enter takes the capital N of the prompt, which declines.
  auto no = run({"zemgroup", "undeploy", "-f", "deployed=true"}, "\n");
  EXPECT_EQ(no.status, 0) << no;
  EXPECT_EQ(no.out, "Undeploy 3 ZEMGroup(s)? (y/N): ");
  EXPECT_TRUE(targets("PUT").empty());
  auto yes = run({"zemgroup", "undep", "-f", "deployed=true", "--csv"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes;
  EXPECT_EQ(yes.out, "Undeploy 3 ZEMGroup(s)? (y/N): " + kListHeader + listRow(1, "a") + listRow(2, "b") +
                         listRow(3, "c"));
  // The undeploy requests carry the filter, where the rollback leaves it out. Only the second run
  // can have sent them, as the first ended at the question.
  EXPECT_EQ(targets("PUT"), (std::vector<std::string>{"/api/v1/zemgroups/1/undeploy?deployed=true",
                                                      "/api/v1/zemgroups/2/undeploy?deployed=true",
                                                      "/api/v1/zemgroups/3/undeploy?deployed=true"}));
}

TEST_F(ZemgroupDeployTest, RoutingValidationReportsFailingGroups) {
  // Each group fails or succeeds in its own way: 1 gets an error reply, 2 a proper list and 3
  // valid JSON that is not a list.
  groups({{1, "one"}, {2, "two"}, {3, "three"}});
  fc.on("POST", "/api/v1/zemgroups/1/validaterouting", 500, harness::errorBody("router unreachable", "t-1"));
  fc.on(
      "POST", "/api/v1/zemgroups/2/validaterouting", 200,
      R"([{"routerId":4,"routerName":"r4","agentId":5,"agentName":"a5","domainId":6,"domainName":"d.example",
             "expectedStatus":200,"avgProbeTime":"1.5s","state":1,"healthy":3,"grace":true,"lastError":"slow"},
            {"routerId":4,"agentId":7,"domainId":6,"domainName":"d.example","state":9}])");
  fc.on("POST", "/api/v1/zemgroups/3/validaterouting", 200, R"({"not":"a list"})");
  auto res = run({"zemgroup", "rr-validate", "3,2,1", "--rr", "8", "--csv"});
  EXPECT_EQ(res.status, 1) << res;
  // One failing group does not hold up the others: the rows of group 2 are still printed, while
  // the exit status reports the failure. Missing names leave the bare ID, as in (4), and state 9
  // prints as Unknown.
  EXPECT_EQ(res.out,
            "ZEMGroup,Router,Agent,Domain,ExpectedStatus,ProbeTime,State,Healhty,Grace,Error\n"
            "two(2),r4(4),a5(5),d.example(6),200,1.5s,Running,3,true,slow\n"
            "two(2),(4),(7),d.example(6),0,0s,Unknown,0,false,\n");
  // Failures go to standard error in order of group ID although the command says 3,2,1, so the CSV
  // on standard output stays readable by a program.
  EXPECT_EQ(res.err,
            "rr-validate ZEMGroup 1: router unreachable (TraceID: t-1)\n"
            "rr-validate ZEMGroup 3: Unknown error\n");
  EXPECT_EQ(json::parse(fc.requests("POST", "/api/v1/zemgroups/1/validaterouting")[0].body)["id"], 8);

  auto ok = run({"zemgroup", "rr-validate", "2"});
  EXPECT_EQ(ok.status, 0) << ok;
  // Without --rr the request still has an id, and it is 0. Index 1 is the second request for group
  // 2.
  EXPECT_EQ(json::parse(fc.requests("POST", "/api/v1/zemgroups/2/validaterouting")[1].body)["id"], 0);
}

// ---- rolling upgrades ----------------------------------------------------------

const char* kUpgrade = R"({"zemGroupID":7,"gitSHA":"","mainZEM":{"fileId":3,"name":"site.zem","version":4},
  "includes":[{"fileId":5,"name":"a.zem","version":1},{"fileId":6,"name":"b.zem","version":2}],
  "agents":[{"agentID":12,"position":0,"status":2,"startedAt":"2024-03-01T10:00:00Z","completedAt":"2024-03-01T10:01:00Z"},
            {"agentID":10,"position":1,"status":1,"error":"busy","startedAt":"2024-03-01T10:02:00Z"}],
  "interval":30000000000,"autoApply":true})";

TEST_F(ZemgroupDeployTest, RollingUpgradeCreateSendsTheSlotsAndShowsTheStatus) {
  fc.on("POST", "/api/v1/zemgroups/7/rolling-upgrade", 200, kUpgrade);
  fc.on("GET", "/api/v1/zemgroups/7/rolling-upgrade", 200, kUpgrade);
  auto res = run({"zemgroup", "ru", "create", "7", "--zem", "3", "-i", "5:1,6:latest", "--agents", "12,10",
                  "--interval", "30s", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The table shows what the controller answered and not what was asked for: the main file is at
  // version 4 although the request says latest. The interval of 30000000000 nanoseconds prints as
  // 30s.
  EXPECT_EQ(
      res.out,
      "Agent ID,Position,Status,Error,Started,Completed,ZEMGroup ID,MainZEM,Includes,Interval,Auto Apply\n"
      "12,0,success,,2024-03-01 10:00:00,2024-03-01 10:01:00,7,(3)site.zem[4],\"(5)a.zem[1], "
      "(6)b.zem[2]\",30s,true\n"
      "10,1,running,busy,2024-03-01 10:02:00,,7,(3)site.zem[4],\"(5)a.zem[1], (6)b.zem[2]\",30s,true\n");
  // A file without a version means latest and is sent as -1. autoApply is true without its flag.
  auto body = json::parse(fc.requests("POST", "/api/v1/zemgroups/7/rolling-upgrade").at(0).body);
  EXPECT_EQ(body["interval"], 30000000000LL);
  EXPECT_EQ(body["autoApply"], true);
  EXPECT_EQ(body["mainZEM"]["fileId"], 3);
  EXPECT_EQ(body["mainZEM"]["version"], -1);
  EXPECT_EQ(body["includes"].size(), 2u);
  EXPECT_EQ(body["includes"][1]["version"], -1);
  ASSERT_EQ(body["agents"].size(), 2u);
  // Positions are the places in --agents, so 12 stays before 10 and is not sorted. A new slot has
  // status 0 and null times.
  EXPECT_EQ(body["agents"][0], json::parse(R"({"zemGroupID":0,"agentID":12,"position":0,"status":0,"error":"",
                                                "startedAt":null,"completedAt":null})"));
  EXPECT_EQ(body["agents"][1]["agentID"], 10);
  EXPECT_EQ(body["agents"][1]["position"], 1);
  EXPECT_EQ(body["createdAt"], nullptr);

  // A git reference alone is enough; "all" and the default give no slots.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--git-tag", "release-2", "--auto-apply=false"},
        std::vector<std::string>{"--zem", "3", "--agents", "all"}}) {
    std::vector<std::string> args{"zemgroup", "rolling-upgrade", "c", "7"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(run(args).status, 0);
  }
  // at(1) and at(2) are the two runs of the loop. With only a git reference the main file has ID
  // 0, and includes and agents are empty arrays, not null.
  auto tagged = json::parse(fc.requests("POST", "/api/v1/zemgroups/7/rolling-upgrade").at(1).body);
  EXPECT_EQ(tagged["gitSHA"], "release-2");
  EXPECT_EQ(tagged["mainZEM"]["fileId"], 0);
  EXPECT_EQ(tagged["includes"], json::array());
  EXPECT_EQ(tagged["agents"], json::array());
  EXPECT_EQ(tagged["interval"], 0);
  EXPECT_EQ(tagged["autoApply"], false);
  EXPECT_EQ(json::parse(fc.requests("POST", "/api/v1/zemgroups/7/rolling-upgrade").at(2).body)["agents"],
            json::array());
}

TEST_F(ZemgroupDeployTest, RollingUpgradeCreateRefusals) {
  // Only the exact word "all" is special, so "All" is read as an agent ID and fails. An empty
  // piece between commas fails too, and an interval needs its unit.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"7"}, "either --zem or a git ref (--git-commit, --git-branch, --git-tag) must be specified"},
      {{"7", "--zem", "3", "--agents", "All"}, R"(invalid agent ID: parsing "All": invalid syntax)"},
      {{"7", "--zem", "3", "--agents", "1,,2"}, R"(invalid agent ID: parsing "": invalid syntax)"},
      {{"7", "--zem", "3", "--interval", "5"}, R"(invalid interval: time: missing unit in duration "5")"},
      {{"7", "--zem", "3:x"}, R"(unexpected ID for version, parsing "x": invalid syntax)"},
      // The group goes into the request path: only a number is taken.
      {{"7/../../agents", "--zem", "3"}, R"(parsing "7/../../agents": invalid syntax)"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> full{"zemgroup", "rolling-upgrade", "create"};
    full.insert(full.end(), args.begin(), args.end());
    auto res = run(full);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), "Error: " + message);
  }
  // The refusals here come from the arguments alone. Deploy differs: it reads the group before it
  // looks at its flags.
  EXPECT_TRUE(fc.requests().empty());

  // A 200 whose group ID is 0 counts as a failed create. The reply has neither a message nor a
  // trace ID, so both stay blank in the error, and no status is read afterwards.
  fc.on("POST", "/api/v1/zemgroups/7/rolling-upgrade", 200, R"({"zemGroupID":0})");
  auto empty = run({"zemgroup", "rolling-upgrade", "create", "7", "--zem", "3"});
  EXPECT_EQ(empty.status, 1) << empty;
  EXPECT_EQ(firstLine(empty.err), "Error:  (TraceID: )");
  EXPECT_TRUE(fc.requests("GET", "/api/v1/zemgroups/7/rolling-upgrade").empty());
}

TEST_F(ZemgroupDeployTest, RollingUpgradeTableForms) {
  // No slots: one row of "-"; no includes: "-"; paused interval.
  fc.on("POST", "/api/v1/zemgroups/7/rolling-upgrade/pause", 200,
        R"({"zemGroupID":7,"mainZEM":{"fileId":3,"name":"s.zem","version":4},"interval":90000000000,
            "autoApply":false,"pausedAt":"2024-03-01T10:00:00Z"})");
  fc.on(
      "POST", "/api/v1/zemgroups/7/rolling-upgrade/resume", 200,
      R"({"zemGroupID":7,"mainZEM":{"fileId":3,"name":"s.zem","version":4},"interval":0,"autoApply":true})");
  // 90000000000 nanoseconds are 90 seconds, shown as 1m30s. pausedAt adds the "(paused)", and an
  // interval of 0, in the resume reply, reads as immediate.
  auto paused = run({"zemgroup", "rolling-upgrade", "pause", "7", "--csv"});
  EXPECT_EQ(paused.status, 0) << paused;
  EXPECT_EQ(
      paused.out,
      "Agent ID,Position,Status,Error,Started,Completed,ZEMGroup ID,MainZEM,Includes,Interval,Auto Apply\n"
      "-,-,-,-,-,-,7,(3)s.zem[4],-,1m30s (paused),false\n");
  auto resumed = run({"zemgroup", "ru", "r", "7", "--csv"});
  // Drops the heading line, which the pause above has already checked, and compares the row alone.
  EXPECT_EQ(resumed.out.substr(resumed.out.find('\n') + 1), "-,-,-,-,-,-,7,(3)s.zem[4],-,immediate,true\n");
}

TEST_F(ZemgroupDeployTest, RollingUpgradeAbortApplyAndNext) {
  fc.on("GET", "/api/v1/zemgroups/7/rolling-upgrade", 200, kUpgrade);
  fc.on("DELETE", "/api/v1/zemgroups/7/rolling-upgrade", 200, "");
  fc.on("PUT", "/api/v1/zemgroups/7/rolling-upgrade", 200, "");
  fc.on("POST", "/api/v1/zemgroups/7/rolling-upgrade/next", 200, kUpgrade);
  groups({{7, "web"}, {8, "api"}});

  auto declined = run({"zemgroup", "ru", "abort", "7"}, "n\n");
  EXPECT_EQ(declined.out, "Abort rolling upgrade for ZEMGroup 7? (y/N): ");
  // The question comes before everything else, so a declined abort does not even read the upgrade.
  EXPECT_TRUE(fc.requests().empty());

  auto aborted = run({"zemgroup", "ru", "abort", "7", "-y", "--csv"});
  EXPECT_EQ(aborted.status, 0) << aborted;
  // The reply has the statuses 2 and 1, yet both rows say aborted: the command puts its own
  // outcome in that column and takes the rest from the upgrade as read.
  EXPECT_EQ(
      aborted.out,
      "Agent ID,Position,Status,Error,Started,Completed,ZEMGroup ID,MainZEM,Includes,Interval,Auto Apply\n"
      "12,0,aborted,,2024-03-01 10:00:00,2024-03-01 10:01:00,7,(3)site.zem[4],\"(5)a.zem[1], "
      "(6)b.zem[2]\",30s,true\n"
      "10,1,aborted,busy,2024-03-01 10:02:00,,7,(3)site.zem[4],\"(5)a.zem[1], (6)b.zem[2]\",30s,true\n");
  EXPECT_EQ(targets("DELETE"), (std::vector<std::string>{"/api/v1/zemgroups/7/rolling-upgrade"}));

  // "a" is short for apply, not for abort. It ends with the group list, where group 8 must be
  // missing although the collection holds it.
  auto applied = run({"zemgroup", "ru", "a", "7", "--csv"}, "y\n");
  EXPECT_EQ(applied.status, 0) << applied;
  EXPECT_EQ(applied.out, "Apply rolling upgrade for ZEMGroup 7? (y/N): " + kListHeader + listRow(7, "web"));

  // "nope" is neither a yes nor a no, so the same question is put again and the second line
  // answers it.
  auto next = run({"zemgroup", "ru", "n", "7"}, "nope\nn\n");
  EXPECT_EQ(next.out,
            "Deploy to next agent in rolling upgrade for ZEMGroup 7? (y/N): "
            "Deploy to next agent in rolling upgrade for ZEMGroup 7? (y/N): ");
  EXPECT_TRUE(fc.requests("POST", "/api/v1/zemgroups/7/rolling-upgrade/next").empty());
  EXPECT_EQ(run({"zemgroup", "ru", "n", "7", "-y"}).status, 0);
  // One request in total: the declined run added none and -y sent exactly one.
  EXPECT_EQ(fc.requests("POST", "/api/v1/zemgroups/7/rolling-upgrade/next").size(), 1u);

  // Any question would be answered with yes, so the failure can only come from the group ID. These
  // subcommands put it into the request path and take nothing but a number.
  for (const char* sub : {"status", "pause", "resume", "next", "apply", "abort"}) {
    auto bad = run({"zemgroup", "rolling-upgrade", sub, "x"}, "y\n");
    EXPECT_EQ(bad.status, 1) << sub;
    EXPECT_EQ(firstLine(bad.err), R"(Error: parsing "x": invalid syntax)") << sub;
  }
}

}  // namespace
