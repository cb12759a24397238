// The agent family end to end: the list's cells, the resolver's rules and
// every operation's requests, questions and messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using harness::Json;
using harness::listBody;

// An agent as the controller gives it; `fields` adds or replaces members.
Json agent(int id, const std::string& name, const Json& fields = Json::object()) {
  const std::string n = std::to_string(id);
  Json a = harness::record(id, {{"name", name},
                                {"state", 1},
                                {"accessLevel", 1},
                                {"morvaneVersion", "7.1.0 (build 3)"},
                                {"config",
                                 {{"morvaneHost", "10.0.0." + n},
                                  {"morvanePort", 8080},
                                  {"baseURL", "https://edge" + n + ".example.com"}}}});
  // Only members at the top level are replaced, each as a whole. A "config" given in `fields`
  // would drop the host, port and URL set above.
  a.update(fields);
  return a;
}

// Plain agents shared by the tests and never changed. A test that needs other members builds its
// own with agent().
const Json kAgent1 = agent(1, "a1");
const Json kAgent2 = agent(2, "a2");
const Json kAgent3 = agent(3, "a3");

class AgentTest : public harness::FamilyTest {
 protected:
  // `extra` is still empty at this point, because a test body can set it only after SetUp. Tests
  // that need further settings therefore write the session a second time.
  void SetUp() override { harness::writeSession(runner, fc, extra); }
  harness::Config extra;
};

TEST_F(AgentTest, ListCells) {
  // Agent 2 is sent first to show that the rows are sorted by ID. It carries every optional
  // member, while agent 1 has an empty version and a certificate with ID 0.
  fc.on("GET", "/api/v1/agents", 200,
        listBody({agent(2, "b",
                        {{"stopRouting", true},
                         {"state", 3},
                         {"accessLevel", 3},
                         {"privateTokenId", 9},
                         {"tags", {{{"id", 5}, {"name", "eu"}}, {{"id", 6}, {"name", "us"}}}},
                         {"staticTags", {{{"id", 7}, {"name", "x"}}}},
                         {"certificate", {{"id", 4}, {"name", "c4"}}}}),
                  agent(1, "a", {{"morvaneVersion", ""}, {"certificate", {{"id", 0}, {"name", "none"}}}})}));
  auto res = run({"agent", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Access levels 1 and 3 read system and private, and a stopped routing is added to the state.
  // Tags stand one to a line within a quoted cell and static tags are not shown. A certificate
  // with ID 0 leaves its cell empty.
  EXPECT_EQ(res.out,
            "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
            "1,a,system,Running,10.0.0.1,8080,,,\n"
            "2,b,private,Down (Stopped routing),10.0.0.2,8080,7.1.0,\"(5)eu\n(6)us\",c4(4)\n");
  ASSERT_EQ(fc.requests().size(), 1u);
  // Without -f the list is requested with no query at all.
  EXPECT_EQ(fc.requests()[0].query, "");
}

TEST_F(AgentTest, ListBoxedTable) {
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1}));
  // Each column is as wide as its widest cell or its heading. Headings are centred and values
  // start at the left, as the State column shows.
  auto res = run({"agent", "ls"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "+----+------+--------------+---------+--------------+--------------+-----------------+------+---------"
      "--------+\n"
      "| ID | Name | Access Level |  State  | Morvane Host | Morvane Port | Morvane Version | Tags | TLS "
      "Certificate |\n"
      "+----+------+--------------+---------+--------------+--------------+-----------------+------+---------"
      "--------+\n"
      "| 1  | a1   | system       | Running | 10.0.0.1     | 8080         | 7.1.0           |      |         "
      "        |\n"
      "+----+------+--------------+---------+--------------+--------------+-----------------+------+---------"
      "--------+\n");
}

TEST_F(AgentTest, JsonWinsOverCsv) {
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1}));
  // Both formats are asked for and -j decides. Every value is a string, even the ID and the port,
  // and empty cells stay as empty strings.
  auto res = run({"agent", "list", "--csv", "-j"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "[\n  {\n    \"accessLevel\": \"system\",\n    \"id\": \"1\",\n    \"morvaneHost\": \"10.0.0.1\",\n"
      "    \"morvanePort\": \"8080\",\n    \"morvaneVersion\": \"7.1.0\",\n    \"name\": \"a1\",\n"
      "    \"state\": \"Running\",\n    \"tags\": \"\",\n    \"tlscertificate\": \"\"\n  }\n]\n");
}

