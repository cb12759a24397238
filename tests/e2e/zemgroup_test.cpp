// The ZEM group family end to end: the list's cells, the add and update
// bodies with the tag-set grammar, the update warnings, delete, and the
// state, stats, available and domains commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using harness::Json;

// Builds one group object as the fake controller would send it. extra is pasted in before the
// closing brace, so it must start with its own comma: groupJSON(2, "idle", ",\"root\":true") gives
// {"id":2,"name":"idle","root":true}. Nothing is escaped, so name has to be plain text.
std::string groupJSON(int id, const std::string& name, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"" + extra + "}";
}

// One entry for a group's agentStates. As in groupJSON, extra must bring its leading comma; fields
// left out of it are absent from the JSON, which is how the tests get a state without a deploy
// time.
std::string stateJSON(int agent, bool deployed, const std::string& extra = "") {
  return "{\"agentId\":" + std::to_string(agent) + ",\"deployed\":" + (deployed ? "true" : "false") + extra +
         "}";
}

// An includes array with file IDs 1 to count, all at version 1; a count of 0 gives "[]". fileLines
// builds the matching cell text, so the name pattern and the version must change in both together.
std::string filesJSON(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) {
    // The std::string around the literal is needed: the conditional yields a plain character
    // pointer, and two of those cannot be joined with +.
    out += (i > 1 ? "," : "") + std::string("{\"fileId\":") + std::to_string(i) + ",\"name\":\"f" +
           std::to_string(i) + ".zem\",\"version\":1}";
  }
  return out + "]";
}

// The Includes cell expected for the files from..to of filesJSON, both ends included. The lines
// are parted by newlines with none at the end, so a caller can append the "more entries" line or
// the closing quote itself. fileLines(1, 2) is "(1)f1.zem[1]", a newline, "(2)f2.zem[1]".
std::string fileLines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    out +=
        (i > from ? "\n" : "") + std::string("(") + std::to_string(i) + ")f" + std::to_string(i) + ".zem[1]";
  }
  return out;
}

// The first cells of the rows of a CSV table, joined by ",".
std::string listedIDs(const std::string& csv) {
  std::string ids;
  // lineStart begins as false, which is what skips the header row: a cell is taken only after a
  // line break has been seen.
  bool quoted = false, lineStart = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    // Copies from the row's first character up to the next comma. The cell is taken as it stands,
    // without unquoting, which suits numeric IDs.
    if (lineStart) ids += (ids.empty() ? "" : ",") + csv.substr(i, csv.find(',', i) - i);
    lineStart = false;
    // A doubled quote inside a cell flips the state twice and so leaves it unchanged. Line breaks
    // within quotes, as in the Tags and Includes cells, therefore do not count as new rows.
    if (csv[i] == '"') quoted = !quoted;
    // The length check keeps the final newline from opening a row that has no content.
    if (csv[i] == '\n' && !quoted && i + 1 < csv.size()) lineStart = true;
  }
  return ids;
}

// What a group body sets, in one line: name, root, track, the routing
// rule's ID, the git settings, the domain IDs and the tag sets (a tag by
// its ID, or by its quoted name when the ID is 0). Null shows as null.
std::string summary(const Json& j) {
  // get<bool> throws when the value is not a boolean, so a null or missing flag fails the test
  // instead of reading as false.
  auto flag = [](const Json& v) { return std::string(v.get<bool>() ? "true" : "false"); };
  std::string out =
      j["name"].get<std::string>() + " root=" + flag(j["root"]) + " track=" + flag(j["trackLatest"]);
  out += " rr=" + (j["routingRules"].is_null() ? std::string("null") : j["routingRules"]["id"].dump());
  const auto& git = j["gitConfig"];
  // The strings are dumped with their quotes, so an empty setting shows as "" and stays apart from
  // its neighbours: repository 2 with only a branch reads 2,"dev","","","".
  out += " git=" + (git.is_null()
                        ? std::string("null")
                        : git["gitRepoId"].dump() + "," + git["branch"].dump() + "," + git["dir"].dump() +
                              "," + git["mainZEM"].dump() + "," + git["exclude"].dump());
  out += " domains=";
  // A null list and an empty one are kept apart here, since the two are different in the body that
  // is sent.
  if (j["domains"].is_null()) {
    out += "null";
  } else {
    std::string ids;
    for (const auto& d : j["domains"]) ids += (ids.empty() ? "" : ",") + d["id"].dump();
    out += "[" + ids + "]";
  }
  out += " tags=";
  std::string sets;
  // Looping over a JSON null runs zero times, so null tag sets show as [] just like an empty list.
  // This is the one part of the summary that does not tell the two apart; AddBodyForm compares the
  // raw text instead.
  for (const auto& set : j["tagSets"]) {
    std::string tags;
    for (const auto& t : set) {
      // For example, a set with ID 1 and a set with the new name "a" come out as [[1],["a"]].
      tags += (tags.empty() ? "" : ",") + (t["id"].get<int>() != 0 ? t["id"].dump() : t["name"].dump());
    }
    // An empty set still adds "[]", so its place among the sets stays visible, as in [[1],[]].
    sets += (sets.empty() ? "" : ",") + ("[" + tags + "]");
  }
  return out + "[" + sets + "]";
}

using ZemgroupTest = harness::FamilyTest;