TEST_F(AgentTest, OwnerMarkForSystemAdministrators) {
  extra = {{"accountType", "1"}};
  // SetUp has already written a session without the account type, so it is written again before
  // the run reads it.
  harness::writeSession(runner, fc, extra);
  // The token ID links an agent to an ownership through resourceId. The four agents stand for an
  // owned token, one owned by organization 0, no token, and a token without an ownership.
  fc.on("GET", "/api/v1/agents", 200,
        listBody({agent(1, "a", {{"accessLevel", 3}, {"privateTokenId", 9}}),
                  agent(2, "b", {{"accessLevel", 3}, {"privateTokenId", 8}}),
                  agent(3, "c", {{"accessLevel", 3}, {"privateTokenId", 0}}),
                  agent(4, "d", {{"accessLevel", 3}, {"privateTokenId", 77}})}));
  fc.on("GET", "/api/v1/ownerships", 200,
        R"([{"resourceId":9,"org":{"id":3,"name":"acme"}},{"resourceId":8,"org":{"id":0,"name":""}}])");
  auto res = run({"agent", "list", "--csv", "-f", "name=*"});
  EXPECT_EQ(res.status, 0) << res;
  // The leading line break ties the match to the start of a row. Organization 0 reads "system",
  // and the last two agents keep the bare "private".
  EXPECT_NE(res.out.find("\n1,a,private(acme),"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("\n2,b,private(system),"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("\n3,c,private,"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("\n4,d,private,"), std::string::npos) << res.out;
  auto own = fc.requests("GET", "/api/v1/ownerships");
  // One request serves all four agents; the ownerships are not fetched agent by agent.
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].query, "resource_type=privatetoken");  // without the filter
}

// The ownerships feed the access level cells only: fetched before the ZEM
// groups of -v.
TEST_F(AgentTest, OwnershipsBeforeTheZEMGroups) {
  harness::writeSession(runner, fc, {{"accountType", "1"}});
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1}));
  fc.on("GET", "/api/v1/ownerships", 200, "[]");
  fc.on("GET", "/api/v1/zemgroups", 200, "[]");
  auto res = run({"agent", "list", "-v", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The whole sequence is compared, so an additional request or another order fails the test.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/agents",
                                                 "GET /api/v1/ownerships?resource_type=privatetoken",
                                                 "GET /api/v1/zemgroups"}));
}

TEST_F(AgentTest, VerboseColumnsAndDeployedGroupsCappedAtTen) {
  std::vector<Json> groups;
  // Eleven groups name agent 1, one more than the cell shows, so the remainder has to read "1 more
  // entries".
  for (int g = 1; g <= 11; ++g)
    groups.push_back(
        harness::record(g, {{"name", "g" + std::to_string(g)}, {"agentStates", {{{"agentId", 1}}}}}));
  fc.on("GET", "/api/v1/agents", 200,
        listBody({agent(1, "a",
                        {{"uptimeSeconds", 86400},
                         {"morvaneState", "Up"},
                         {"agentVersion", "1.2"},
                         {"lastHB", "0001-01-01T00:00:00Z"},
                         {"createdAt", "2024-03-01T10:00:00Z"}}),
                  agent(2, "b")}));
  fc.on("GET", "/api/v1/zemgroups", 200, listBody(groups));
  auto res = run({"agent", "list", "-v", "--csv", "-f", "name=*"});
  EXPECT_EQ(res.status, 0) << res;
  std::string ten;
  // Builds the expected cell from "[(1)g1]" to "[(10)g10]", each followed by a line break; the
  // count of the rest comes after them.
  for (int g = 1; g <= 10; ++g) ten += "[(" + std::to_string(g) + ")g" + std::to_string(g) + "]\n";
  // The zero time of lastHB is shown as N/A, and 86400 seconds of uptime become 24h0m0s.
  EXPECT_NE(res.out.find(",\"" + ten + "...(1 more entries)\",Up,1.2,N/A,24h0m0s,2024-03-01 10:00:00,\n"),
            std::string::npos)
      << res.out;
  // Agent 2 lacks the additional members: its cells stay empty, also the heartbeat that is N/A for
  // a zero time, while an absent uptime reads 0s.
  EXPECT_NE(res.out.find("\n2,b,system,Running,10.0.0.2,8080,7.1.0,,,,,,,0s,,\n"), std::string::npos)
      << res.out;
  auto zg = fc.requests("GET", "/api/v1/zemgroups");
  ASSERT_EQ(zg.size(), 1u);
  // The filter on the agents' names must not be passed on to the groups, or groups with other
  // names would be lost from the cells.
  EXPECT_EQ(zg[0].query, "");
}

TEST_F(AgentTest, TagsBodies) {
  fc.on("GET", "/api/v1/agents/4", 200, agent(4, "a4").dump());
  fc.on("PUT", "/api/v1/agents/4", 200, "{}");
  fc.on("GET", "/api/v1/agents", 200, listBody({agent(4, "a4")}));
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  // The expected bodies are beginnings only, so in the first case nothing after the ID of the
  // first tag is compared. In the second, --clear outweighs the tag and sends an empty list.
  const Case cases[] = {
      {{"-t", "2,,3"}, "{\"Tags\":[{\"id\":2"},
      {{"--clear", "-t", "5"}, "{\"Tags\":[]}"},
  };
  for (const auto& c : cases) {
    // Each round starts with empty records, so that the PUT found below belongs to its own case.
    fc.clearRecords();
    std::vector<std::string> args{"agent", "tags", "4", "-y", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body.rfind(c.body, 0), 0u) << puts[0].body;
  }
  auto tag3 = sent("PUT");

  // A lone comma names no tag. It has to fail instead of sending an empty list, which would remove
  // all tags.
  auto none = run({"agent", "tags", "4", "-t", ",", "-y"});
  EXPECT_EQ(none.err.substr(0, none.err.find('\n')),
            "Error: no tags specified, please use clear flag to remove all tags");

  // The question comes before the check of the selection: the run is confirmed and then still
  // fails, as neither an ID nor a filter was given.
  auto askFirst = run({"agent", "tags", "-t", "1"}, "y\n");
  EXPECT_EQ(askFirst.status, 1);
  EXPECT_EQ(askFirst.out,
            "Changing tags for an agent could result in ZEMGroups being undeployed, are you sure? (y/N): ");
  EXPECT_EQ(askFirst.err.substr(0, askFirst.err.find('\n')), "Error: need at least a filter or Agent ID");
}

TEST_F(AgentTest, ChangesListWithoutTheFilter) {
  // Each change moves agent 4 out of the filter; the closing list, fetched
  // without it, still shows the agent as it is now, and only it.
  fc.on("GET", "/api/v1/agents?name=old", 200, listBody({agent(4, "old")}));
  // The changing requests carry the filter in their query as well, so their replies are set for
  // the routes with "?name=old".
  fc.on("PUT", "/api/v1/agents/4?name=old", 200, "{}");
  fc.on("PUT", "/api/v1/agents/4/certificate?name=old", 200, "{}");
  fc.on("POST", "/api/v1/agents/4/transfer?name=old", 200, "{}");
  // The bare "?" stands for a request without a query, the closing list. Agent 4 has its new name
  // there, and agent 1 is in the reply to show that it is left out of the output.
  fc.on("GET", "/api/v1/agents?", 200, listBody({agent(4, "new"), kAgent1}));
  const std::vector<std::vector<std::string>> changes = {
      {"tags", "-t", "1"}, {"certificate", "--clear"}, {"transfer", "-o", "3"}};
  for (const auto& change : changes) {
    fc.clearRecords();
    std::vector<std::string> args{"agent"};
    args.insert(args.end(), change.begin(), change.end());
    args.insert(args.end(), {"-f", "name=old", "-y", "--csv"});
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << change[0] << ": " << res;
    // The header is skipped and all the rest compared, so a second row would fail the test.
    EXPECT_EQ(res.out.substr(res.out.find('\n') + 1), "4,new,system,Running,10.0.0.4,8080,7.1.0,,\n")
        << change[0];
    EXPECT_TRUE(fc.missing().empty()) << change[0];
  }
}