// Covers the plain list: row order, the deployed share, the latest deploy time, and the shortened
// Includes cell. The groups are answered in the order 3, 1, 2, 4 and expected in the order of
// their IDs.
TEST_F(ZemgroupTest, ListCells) {
  // One deployed state of eight is 12.5%, a tie chosen for the rounding. The table must show 12%,
  // while 2 of 3 (66.67%) must show 67%: cutting off the fraction would break the second, and
  // rounding halves up would break the first.
  std::string eight = "[" + stateJSON(1, true, ",\"deployedAt\":\"2024-03-01T10:00:00Z\"");
  for (int i = 2; i <= 8; ++i) eight += "," + stateJSON(i, false);
  eight += "]";
  // Group 3 has eleven includes and group 1 has ten, the two sides of the limit: ten are shown
  // whole, the eleventh turns into "...(1 more entries)". In group 1 the newest deployedAt, 9
  // March, belongs to a state that is not deployed, so the cell must show 2 March from agent 2.
  fc.on(
      "GET", "/api/v1/zemgroups", 200,
      "[" +
          groupJSON(3, "eight",
                    ",\"deployed\":true,\"agentStates\":" + eight +
                        ",\"mainZEM\":{\"fileId\":4,\"dir\":\"/etc\",\"name\":\"a.zem\",\"version\":3}"
                        ",\"includes\":" +
                        filesJSON(11)) +
          "," +
          groupJSON(1, "web",
                    ",\"root\":true,\"deployed\":true,\"trackLatest\":true,\"agentStates\":[" +
                        stateJSON(1, true, ",\"deployedAt\":\"2024-03-01T10:00:00Z\"") + "," +
                        stateJSON(2, true, ",\"deployedAt\":\"2024-03-02T11:30:00Z\",\"rollingUpgrade\":2") +
                        "," + stateJSON(3, false, ",\"deployedAt\":\"2024-03-09T00:00:00Z\"") +
                        "],\"tagSets\":[[{\"id\":1,\"name\":\"prod\"},{\"id\":2,\"name\":\"eu\"}],[]]"
                        ",\"mainZEM\":{\"fileId\":9,\"dir\":\"/\",\"name\":\"m.zem\",\"version\":-1}"
                        ",\"includes\":" +
                        filesJSON(10) +
                        ",\"domains\":[{\"id\":5,\"fqdn\":\"a.example\"},{\"id\":6,\"fqdn\":\"b.example\"}]"
                        ",\"routingRules\":{\"id\":7,\"name\":\"rr\"}"
                        ",\"gitConfig\":{\"gitRepoId\":2,\"branch\":\"main\"}") +
          "," +
          // Not deployed: no share and N/A, whatever its states say.
          groupJSON(2, "idle", ",\"agentStates\":[" + stateJSON(1, true) + "]") + "," +
          // Its only deployed state has no time.
          groupJSON(4, "notime", ",\"deployed\":true,\"agentStates\":[" + stateJSON(1, true) + "]") + "]");
  auto res = run({"zemgroup", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The main file's directory is part of its cell for "/etc" but is dropped for "/", giving
  // (4)/etc/a.zem[3] and (9)m.zem[-1]. An empty tag set prints as [] on its own line, whereas a
  // group without sets has a blank cell.
  EXPECT_EQ(
      res.out,
      "ID,Name,Root,Deployed,Total Deployed,Tags,Track Latest,Git,Last Deployed,Rolling Upgrade,MainZEM,"
      "Includes,Domains,RoutingRule\n"
      "1,web,true,true,2/3 (67%),\"[prod(1),eu(2)]\n[]\",true,true,2024-03-02 11:30:00,true,(9)m.zem[-1],\"" +
          fileLines(1, 10) +
          "\",\"(5)a.example\n(6)b.example\",(7)rr\n"
          "2,idle,false,false,,,false,false,N/A,false,[empty],[empty],,\n"
          "3,eight,false,true,1/8 (12%),,false,false,2024-03-01 10:00:00,false,(4)/etc/a.zem[3],\"" +
          fileLines(1, 10) +
          "\n...(1 more entries)\",,\n"
          "4,notime,false,true,1/1 (100%),,false,false,N/A,false,[empty],[empty],,\n");
  ASSERT_EQ(fc.requests().size(), 1u) << "no agents without -v";
}

// With -v the table gains six columns and the includes are no longer cut: all eleven are expected.
// The agents are fetched as well, to turn the IDs in the states into names.
TEST_F(ZemgroupTest, VerboseColumnsAndAgentLookup) {
  fc.on("GET", "/api/v1/zemgroups", 200,
        "[" +
            groupJSON(1, "git",
                      ",\"includes\":" + filesJSON(11) +
                          ",\"gitConfig\":{\"gitRepoId\":4,\"branch\":\"main\",\"dir\":\"site/conf\","
                          "\"exclude\":\"a.*,b\"},\"agentStates\":[" +
                          stateJSON(1, true) + "," + stateJSON(2, false) + "," + stateJSON(9, true) + "," +
                          stateJSON(3, true) +
                          "],\"createdAt\":\"2024-03-01T10:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\"") +
            "," +
            // Repository 0: no git, even with settings.
            groupJSON(2, "repo0", ",\"gitConfig\":{\"gitRepoId\":0,\"branch\":\"main\",\"exclude\":\"x\"}") +
            "]");
  // The states name agents 1, 2, 9 and 3. Agent 2 is not deployed and agent 9 is not in this
  // reply, so Deployed To must hold just (1)a1 and (3)a3.
  fc.on("GET", "/api/v1/agents", 200, R"([{"id":1,"name":"a1"},{"id":2,"name":"a2"},{"id":3,"name":"a3"}])");
  auto res = run({"zg", "ls", "-v", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Three forms of "no value" are pinned here: the year 0001 time prints as N/A, a time missing
  // from the reply leaves the cell blank, and a group without a repository has N/A as its
  // repository ID. Deployed To is filled from the states although group 1 itself is not deployed,
  // while its Total Deployed stays blank.
  EXPECT_EQ(
      res.out,
      "ID,Name,Root,Deployed,Total Deployed,Tags,Track Latest,Git,Last Deployed,Rolling Upgrade,MainZEM,"
      "Includes,Domains,RoutingRule,Git Branch,Git Excl.,Git Repo ID,Deployed To,Created,Updated\n"
      "1,git,false,false,,,false,true,N/A,false,[empty],\"" +
          fileLines(1, 11) +
          "\",,,main(site/conf),\"a.*\nb\",4,\"(1)a1\n(3)a3\",2024-03-01 10:00:00,N/A\n"
          "2,repo0,false,false,,,false,false,N/A,false,[empty],[empty],,,,,N/A,,,\n");
  // The agent lookup happens once for the table, not once per group, and must not inherit the
  // group filter: name=* belongs to the groups request alone.
  auto agents = fc.requests("GET", "/api/v1/agents");
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].query, "");
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups")[0].query, "name=*");
}

// A filter that matches nothing is an error unless --accept-empty is given. The second half checks
// the two owner columns, which ListCells, with the fixture's default session, must not show.
TEST_F(ZemgroupTest, NoMatchAndOwnerColumns) {
  fc.on("GET", "/api/v1/zemgroups", 200, "[]");
  auto none = run({"zemgroup", "list", "-f", "name=zz"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching ZEMGroups found");
  auto accepted = run({"zemgroup", "list", "-f", "name=zz", "--accept-empty", "--csv"});
  EXPECT_EQ(accepted.status, 0) << accepted;

  FakeController own;
  // Writing a new session makes the runs that follow talk to this controller instead of fc. With
  // accountType 1 the command also asks for the ownerships.
  harness::writeSession(runner, own, {{"accountType", "1"}});
  own.on("GET", "/api/v1/zemgroups", 200, "[" + groupJSON(1, "a") + "," + groupJSON(2, "b") + "]");
  own.on("GET", "/api/v1/ownerships", 200,
         R"([{"resourceId":2,"org":{"id":0,"name":""},"account":{"id":9,"name":"bob"}}])");
  auto owned = run({"zemgroup", "list", "--csv"});
  EXPECT_EQ(owned.status, 0) << owned;
  // Group 1 has no ownership entry, so both cells stay blank. For group 2 the organization ID 0 is
  // shown as [System Admin], and the account as name(ID).
  EXPECT_EQ(
      owned.out,
      "ID,Name,Root,Deployed,Total Deployed,Tags,Track Latest,Git,Last Deployed,Rolling Upgrade,MainZEM,"
      "Includes,Domains,RoutingRule,Organization,Creator\n"
      "1,a,false,false,,,false,false,N/A,false,[empty],[empty],,,,\n"
      "2,b,false,false,,,false,false,N/A,false,[empty],[empty],,,[System Admin],bob(9)\n");
  EXPECT_EQ(own.requests("GET", "/api/v1/ownerships")[0].query, "resource_type=zemgroup");
}

// Each row pairs the flags put after "add g" with the summary of the body they must produce.
// Values are easier to compare in this form; the exact JSON text is left to AddBodyForm.
TEST_F(ZemgroupTest, AddBodies) {
  fc.on("POST", "/api/v1/zemgroups", 200, groupJSON(8, "new"));
  fc.on("GET", "/api/v1/zemgroups", 200, "[" + groupJSON(1, "old") + "," + groupJSON(8, "new") + "]");
  // Each -t makes one set of its own, in the order given, and the commas inside it part the tags
  // of that set. A domain ID may carry a plus sign, so "3,+4" is sent as 3 and 4. --git-tag has no
  // field of its own: its value travels in branch.
  checkSends(
      {"zemgroup", "add", "g", "--csv"}, "POST",
      {
          {{}, "g root=false track=false rr=null git=null domains=[] tags=[]", ""},
          {{"-t", "id=1,2", "-t", "name=prod,eu", "--root", "-d", "3,+4", "--rr", "5", "--track"},
           "g root=true track=true rr=5 git=null domains=[3,4] tags=[[1,2],[\"prod\",\"eu\"]]",
           ""},
          {{"-g", "2", "--git-tag", "v1", "--git-dir", "d", "--git-main", "m.zem", "--git-exclude", "a,b"},
           "g root=false track=false rr=null git=2,\"v1\",\"d\",\"m.zem\",\"a,b\" domains=[] tags=[]",
           ""},
          {{"-g", "2", "--git-branch", "dev"},
           "g root=false track=false rr=null git=2,\"dev\",\"\",\"\",\"\" domains=[] tags=[]",
           ""},
          // Without a repository the other git flags are dropped.
          {{"--git-branch", "main", "--git-main", "m.zem"},
           "g root=false track=false rr=null git=null domains=[] tags=[]",
           ""},
          // Text after a second "=" is ignored; an empty name is a tag.
          {{"-t", "name=a=b", "-t", "name="},
           "g root=false track=false rr=null git=null domains=[] tags=[[\"a\"],[\"\"]]",
           ""},
      },
      [](const Json& body) { return Json(summary(body)); });
}

// Pins the POST body byte for byte, with one flag for each nested object so that all of them are
// written out in full.
TEST_F(ZemgroupTest, AddBodyForm) {
  fc.on("POST", "/api/v1/zemgroups", 200, groupJSON(8, "new"));
  fc.on("GET", "/api/v1/zemgroups", 200, "[" + groupJSON(8, "new") + "]");
  auto res = run({"zemgroup", "add", "g", "-t", "id=1", "-d", "3", "--rr", "5", "-g", "2", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Drops the header line and compares the first row of the table printed after the add.
  EXPECT_EQ(firstLine(res.out.substr(res.out.find('\n') + 1)),
            "8,new,false,false,,,false,false,N/A,false,[empty],[empty],,");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  // The text is compared unparsed, so key order, zero values and the choice between null and an
  // empty list all count. Note that the rule given with --rr goes into routingRules.id as 5 while
  // routingRulesId stays 0, and that includes is null but domains is a list.
  EXPECT_EQ(
      posts[0].body,
      "{\"id\":0,\"name\":\"g\",\"root\":false,\"trackLatest\":false,\"deployed\":false,\"routingRulesId\":0,"
      "\"createdAt\":null,\"updatedAt\":null,\"routingRules\":{\"healthCheckMethod\":\"\","
      "\"healthCheckPath\":\"\","
      "\"healthCheckStatus\":0,\"healthCheckWindowSize\":0,\"healthCheckThreshold\":0,"
      "\"healthCheckStartHealthy\":false,\"healthCheckInterval\":\"0s\",\"healthCheckVerifyTLS\":false,"
      "\"healthCheckTimeout\":\"0s\",\"healthCheckHeaders\":{},\"id\":5,\"name\":\"\",\"dns\":false,\"http\":"
      "false,"
      "\"retryAfterHeader\":\"0s\",\"debugHeaders\":false,\"debugHeader\":\"\",\"historyTTL\":\"0s\","
      "\"historySkipUtil\":false,\"headers\":{},\"lookupOrder\":null,\"dnsRecordTTL\":\"0s\","
      "\"dnsNoOfReplies\":0,"
      "\"ipv4MinMask\":0,\"ipv6MinMask\":0,\"createdAt\":null,\"updatedAt\":null,\"excludeDomains\":null,"
      "\"externalRoutes\":null},\"gitConfig\":{\"zemGroupID\":0,\"gitRepoId\":2,\"dir\":\"\",\"branch\":\"\","
      "\"mainZEM\":\"\",\"exclude\":\"\",\"createdAt\":null,\"updatedAt\":null},\"mainZEM\":{\"fileId\":0,"
      "\"name\":\"\",\"description\":\"\",\"label\":\"\",\"version\":0,\"source\":\"\",\"sha\":\"\",\"dir\":"
      "\"\","
      "\"gitSHA\":\"\",\"createdAt\":null},\"includes\":null,\"agentStates\":null,\"routerStates\":null,"
      "\"domains\":[{\"id\":3,\"certificate\":{\"id\":0,\"name\":\"\",\"serial\":\"\",\"commonName\":\"\","
      "\"san\":null,\"cipherSuites\":null,\"minVersion\":\"\",\"maxVersion\":\"\",\"loadAllSans\":false,"
      "\"notBefore\":null,\"notAfter\":null,\"upstreamValidations\":null,\"locationType\":0,"
      "\"locationDetails\":{}}}],\"tagSets\":[[{\"id\":1,\"name\":\"\",\"static\":false,\"orgId\":0,"
      "\"createdAt\":null,\"updatedAt\":null}]]}");
}

// Flag values are parsed before anything is sent, so a bad one leaves the controller untouched,
// even when a valid -t came before it.
TEST_F(ZemgroupTest, RefusedFlagTextsSendNothing) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // This text answers a tag value whose key is neither name nor id, and one that has no "=" at
  // all, including the empty value.
  const std::string grammar = "Error: Only names or ids are supported for tags. name=prod,eu or id=1,2";
  // An empty piece between or after commas counts as a bad number instead of being skipped: "1,,2"
  // and "1," are both refused with the empty text quoted in the error.
  const Case cases[] = {
      {{"-t", "id=1,,2"}, "Error: parsing \"\": invalid syntax"},
      {{"-t", "id=1", "-t", "id=x"}, "Error: parsing \"x\": invalid syntax"},
      {{"-t", "tag=1"}, grammar},
      {{"-t", ""}, grammar},
      {{"-t", "id"}, grammar},
      {{"-t", "name"}, grammar},
      {{"-d", "1,x"}, "Error: parsing \"x\": invalid syntax"},
      {{"-d", "1,"}, "Error: parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"zemgroup", "add", "g"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1);
    // flags[1] is the value of the first flag, printed to tell the cases apart when one fails.
    EXPECT_EQ(firstLine(res.err), c.error) << c.flags[1];
  }
  // The records are not cleared between the cases, so this one check covers all the runs above.
  EXPECT_TRUE(fc.requests().empty());

  // A branch and a tag cannot be given together, as both would fill the same field. Only the
  // status is checked, not the wording.
  auto both = run({"zemgroup", "add", "g", "--git-branch", "a", "--git-tag", "b"});
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(fc.requests().empty());
}

// A group with something in each setting that an update can change, so a value lost on the way
// shows in the summary. The second tag set is empty on purpose: it must survive an update that
// does not touch the tags.
const std::string kWeb =
    groupJSON(1, "web",
              ",\"root\":true,\"trackLatest\":true,\"deployed\":true,\"domains\":[{\"id\":5,\"fqdn\":\"a\"},{"
              "\"id\":6}],"
              "\"tagSets\":[[{\"id\":1,\"name\":\"prod\"}],[]],\"routingRules\":{\"id\":7,\"name\":\"rr\"},"
              "\"gitConfig\":{\"gitRepoId\":2,\"branch\":\"main\",\"dir\":\"d\",\"mainZEM\":\"m.zem\","
              "\"exclude\":\"x\"}");
// The opposite of kWeb: not deployed and without domains, rule or git settings. It shows what an
// update fills in from nothing, and that no warning is given for it.
const std::string kIdle = groupJSON(2, "idle");
// Git settings without a repository still supply their values.
const std::string kRepo0 = groupJSON(3, "repo0", ",\"gitConfig\":{\"gitRepoId\":0,\"branch\":\"keep\"}");

// Adds three stored groups, each readable alone and through the list. The replies are fixed: a PUT
// does not change what a later GET returns, so tests judge an update by the body sent and not by
// the table.
class ZemgroupUpdateTest : public ZemgroupTest {
 protected:
  void SetUp() override {
    ZemgroupTest::SetUp();
    fc.on("GET", "/api/v1/zemgroups/1", 200, kWeb);
    fc.on("GET", "/api/v1/zemgroups/2", 200, kIdle);
    fc.on("GET", "/api/v1/zemgroups/3", 200, kRepo0);
    // The PUT reply is an empty object, so the row printed afterwards cannot come from it and has
    // to be read from the list.
    for (const char* id : {"1", "2", "3"}) fc.on("PUT", std::string("/api/v1/zemgroups/") + id, 200, "{}");
    fc.on("GET", "/api/v1/zemgroups", 200, "[" + kWeb + "," + kIdle + "," + kRepo0 + "]");
  }
};

// An update sends the complete group: a flag that was given replaces the value, and one that was
// not leaves the value read from the controller.
TEST_F(ZemgroupUpdateTest, GivenFlagOrCurrentValue) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::string kept = "git=2,\"main\",\"d\",\"m.zem\",\"x\"";
  // Being given is what counts, not being non-empty: -d "" clears the domains and --git-dir ""
  // clears the directory, while mainZEM and exclude are kept. --rr 0 removes the rule, and the
  // --clear flags win over a new value in the same call. Group 2 has no repository, so
  // --git-branch alone still sends null git settings.
  const Case cases[] = {
      // -y alone passes the check and sends the current values; the empty
      // tag set stays an empty set.
      {{"1"}, "web root=true track=true rr=7 " + kept + " domains=[5,6] tags=[[1],[]]"},
      {{"1", "-d", ""}, "web root=true track=true rr=7 " + kept + " domains=[] tags=[[1],[]]"},
      {{"1", "-n", "x", "--root=false", "--track=false", "-t", "name=a", "-d", "9"},
       "x root=false track=false rr=7 " + kept + " domains=[9] tags=[[\"a\"]]"},
      {{"1", "--rr", "0"}, "web root=true track=true rr=null " + kept + " domains=[5,6] tags=[[1],[]]"},
      {{"1", "--clear-rr", "--rr", "5"},
       "web root=true track=true rr=null " + kept + " domains=[5,6] tags=[[1],[]]"},
      {{"1", "--clear-git", "-g", "3"}, "web root=true track=true rr=7 git=null domains=[5,6] tags=[[1],[]]"},
      {{"1", "--git-tag", "v2", "--git-dir", "", "-g", "4"},
       "web root=true track=true rr=7 git=4,\"v2\",\"\",\"m.zem\",\"x\" domains=[5,6] tags=[[1],[]]"},
      {{"2", "--git-branch", "b"}, "idle root=false track=false rr=null git=null domains=[] tags=[]"},
      {{"2", "-g", "4", "--git-branch", "b"},
       "idle root=false track=false rr=null git=4,\"b\",\"\",\"\",\"\" domains=[] tags=[]"},
      {{"3", "-g", "4"},
       "repo0 root=false track=false rr=null git=4,\"keep\",\"\",\"\",\"\" domains=[] tags=[]"},
  };
  // The ID comes first in args, which lets the same element serve as the argument, the end of the
  // PUT path and the one row expected in the table.
  for (const auto& c : cases) {
    // Without this the PUTs of earlier cases would add up and the count of one below would fail
    // from the second case on.
    fc.clearRecords();
    std::vector<std::string> args{"zemgroup", "update", "-y", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].path, "/api/v1/zemgroups/" + c.args[0]);
    EXPECT_EQ(summary(Json::parse(puts[0].body)), c.want) << c.args.size();
    // The list reply holds all three groups, so this shows that the command narrows the table to
    // the one it updated.
    EXPECT_EQ(listedIDs(res.out), c.args[0]);
  }
}

// Without -y the command asks first, with warnings above the question for changes that may disturb
// traffic.
TEST_F(ZemgroupUpdateTest, WarningsBeforeTheQuestion) {
  const std::string domains = "Changing domains/deployments can result in undeployed ZEMGroup.\n";
  const std::string routing = "Changing routing rule can result in traffic not being routed correctly.\n";
  struct Case {
    std::vector<std::string> args;
    std::string question;
  };
  // With "1,2" the domain warning appears once, not per group. Group 2 alone gets the bare
  // question. New tags bring the domains/deployments warning too, and it precedes the one for
  // routing; --clear-rr brings neither.
  const Case cases[] = {
      {{"1,2", "-d", "3"}, domains + "Changing 2 ZEMGroup(s) are you sure? (y/N): "},
      {{"2", "-d", "3"}, "Changing 1 ZEMGroup(s) are you sure? (y/N): "},
      {{"1", "--rr", "3", "-t", "id=1"}, domains + routing + "Changing 1 ZEMGroup(s) are you sure? (y/N): "},
      {{"1", "--clear-rr"}, "Changing 1 ZEMGroup(s) are you sure? (y/N): "},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"zemgroup", "update"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Declining is a normal end with status 0. The output is compared whole, so nothing may follow
    // the question.
    auto declined = run(args, "n\n");
    EXPECT_EQ(declined.status, 0) << declined;
    EXPECT_EQ(declined.out, c.question);
    EXPECT_TRUE(sent("PUT").empty());
  }
  fc.clearRecords();
  auto yes = run({"zemgroup", "update", "1", "-d", "3", "--csv"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes;
  // Only the start is compared, because the question and the table of groups come after it.
  EXPECT_EQ(yes.out.substr(0, domains.size()), domains);
  EXPECT_EQ(sent("PUT").size(), 1u);
}

// Follows the filter through the requests of one update: it selects the groups, stays on the query
// of each PUT, and must be gone from the final list.
TEST_F(ZemgroupUpdateTest, FilterCarriedThenCleared) {
  FakeController f;
  // Moves the session to a controller of its own, whose records hold this run alone. It has no
  // replies for reading single groups: with a filter the groups come from the list.
  harness::writeSession(runner, f);
  f.on("GET", "/api/v1/zemgroups", 200, "[" + kWeb + "," + kIdle + "]");
  f.on("PUT", "/api/v1/zemgroups/1", 200, "{}");
  f.on("PUT", "/api/v1/zemgroups/2", 200, "{}");
  auto res = run({"zemgroup", "update", "-f", "name=*", "--track", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  auto reqs = f.requests();
  // The exact count matters: one list, two PUTs in the order of the list, one more list.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].target(), "/api/v1/zemgroups?name=*");
  EXPECT_EQ(reqs[1].target(), "/api/v1/zemgroups/1?name=*");
  EXPECT_EQ(reqs[2].target(), "/api/v1/zemgroups/2?name=*");
  EXPECT_EQ(reqs[3].target(), "/api/v1/zemgroups");
}

// Three refusals: no flag at all, an empty tag value, and a branch together with a tag. Unlike -d
// "", which clears the domains, -t "" is an error and does not clear the tags.
TEST_F(ZemgroupUpdateTest, RefusedBeforeAnyChange) {
  auto noFlags = run({"zemgroup", "update", "1"});
  EXPECT_EQ(noFlags.status, 1);
  EXPECT_EQ(firstLine(noFlags.err), "Error: no flags provided");
  auto emptyTags = run({"zemgroup", "update", "1", "-t", "", "-y"});
  EXPECT_EQ(emptyTags.status, 1);
  EXPECT_EQ(firstLine(emptyTags.err),
            "Error: Only names or ids are supported for tags. name=prod,eu or id=1,2");
  // Looks at the PUTs alone, so reading a group before the refusal would not fail the test.
  EXPECT_TRUE(sent("PUT").empty());
  auto both = run({"zemgroup", "update", "1", "--git-branch", "a", "--git-tag", "b", "-y"});
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(sent("PUT").empty());
}

// Deletes run one request per ID in the order given, followed by a single list without a filter.
TEST_F(ZemgroupUpdateTest, DeleteListsWhatRemains) {
  fc.on("DELETE", "/api/v1/zemgroups/1", 200, "{}");
  fc.on("DELETE", "/api/v1/zemgroups/2", 200, "{}");
  auto res = run({"zemgroup", "rm", "1,2"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  // The question has no newline of its own and the typed answer is not part of the output, so the
  // result follows on the same line.
  const std::string head = "Delete 2 ZEMGroup(s)? (y/N): Removed 2 item(s)\n";
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  // The fixed list reply still holds groups 1 and 2, so the test looks for the row of group 3 and
  // claims nothing about the others. Without --csv the cells are padded and framed by bars.
  EXPECT_NE(res.out.find("| 3  | repo0 |"), std::string::npos) << res.out;
  auto reqs = fc.requests();
  // Two requests come before the deletes. Their content is not checked, but they fix the indexes
  // used below.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[2].method + " " + reqs[2].target(), "DELETE /api/v1/zemgroups/1");
  EXPECT_EQ(reqs[3].method + " " + reqs[3].target(), "DELETE /api/v1/zemgroups/2");
  EXPECT_EQ(reqs[4].method + " " + reqs[4].target(), "GET /api/v1/zemgroups");

  fc.clearRecords();
  auto declined = run({"zemgroup", "delete", "1"}, "n\n");
  EXPECT_EQ(declined.out, "Delete 1 ZEMGroup(s)? (y/N): ");
  EXPECT_TRUE(sent("DELETE").empty());
}

// With -s the answer is the exit status alone: 1 when a deployed group has an agent state that is
// not deployed, otherwise 0.
TEST_F(ZemgroupTest, StateSilentExitStatus) {
  fc.on("GET", "/api/v1/zemgroups/1", 200,
        groupJSON(
            1, "all",
            ",\"deployed\":true,\"agentStates\":[" + stateJSON(1, true) + "," + stateJSON(2, true) + "]"));
  fc.on("GET", "/api/v1/zemgroups/2", 200,
        groupJSON(
            2, "gap",
            ",\"deployed\":true,\"agentStates\":[" + stateJSON(1, true) + "," + stateJSON(2, false) + "]"));
  fc.on("GET", "/api/v1/zemgroups/3", 200,
        groupJSON(3, "off", ",\"agentStates\":[" + stateJSON(1, false) + "]"));
  struct Case {
    std::string ids;
    std::string flag;
    int status;
  };
  // Group 3 has an undeployed state but is itself not deployed, so it does not count as a gap. One
  // gap among several groups is enough, as "1,2" shows. The last case pins that -s=false is silent
  // too: the flag's presence decides, not its value.
  const Case cases[] = {
      {"1", "-s", 0}, {"1,2", "-s", 1}, {"3", "-s", 0}, {"3,1", "--silent", 0}, {"2", "-s=false", 1},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    auto res = run({"zemgroup", "state", c.ids, c.flag});
    EXPECT_EQ(res.status, c.status) << c.ids;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "");
    // Names are of no use without output, so the agents must not be fetched.
    EXPECT_TRUE(fc.requests("GET", "/api/v1/agents").empty());
  }
  // Silence covers the state report only; a call with neither IDs nor a filter still prints its
  // error.
  auto missing = run({"zemgroup", "state", "-s"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(firstLine(missing.err), "Error: need at least a filter or ZEMGroup ID");
}

// One row for each agent state, ordered by group ID although the reply starts with group 2. Group
// 3 has no states and so gives no row.
TEST_F(ZemgroupTest, StateRows) {
  fc.on(
      "GET", "/api/v1/zemgroups", 200,
      "[" +
          groupJSON(2, "b",
                    ",\"agentStates\":[" +
                        stateJSON(9, false,
                                  ",\"error\":\"bad\\tfile\\t\",\"retries\":3,"
                                  "\"lastFailed\":\"2024-03-01T10:00:00Z\",\"rollingUpgrade\":7") +
                        "]") +
          "," +
          groupJSON(1, "a",
                    ",\"deployed\":true,\"agentStates\":[" +
                        stateJSON(1, true, ",\"deployedAt\":\"2024-03-02T00:00:00Z\",\"rollingUpgrade\":2") +
                        "]") +
          "," + groupJSON(3, "empty") + "]");
  // Agent 9 is left out here, so its cell must fall back to the bare ID, while agent 1 shows as
  // (1)a1.
  fc.on("GET", "/api/v1/agents", 200, R"([{"id":1,"name":"a1"}])");
  const std::string header =
      "ZEMGroup,Agent,Deployed,Rolling Upgrade,Error,Last Failed,Last Retry,Retries,DeployedAt\n";
  auto res = run({"zemgroup", "state", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The tabs in the error text are removed, not replaced by spaces: "bad", tab, "file", tab
  // becomes badfile. A rollingUpgrade of 2 reads as ongoing, and 7 as unknown.
  EXPECT_EQ(res.out, header +
                         "(1)a,(1)a1,true,ongoing,,,,0,2024-03-02 00:00:00\n"
                         "(2)b,9,false,unknown,badfile,2024-03-01 10:00:00,,3,\n");
  EXPECT_EQ(fc.requests("GET", "/api/v1/agents")[0].query, "");

  // -e keeps only the rows that carry an error, which drops agent 1.
  auto errors = run({"zemgroup", "state", "-f", "name=*", "-e", "--csv"});
  EXPECT_EQ(errors.out, header + "(2)b,9,false,unknown,badfile,2024-03-01 10:00:00,,3,\n") << errors;

  FakeController f;
  harness::writeSession(runner, f);
  f.on("GET", "/api/v1/zemgroups", 200,
       "[" + groupJSON(1, "a", ",\"agentStates\":[" + stateJSON(1, true) + "]") + "]");
  f.on("GET", "/api/v1/zemgroups/1", 200, groupJSON(1, "a"));
  f.on("GET", "/api/v1/agents", 200, "[]");
  // The group matches the filter, but its state has no error. With -e that counts as no match, so
  // it fails unless --accept-empty is given, which then prints the header alone.
  auto none = run({"zemgroup", "state", "-f", "name=a", "-e"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching ZEMGroups found");
  auto accepted = run({"zemgroup", "state", "-f", "name=a", "-e", "--accept-empty", "--csv"});
  EXPECT_EQ(accepted.out, header) << accepted;
  auto noStates = run({"zemgroup", "state", "1", "--csv"});
  EXPECT_EQ(noStates.out, header) << noStates;
}

// Each value of a series becomes a row that repeats the series' IDs, name and flag, so the two
// series with two and one values give three rows.
TEST_F(ZemgroupTest, Stats) {
  // The flag "c" is shown as Counter, and "gauge" as Unknown. The second series belongs to group 4
  // although the filter asks for group 1: it must still be printed, since filtering is left to the
  // controller.
  const std::string series =
      R"([{"zemGroupId":1,"domainId":2,"agentId":3,"name":"hits","descr":"cache hits","flag":"c",)"
      R"("values":[{"value":1.5,"timestamp":"2024-03-01T10:00:00Z"},{"value":2,"timestamp":"2024-03-01T10:01:00Z"}]},)"
      R"({"zemGroupId":4,"domainId":0,"agentId":5,"name":"load","descr":"","flag":"gauge","values":[{"value":0.25,"timestamp":"2024-03-01T10:00:00Z"}]}])";
  fc.on("GET", "/api/v1/zemgroups/stats/1h", 200, series);
  fc.on("GET", "/api/v1/zemgroups/stats", 200, "[]");
  auto res = run({"zemgroup", "stats", "-a", "1h", "-v", "-f", "zemGroupId=1", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ZEMGroup ID,Domain ID,Agent ID,Name,Value,Flag,Timestamp,Description\n"
            "1,2,3,hits,1.500000,Counter,2024-03-01 10:00:00,cache hits\n"
            "1,2,3,hits,2.000000,Counter,2024-03-01 10:01:00,cache hits\n"
            "4,0,5,load,0.250000,Unknown,2024-03-01 10:00:00,\n");
  // The span given with -a becomes a path segment, and the filter becomes the query.
  EXPECT_EQ(fc.requests()[0].target(), "/api/v1/zemgroups/stats/1h?zemGroupId=1");

  // --raw passes the reply through unchanged, with a newline added, and -v makes no difference to
  // it.
  auto raw = run({"zg", "s", "-a", "1h", "--raw", "-v"});
  EXPECT_EQ(raw.out, series + "\n") << raw;
  // Without -a the path has no span, and without -v the Description column is missing. An empty
  // reply is no error here.
  auto empty = run({"zg", "stat", "--csv"});
  EXPECT_EQ(empty.out, "ZEMGroup ID,Domain ID,Agent ID,Name,Value,Flag,Timestamp\n") << empty;
}

// Joins two replies: the agents available to the group, and the complete agent list. Agents 3 and
// 1 are available and print in ID order; agent 2 appears only in the complete list and must not
// show.
TEST_F(ZemgroupTest, AvailableAgents) {
  fc.on("GET", "/api/v1/zemgroups/5/available-agents", 200, R"([{"id":3,"name":"a3"},{"id":1,"name":"a1"}])");
  fc.on("GET", "/api/v1/zemgroups/none/available-agents", 200, "[]");
  fc.on("GET", "/api/v1/agents", 200, R"([{"id":1,"name":"a1"},{"id":2,"name":"a2"},{"id":3,"name":"a3"}])");
  auto res = run({"zemgroup", "available", "5", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
            "1,a1,unknown,Unknown,,0,,,\n"
            "3,a3,unknown,Unknown,,0,,,\n");
  ASSERT_EQ(fc.requests().size(), 2u);
  EXPECT_EQ(fc.requests()[1].target(), "/api/v1/agents");

  // The argument need not be a number, unlike that of the domains command, and an empty reply
  // gives just the header with status 0.
  auto none = run({"zemgroup", "avail", "none", "--csv"});
  EXPECT_EQ(none.status, 0) << none;
  EXPECT_EQ(none.out,
            "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n");

  // The argument stays one path segment.
  fc.clearRecords();
  // The result is ignored because only the request path matters: the slash and the question mark
  // must be escaped, or the text would change the path or start a query.
  run({"zemgroup", "available", "../agents?x"});
  ASSERT_FALSE(fc.requests().empty());
  EXPECT_EQ(fc.requests()[0].target(), "/api/v1/zemgroups/..%2Fagents%3Fx/available-agents");
}

// The ID is sent as typed but also read as a number: "007" stays 007 in the path, and the table
// afterwards shows group 7 and leaves out group 8.
TEST_F(ZemgroupTest, Domains) {
  fc.on("POST", "/api/v1/zemgroups/007/domains", 200, "{}");
  fc.on("GET", "/api/v1/zemgroups", 200, "[" + groupJSON(7, "seven") + "," + groupJSON(8, "eight") + "]");
  auto res = run({"zemgroup", "domains", "007", "--add", "3", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out.substr(res.out.find('\n') + 1),
            "7,seven,false,false,,,false,false,N/A,false,[empty],[empty],,\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target(), "/api/v1/zemgroups/007/domains");
  EXPECT_EQ(Json::parse(posts[0].body)["id"], 3);

  // Clears the requests of the successful add, so that the empty check at the end speaks for the
  // two refusals alone.
  fc.clearRecords();
  auto noAdd = run({"zemgroup", "domain", "5"});
  EXPECT_EQ(noAdd.status, 1);
  EXPECT_EQ(firstLine(noAdd.err),
            "Error: needs argument: --add(Add domain to an existing ZEMGroups domain list)");
  auto notInt = run({"zemgroup", "domains", "x", "--add", "3"});
  EXPECT_EQ(notInt.status, 1);
  EXPECT_EQ(firstLine(notInt.err), "Error: Could not parse arg as int, parsing \"x\": invalid syntax");
  EXPECT_TRUE(fc.requests().empty());
}

// Compares just the start of each help text, up to the aliases, so the flag lists that follow can
// change freely.
TEST_F(ZemgroupTest, HelpTexts) {
  struct Case {
    std::string sub;
    std::string head;  // long help, then the usage line and the aliases
  };
  const Case cases[] = {
      {"list",
       "List ZEMGroups in the system.\n\nUsage:\n  ctl zemgroup list [flags]\n\nAliases:\n  list, ls, l\n"},
      {"delete",
       "Remove one or more zemGroups that are not in use.\n\nUsage:\n  ctl zemgroup delete [zemGroup-id,... "
       "| -f] "
       "[flags]\n\nAliases:\n  delete, d, del, rm\n"},
      {"stats",
       "Show statistics for one or more ZEMGroups. The statistics shown are the\nfiltered statistics that "
       "each agent "
       "has been configured to filter out.\n\nUsage:\n  ctl zemgroup stats [-f] [flags]\n\nAliases:\n  "
       "stats, s, "
       "stat\n"},
      {"state",
       "Show deployment state of the specified ZEMGroup(s) on agents.\n\nUsage:\n  ctl zemgroup state "
       "[zemGroup-id,... "
       "| -f] [flags]\n\nAliases:\n  state, deploymentstate\n"},
      {"available",
       "Available agents will list the agents where a ZEMGroup can be deployed.\n\nUsage:\n  ctl zemgroup "
       "available "
       "[zemGroup-id] [flags]\n\nAliases:\n  available, avail\n"},
      {"domains",
       "Perform add operation to an existing ZEMGroup domain list.\n\nUsage:\n  ctl zemgroup domains "
       "[zemGroup-id | "
       "-a] [flags]\n\nAliases:\n  domains, domain, domains\n"},
  };
  for (const auto& c : cases) {
    // Calls the runner directly to set the program name, which must appear in the usage line as
    // "ctl zemgroup".
    auto res = runner.run({"help", "zemgroup", c.sub}, {.programName = "ctl"});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out.substr(0, c.head.size()), c.head) << c.sub;
  }
  // Reached through the alias zg, yet the first example must name the full command.
  auto top = runner.run({"zg", "--help"}, {.programName = "ctl"});
  const std::string head =
      "Handle ZEMGroup such as listing, add, delete or update.\n\nExamples:\n\t# List all ZEMGroups\n"
      "\tctl zemgroup list\n";
  EXPECT_EQ(top.out.substr(0, head.size()), head) << top;
  // This example is expected to start with zg itself, without the program name in front.
  EXPECT_NE(top.out.find("\n\tzg add gitgroup "), std::string::npos);
}

}  // namespace