TEST_F(AgentTest, VersionWordEndsAtAnyUnicodeSpace) {
  // Each pair holds a version and the word expected from it. Leading white space is skipped and
  // the word ends at the next one, so a version of nothing but white space gives an empty cell.
  const std::pair<std::string, std::string> cases[] = {
      {"7.1.0\u3000(build 3)", "7.1.0"},       // ideographic space
      {"7.1.0\u00a0beta", "7.1.0"},            // no-break space
      {"\u2003\u2028 7.2.0\u0085x", "7.2.0"},  // em space and line separator first, next line after
      {"7.3.0\u200bx", "7.3.0\u200bx"},        // a zero-width space is no white space
      {"\u3000", ""},
  };
  // These strings grow by one agent in each round: the controller's list, the ID argument, and the
  // rows expected from the two commands.
  std::string all = "[", ids, listed, featured;
  int id = 0;
  for (const auto& [version, word] : cases) {
    // The ID is raised here, at the start of the round, and the lines below rely on it. That is
    // also why "id > 1" puts a comma before each entry but the first.
    const std::string a = agent(++id, "a", {{"morvaneVersion", version}}).dump();
    fc.on("GET", "/api/v1/agents/" + std::to_string(id), 200, a);
    fc.on("GET", "/api/v1/agents/" + std::to_string(id) + "/features", 200, R"({"qmods":[]})");
    all += (id > 1 ? "," : "") + a;
    ids += (id > 1 ? "," : "") + std::to_string(id);
    listed +=
        std::to_string(id) + ",a,system,Running,10.0.0." + std::to_string(id) + ",8080," + word + ",,\n";
    featured += std::to_string(id) + ",a," + word + ",,,\n";
  }
  fc.on("GET", "/api/v1/agents", 200, all + "]");
  auto list = run({"agent", "list", "--csv"});
  EXPECT_EQ(list.status, 0) << list;
  EXPECT_EQ(list.out.substr(list.out.find('\n') + 1), listed);
  // `ids` is "1,2,3,4,5" by now, one argument that selects all the agents.
  auto features = run({"agent", "features", ids, "--csv"});
  EXPECT_EQ(features.status, 0) << features;
  EXPECT_EQ(features.out.substr(features.out.find('\n') + 1), featured);
}

TEST_F(AgentTest, Transfer) {
  fc.on("GET", "/api/v1/agents/1", 200, kAgent1.dump());
  fc.on("POST", "/api/v1/agents/1/transfer", 200, "{}");
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1}));

  auto noOrg = run({"agent", "transfer", "1"});
  // The lack of -o is noticed only after the agent has been looked up, so the next check finds
  // exactly one request for it.
  EXPECT_EQ(noOrg.err.substr(0, noOrg.err.find('\n')), "Error: Organization ID must be specified.");
  EXPECT_EQ(fc.requests("GET", "/api/v1/agents/1").size(), 1u);

  // Organization 0 is a valid target: a given "-o 0" is not the same as a missing -o. Without -p
  // the token ID is sent as 0.
  for (const auto& [args, body] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-o", "0"}, "{\"orgID\":0,\"privateTokenID\":0}"},
           {{"-o", "3", "-p", "2"}, "{\"orgID\":3,\"privateTokenID\":2}"}}) {
    fc.clearRecords();
    std::vector<std::string> a{"agent", "transfer", "1", "-y", "--csv"};
    a.insert(a.end(), args.begin(), args.end());
    auto res = run(a);
    EXPECT_EQ(res.status, 0) << res;
    auto posts = sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, body);
  }
}

TEST_F(AgentTest, StopAndResumeRouting) {
  fc.on("GET", "/api/v1/agents/1", 200, kAgent1.dump());
  fc.on("GET", "/api/v1/agents/2", 200, kAgent2.dump());
  fc.on("PUT", "/api/v1/agents/routing/stop", 200, "");
  fc.on("PUT", "/api/v1/agents/routing/resume", 200, "");
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1, kAgent2, kAgent3}));
  // The reply for the filtered query is separate from the full list, which the closing list uses.
  fc.on("GET", "/api/v1/agents?name=a3", 200, listBody({kAgent3}));

  auto res = run({"agent", "stop-routing", "1,2", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 1u);
  // Both agents go into a single PUT instead of one request each.
  EXPECT_EQ(puts[0].query, "id=1,2");
  // The controller returns three agents, yet only the two acted on are listed.
  EXPECT_EQ(res.out.substr(res.out.find('\n') + 1),
            "1,a1,system,Running,10.0.0.1,8080,7.1.0,,\n2,a2,system,Running,10.0.0.2,8080,7.1.0,,\n");

  // IDs together with a filter: every resolved agent is acted on.
  fc.clearRecords();
  auto mixed = run({"agent", "resume-routing", "1", "-f", "name=a3", "-y", "--csv"});
  EXPECT_EQ(mixed.status, 0) << mixed;
  puts = sent("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/api/v1/agents/routing/resume");
  // The agents found by the filter come before those named by ID, hence 3 ahead of 1.
  EXPECT_EQ(puts[0].query, "id=3,1");

  fc.clearRecords();
  // With a filter the user has not named the agents, so they are listed before the question.
  // Declining ends with status 0 and without a PUT.
  auto preview = run({"agent", "stop-routing", "-f", "name=a3", "--csv"}, "n\n");
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.out,
            "Affected agents:\n"
            "ID,Name,Access Level,State,Morvane Host,Morvane Port,Morvane Version,Tags,TLS Certificate\n"
            "3,a3,system,Running,10.0.0.3,8080,7.1.0,,\n\n"
            "Stop routing traffic to 1 agents? (y/N): ");
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(AgentTest, CertificateQuestions) {
  fc.on("GET", "/api/v1/agents/1", 200, kAgent1.dump());
  // Certificate 9 has a name that does not fit edge1.example.com. Certificate 8 has the same name
  // but locationType 2, and certificate 7 fits through its wildcard.
  fc.on("GET", "/api/v1/certificates/tls/9", 200,
        R"({"id":9,"name":"db9","locationType":1,"san":["other.example.com"]})");
  fc.on("GET", "/api/v1/certificates/tls/8", 200,
        R"({"id":8,"name":"disk8","locationType":2,"san":["other.example.com"]})");
  fc.on("GET", "/api/v1/certificates/tls/7", 200,
        R"({"id":7,"name":"db7","locationType":1,"san":["*.example.com"]})");

  // The mismatch question replaces the usual one and names the certificate, the URL and the agent.
  // The "n" keeps the run from changing anything.
  auto mismatch = run({"agent", "certificate", "1", "-C", "9"}, "n\n");
  EXPECT_EQ(mismatch.status, 0) << mismatch;
  EXPECT_EQ(mismatch.out,
            "Certificate db9(9) does not match BaseURL: https://edge1.example.com for agent: a1(1). Are you "
            "certain you want to proceed? (y/N): ");
  // Values go into the question as they are: a "%d" in them is no count.
  Json agent5 = agent(5, "a%d");
  // Set directly in the nested object so that the host and port stay. The host cdn.example.org
  // does not fit "*.example.com", so the mismatch question is asked.
  agent5["config"]["baseURL"] = "https://cdn.example.org/%d0%bf/";
  fc.on("GET", "/api/v1/agents/5", 200, agent5.dump());
  fc.on("GET", "/api/v1/certificates/tls/6", 200,
        R"({"id":6,"name":"wild-%d","locationType":3,"san":["*.example.com"]})");
  auto verbatim = run({"agent", "certificate", "5", "-C", "6"}, "n\n");
  EXPECT_EQ(verbatim.status, 0) << verbatim;
  EXPECT_EQ(
      verbatim.out,
      "Certificate wild-%d(6) does not match BaseURL: https://cdn.example.org/%d0%bf/ for agent: a%d(5). "
      "Are you certain you want to proceed? (y/N): ");
  // Both get the ordinary question: certificate 8 in spite of its name, since a mismatch is not
  // reported for its location type, and certificate 7 because the wildcard covers edge1.
  for (const char* id : {"8", "7"}) {
    auto plain = run({"agent", "certificate", "1", "-C", id}, "n\n");
    EXPECT_EQ(plain.out, "Changes will take effect immediately. Are you sure? (y/N): ") << id;
  }
  // All the runs so far were declined, so no change may have been sent.
  EXPECT_TRUE(sent("PUT").empty());

  fc.on("PUT", "/api/v1/agents/1/certificate", 200, "{}");
  fc.on("GET", "/api/v1/agents", 200, listBody({kAgent1}));
  auto clear = run({"agent", "certificate", "1", "--clear", "-y", "--csv"});
  EXPECT_EQ(clear.status, 0) << clear;
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 1u);
  // Clearing is a PUT of a certificate record with ID 0, not a DELETE.
  EXPECT_EQ(puts[0].body.rfind("{\"id\":0,", 0), 0u) << puts[0].body;

  // With neither -C nor --clear and no certificates to be had, the run fails and leaves stdout
  // empty.
  fc.on("GET", "/api/v1/certificates/tls", 200, "[]");
  auto noCert = run({"agent", "certificate", "1"});
  EXPECT_EQ(noCert.status, 1);
  EXPECT_EQ(noCert.out, "");
}

TEST_F(AgentTest, MetricsFeaturesDebugAndStats) {
  fc.on("GET", "/api/v1/agents/1", 200, kAgent1.dump());
  fc.on("GET", "/api/v1/agents/2", 200, kAgent2.dump());
  // Both agents report the same name, "edge", and their own ID as the value, so the output tells
  // whose numbers were kept.
  for (const char* id : {"1", "2"}) {
    std::string base = std::string("/api/v1/agents/") + id + "/stats/";
    fc.on("GET", base + "cpu", 200, std::string(R"({"name":"edge","data":{"cpu":)") + id + "}}");
    fc.on("GET", base + "mem", 200, std::string(R"({"name":"edge","data":{"mem":)") + id + "}}");
    fc.on("GET", base + "net", 200, std::string(R"({"name":"edge","data":{"net":)") + id + "}}");
  }
  auto metrics = run({"agent", "metrics", "1,2"});
  EXPECT_EQ(metrics.status, 0) << metrics;
  // The result is keyed by the reported name. Agent 2 comes later and replaces agent 1 under
  // "edge", so each value is 2.
  EXPECT_EQ(
      metrics.out,
      "{\n \"edge\": {\n  \"CPU\": {\n   \"cpu\": 2\n  },\n  \"Mem\": {\n   \"mem\": 2\n  },\n  \"Net\": {\n"
      "   \"net\": 2\n  }\n }\n}\n");

  fc.on("GET", "/api/v1/agents/1/features", 200,
        R"({"qmods":[{"name":"a","active":true},{"name":"b","active":false}],"morvaneFeatures":"f1"})");
  auto features = run({"agent", "features", "1", "--csv"});
  EXPECT_EQ(features.status, 0) << features;
  // An inactive module is listed as available but not as used. Each name is followed by a space,
  // also the last one, which is why the cells end in a blank.
  EXPECT_EQ(features.out,
            "Agent ID,Agent Name,Morvane Version,Available QMODs,Used QMODs,Morvane Features\n1,a1,7.1.0,a b "
            ",a ,f1\n");

  fc.on(
      "GET", "/api/v1/agents/stats", 200,
      R"([{"agentId":1,"name":"hits","descr":"d","flag":"c","values":[{"value":1.5,"timestamp":"2024-03-01T10:00:00Z"}]}])");
  auto stats = run({"agent", "stats", "-v", "--csv"});
  EXPECT_EQ(stats.status, 0) << stats;
  // Flag "c" is spelled out as Counter and the value has six decimals, so 1.5 becomes 1.500000.
  EXPECT_EQ(
      stats.out,
      "Agent ID,Name,Value,Flag,Timestamp,Description\n1,hits,1.500000,Counter,2024-03-01 10:00:00,d\n");
  auto raw = run({"agent", "stats", "--raw"});
  EXPECT_EQ(raw.out.rfind("[{\"agentId\":1", 0), 0u) << raw;
  // The period becomes part of the path, unlike a filter, which goes into the query. An empty
  // result is accepted here.
  fc.on("GET", "/api/v1/agents/stats/1h", 200, "[]");
  auto agg = run({"agent", "stats", "-a", "1h", "--csv"});
  EXPECT_EQ(agg.status, 0) << agg;
}

// Nothing selected under --accept-empty: an empty JSON object, not null.
TEST_F(AgentTest, MetricsOfNothingIsAnEmptyObject) {
  // The reply is tied to the filtered query, which selects no agent, so there is nothing to fetch
  // statistics for.
  fc.on("GET", "/api/v1/agents?name=none", 200, "[]");
  auto none = run({"agent", "metrics", "-f", "name=none", "--accept-empty"});
  EXPECT_EQ(none.status, 0) << none;
  EXPECT_EQ(none.out, "{}\n");
  EXPECT_TRUE(fc.missing().empty());
}

}  // namespace
