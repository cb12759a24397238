// The router family end to end: the list's cells, the resolver, every
// router operation, the routing trace and the health-probe table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using harness::Json;
using harness::listBody;

// A router as the controller gives it; `fields` adds or replaces members.
Json router(int id, const std::string& name, const Json& fields = Json::object()) {
  // The defaults behind most expected rows: state 1 shows as Running and access level 1 as system.
  // httpRouting is left out on purpose, so the HTTP column reads false.
  Json r = harness::record(id, {{"name", name},
                                {"state", 1},
                                {"accessLevel", 1},
                                {"config", {{"dnsRouting", true}, {"httpsRouting", true}}}});
  // Replaces whole top-level members and does not merge nested ones. Passing config with only
  // httpRouting drops dnsRouting and httpsRouting, so such a router shows false,true,false.
  r.update(fields);
  return r;
}

const Json kRouter1 = router(1, "r1");
const Json kRouter2 = router(2, "r2");
// The header of the plain list, which is also the list printed after a change such as delete,
// tags, certificate or transfer.
const std::string kHeader = "ID,Name,Access Level,State,DNS,HTTP,HTTPS,Tags,TLS Certificate\n";

class RouterTest : public harness::FamilyTest {};

TEST_F(RouterTest, ListCells) {
  // Router 2 comes first in the answer but the rows are ordered by ID. Router 2 also covers the
  // other cell values: state 3 is Down, access level 3 is private, and its two tags share one cell
  // on separate lines, without the static tag. A certificate with ID 0, as on router 1, gives an
  // empty cell even though it has a name.
  fc.on("GET", "/api/v1/routers", 200,
        listBody({router(2, "b",
                         {{"state", 3},
                          {"accessLevel", 3},
                          {"privateTokenId", 7},
                          {"tags", {{{"id", 3}, {"name", "edge"}}, {{"id", 5}, {"name", "eu"}}}},
                          {"staticTags", {{{"id", 9}, {"name", "s"}}}},
                          {"certificate", {{"id", 4}, {"name", "c4"}}},
                          {"config", {{"httpRouting", true}}}}),
                  router(1, "a", {{"certificate", {{"id", 0}, {"name", "none"}}}})}));
  auto res = run({"router", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader +
                         "1,a,system,Running,true,false,true,,\n"
                         "2,b,private,Down,false,true,false,\"(3)edge\n(5)eu\",c4(4)\n");
  ASSERT_EQ(fc.requests().size(), 1u);  // no ownership lookup for other users
  EXPECT_EQ(fc.requests()[0].query, "");

  FakeController one;
  harness::writeSession(runner, one);
  one.on("GET", "/api/v1/routers", 200, listBody({kRouter1}));
  // Without --csv the same cells are drawn as a box. Each column is as wide as its widest text
  // plus a blank on either side, so State is padded to the width of Running.
  auto boxed = run({"r", "ls"});
  EXPECT_EQ(boxed.out,
            "+----+------+--------------+---------+------+-------+-------+------+-----------------+\n"
            "| ID | Name | Access Level |  State  | DNS  | HTTP  | HTTPS | Tags | TLS Certificate |\n"
            "+----+------+--------------+---------+------+-------+-------+------+-----------------+\n"
            "| 1  | r1   | system       | Running | true | false | true  |      |                 |\n"
            "+----+------+--------------+---------+------+-------+-------+------+-----------------+\n");
}

TEST_F(RouterTest, OwnerMarkForSystemAdministrators) {
  // Three private routers, one for each outcome of matching privateTokenId with an ownership's
  // resourceId: token 7 belongs to the system, token 8 to an organization, and token 99 has no
  // ownership record.
  const std::string routers = listBody({router(1, "a", {{"accessLevel", 3}, {"privateTokenId", 7}}),
                                        router(2, "b", {{"accessLevel", 3}, {"privateTokenId", 8}}),
                                        router(3, "c", {{"accessLevel", 3}, {"privateTokenId", 99}})});
  struct Case {
    int status;
    std::string ownerships;
    std::string want;
  };
  // Organization ID 0 is written as private(system), any other owner by its name, as in
  // private(Org A), and a token without a record stays a bare private.
  const Case cases[] = {
      {200, R"([{"resourceId":7,"org":{"id":0}},{"resourceId":8,"org":{"id":2,"name":"Org A"}}])",
       kHeader +
           "1,a,private(system),Running,true,false,true,,\n2,b,private(Org A),Running,true,false,true,,\n"
           "3,c,private,Running,true,false,true,,\n"},
      // A failed lookup is ignored.
      {500, harness::errorBody("down"),
       kHeader + "1,a,private,Running,true,false,true,,\n2,b,private,Running,true,false,true,,\n"
                 "3,c,private,Running,true,false,true,,\n"},
  };
  for (const auto& c : cases) {
    // A new controller for each case, so that the ownership answer and the count of one request
    // belong to that case alone. The accountType of "1" is what makes the client ask for owners.
    FakeController own;
    harness::writeSession(runner, own, {{"accountType", "1"}});
    own.on("GET", "/api/v1/routers", 200, routers);
    own.on("GET", "/api/v1/ownerships", c.status, c.ownerships);
    auto res = run({"router", "list", "--csv", "-f", "name=*"});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, c.want);
    auto req = own.requests("GET", "/api/v1/ownerships");
    ASSERT_EQ(req.size(), 1u);
    // The list was filtered with name=*, but the ownership request must carry only its own
    // resource type.
    EXPECT_EQ(req[0].query, "resource_type=privatetoken");
  }
}

TEST_F(RouterTest, VerboseColumns) {
  // The uptimes cover three paths: 3725 seconds is 1h2m5s (3600 + 120 + 5), a negative value keeps
  // its sign as -5s, and 9300000000 seconds, which would be 9.3e18 nanoseconds and above the
  // signed 64-bit limit of about 9.22e18, leaves the cell empty. A heartbeat in year 1 shows N/A,
  // while an absent one shows nothing.
  fc.on(
      "GET", "/api/v1/routers", 200,
      listBody({router(1, "a",
                       {{"uptimeSeconds", 3725},
                        {"routerVersion", "2.1"},
                        {"lastHB", "0001-01-01T00:00:00Z"},
                        {"createdAt", "2024-03-01T10:00:00Z"}}),
                router(2, "b", {{"uptimeSeconds", -5}}), router(3, "c", {{"uptimeSeconds", 9300000000LL}})}));
  // Group 3 names router 1 but has no routing rules; group 4's state is of another group.
  fc.on("GET", "/api/v1/zemgroups", 200,
        R"([{"id":1,"name":"g1","routingRules":{"id":1},"routerStates":[{"zemGroupId":1,"routerId":1}]},)"
        R"({"id":3,"name":"g3","routingRules":null,"routerStates":[{"zemGroupId":3,"routerId":1}]},)"
        R"({"id":4,"name":"g4","routingRules":{"id":2},"routerStates":[{"zemGroupId":1,"routerId":1}]},)"
        R"({"id":2,"name":"g2","routingRules":{"id":1},"routerStates":[{"zemGroupId":2,"routerId":2},)"
        R"({"zemGroupId":2,"routerId":1}]}])");
  auto res = run({"router", "list", "-v", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "ID,Name,Access Level,State,DNS,HTTP,HTTPS,Tags,TLS Certificate,Deployed ZEMGroups,Router Version,"
      "Last HB,Uptime,Created,Updated\n"
      "1,a,system,Running,true,false,true,,,\"[(1)g1]\n\n[(2)g2]\n\",2.1,N/A,1h2m5s,2024-03-01 10:00:00,\n"
      "2,b,system,Running,true,false,true,,,\"[(2)g2]\n\",,,-5s,,\n"
      "3,c,system,Running,true,false,true,,,,,,,,\n");
  auto zg = fc.requests("GET", "/api/v1/zemgroups");
  // One request serves the whole table, however many routers it has, and the name filter of the
  // router list is not passed on to it.
  ASSERT_EQ(zg.size(), 1u);
  EXPECT_EQ(zg[0].query, "");
}

// The router operations resolve their targets like the standard verbs.
TEST_F(RouterTest, OperationsResolveTargets) {
  // With neither an ID nor a filter the command is refused instead of acting on all routers.
  auto metrics = run({"router", "metrics"});
  EXPECT_EQ(metrics.status, 1) << metrics;
  EXPECT_EQ(firstLine(metrics.err), "Error: need at least a filter or Router ID");

  // The controller's own message reaches the user, followed by the trace ID that errorBody puts in
  // the answer.
  fc.on("GET", "/api/v1/routers/404", 404, harness::errorBody("router not found"));
  auto unknown = run({"router", "debug", "404"});
  EXPECT_EQ(firstLine(unknown.err), "Error: router not found (TraceID: trace-test)");
}

TEST_F(RouterTest, DeclinedQuestions) {
  // The filter matches no router, and --accept-empty turns that into success. The closing list is
  // then the unfiltered one, so router 2 appears although nothing was deleted.
  fc.on("GET", "/api/v1/routers?name=x", 200, "[]");
  fc.on("GET", "/api/v1/routers?", 200, listBody({kRouter2}));
  // No count under --csv.
  auto res = run({"router", "delete", "-f", "name=x", "--accept-empty", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader + "2,r2,system,Running,true,false,true,,\n");

  fc.on("GET", "/api/v1/routers/2", 200, kRouter2.dump());
  // The question texts are compared in full, including the trailing blank, because after a refusal
  // they must be the entire output.
  const std::pair<std::vector<std::string>, std::string> questions[] = {
      {{"router", "tags", "2", "-t", "1"},
       "Changing tags for an router could result in routing changes, are you sure? (y/N): "},
      {{"router", "certificate", "2", "-C", "1"},
       "Configuring certificate for a router will result in the certificate being deployed directly, are you "
       "sure? (y/N): "},
      {{"router", "transfer", "2", "-o", "1"},
       "Transferring an router to/from an organization might cause other organizations to lose access to it, "
       "are you sure? (y/N): "},
  };
  for (const auto& [args, question] : questions) {
    auto declined = run(args, "n\n");
    // Declining ends with status 0, as it does for roles.
    EXPECT_EQ(declined.status, 0) << declined;
    EXPECT_EQ(declined.out, question);
  }
  // The records were not cleared in this test, so these checks also cover the delete above that
  // selected nothing.
  EXPECT_TRUE(sent("DELETE").empty());
  EXPECT_TRUE(sent("PUT").empty());
  EXPECT_TRUE(sent("POST").empty());
}

TEST_F(RouterTest, TagsBodiesAndTheListAfterwards) {
  fc.on("GET", "/api/v1/routers/4", 200, router(4, "r4").dump());
  fc.on("PUT", "/api/v1/routers/4", 200, "{}");
  fc.on("GET", "/api/v1/routers", 200, listBody({router(4, "r4")}));
  // An empty piece in the tag list is skipped, so 1,,2 gives two tags. Each is sent as a full
  // record with only the ID filled in. With --clear the -t value is ignored and an empty array
  // goes out.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-t", "1,,2"},
       R"({"Tags":[{"id":1,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null},)"
       R"({"id":2,"name":"","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]})"},
      {{"--clear", "-t", "5"}, R"({"Tags":[]})"},
  };
  for (const auto& [flags, body] : cases) {
    // Leaves one PUT per case, which the size check relies on.
    fc.clearRecords();
    std::vector<std::string> args{"router", "tags", "4", "-y", "--csv"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, body);
  }

  // Both bad lists must be refused before the client contacts the controller, which the check for
  // no requests at the end of this part can only show from an empty record.
  fc.clearRecords();
  // A lone comma holds no ID at all, and in 1,y the second piece is not a number, so the valid
  // first one is not used either.
  for (const char* tags : {",", "1,y"}) {
    auto bad = run({"router", "tags", "4", "-t", tags});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");  // refused before the question
  }
  auto none = run({"router", "tags", "4", "-t", ","});
  EXPECT_EQ(firstLine(none.err), "Error: no tags specified, please use clear flag to remove all tags");
  EXPECT_TRUE(fc.requests().empty());

  // The change moves router 4 out of the filter; the closing list still shows it.
  fc.on("GET", "/api/v1/routers?tags.name=old", 200, listBody({router(4, "r4")}));
  fc.on("PUT", "/api/v1/routers/4?tags.name=old", 200, "{}");
  // Router 1 is in the unfiltered answer too, yet it was not changed and must not be printed.
  fc.on("GET", "/api/v1/routers?", 200, listBody({router(4, "r4"), kRouter1}));
  auto moved = run({"router", "tags", "-f", "tags.name=old", "-t", "1", "-y", "--csv"});
  EXPECT_EQ(moved.status, 0) << moved;
  EXPECT_EQ(moved.out, kHeader + "4,r4,system,Running,true,false,true,,\n");
  EXPECT_TRUE(fc.missing().empty());
}

TEST_F(RouterTest, CertificateAndTransfer) {
  fc.on("GET", "/api/v1/routers?name=r*", 200, listBody({kRouter1, kRouter2}));
  fc.on("GET", "/api/v1/routers?", 200, listBody({kRouter1, kRouter2}));
  fc.on("PUT", "/api/v1/routers/1/certificate", 200, "{}");
  fc.on("PUT", "/api/v1/routers/2/certificate", 200, "{}");
  fc.on("POST", "/api/v1/routers/1/transfer", 200, "{}");
  fc.on("POST", "/api/v1/routers/2/transfer", 200, "{}");

  // Unlike a bad tag list, a missing certificate ID is noticed only after the question: the answer
  // is yes, the question is on standard output, and then the command fails on parsing the empty
  // ID.
  auto noCert = run({"router", "certificate", "-f", "name=r*"}, "y\n");
  EXPECT_EQ(noCert.status, 1);
  EXPECT_EQ(noCert.out.rfind("Configuring certificate for a router", 0), 0u) << noCert.out;
  EXPECT_EQ(firstLine(noCert.err),
            "Error: please specify certificate ID. Error: parsing \"\": invalid syntax");

  // Only the start of the body is pinned. -C 12 sends a certificate record with ID 12 and an empty
  // name, and --clear sends the same record with ID 0.
  for (const auto& [flag, prefix] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-C", "12"}, "{\"id\":12,\"name\":\"\","}, {{"--clear"}, "{\"id\":0,\"name\":\"\","}}) {
    fc.clearRecords();
    std::vector<std::string> args{"router", "certificate", "-f", "name=r*", "-y", "--csv"};
    args.insert(args.end(), flag.begin(), flag.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].body.rfind(prefix, 0), 0u) << puts[0].body;
    // Each selected router gets its own PUT, and the filter stays in the query of these requests.
    EXPECT_EQ(puts[1].target(), "/api/v1/routers/2/certificate?name=r*");
    // The two GETs are the filtered selection and the closing list. The size is tested first in
    // the same expression so that the second element is not read when there are fewer.
    EXPECT_TRUE(sent("GET").size() == 2 && sent("GET")[1].query == "");  // the list drops the filter
  }

  // -y skips the question, so what stops the command here is the absent -o.
  auto noOrg = run({"router", "transfer", "-f", "name=r*", "-y"});
  EXPECT_EQ(firstLine(noOrg.err), "Error: Organization ID must be specified.");
  // An explicit -o 0 is a valid target and differs from leaving the flag out, which was refused
  // just above. Without -p the token ID is sent as 0.
  for (const auto& [flags, body] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-o", "0"}, "{\"orgID\":0,\"privateTokenID\":0}"},
           {{"-o", "3", "-p", "2"}, "{\"orgID\":3,\"privateTokenID\":2}"}}) {
    fc.clearRecords();
    std::vector<std::string> args{"router", "transfer", "-f", "name=r*", "-y", "--csv"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto posts = sent("POST");
    ASSERT_EQ(posts.size(), 2u);
    // The second body is checked to show that later routers get the same values as the first.
    EXPECT_EQ(posts[1].body, body);
  }
  EXPECT_TRUE(fc.missing().empty());
}

// Each change moves router 4 out of the filter, which matches nothing once
// a change arrived; the closing list, fetched without it, still shows the
// router as it is now, and only it, and succeeds.
TEST_F(RouterTest, ChangesListWithoutTheFilter) {
  // The handlers each capture a copy of this pointer and so share one flag. Shared ownership also
  // keeps the flag alive for handlers held by the fixture's controller, which outlives the locals
  // of this test.
  auto changed = std::make_shared<std::atomic<bool>>(false);
  // The body is worked out on each request: router 4 until a change has arrived, an empty list
  // from then on. A client that fetched the closing list with the filter would find nothing.
  fc.on("GET", "/api/v1/routers?certificate.id=0", [changed](const harness::Request&) {
    return harness::Reply{.status = 200, .body = *changed ? "[]" : listBody({router(4, "r4")})};
  });
  // The flag is set before the reply is returned, so a GET sent after that reply already sees the
  // router gone from the filter.
  const auto change = [changed](const harness::Request&) {
    *changed = true;
    return harness::Reply{.status = 200, .body = "{}"};
  };
  fc.on("PUT", "/api/v1/routers/4?certificate.id=0", change);
  fc.on("PUT", "/api/v1/routers/4/certificate?certificate.id=0", change);
  fc.on("POST", "/api/v1/routers/4/transfer?certificate.id=0", change);
  // The certificate here is fixed, so c5(5) is printed after the tags and transfer commands as
  // well. It proves that the row comes from this second fetch and not from the selection, where
  // router 4 has no certificate.
  fc.on("GET", "/api/v1/routers?", 200,
        listBody({router(4, "r4", {{"certificate", {{"id", 5}, {"name", "c5"}}}}), kRouter1}));
  const std::vector<std::vector<std::string>> commands = {
      {"tags", "-t", "1"}, {"certificate", "-C", "5"}, {"transfer", "-o", "3"}};
  for (const auto& command : commands) {
    // The flag has to be reset along with the records: left true, the filter would match nothing
    // for the second command and it would have no router to change.
    fc.clearRecords();
    *changed = false;
    std::vector<std::string> args{"router"};
    // The subcommand is the first word of each entry, so it must be inserted directly after
    // "router" and before the common flags.
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"-f", "certificate.id=0", "-y", "--csv"});
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << command[0] << ": " << res;
    EXPECT_EQ(res.out, kHeader + "4,r4,system,Running,true,false,true,,c5(5)\n") << command[0];
    EXPECT_TRUE(fc.missing().empty()) << command[0];
  }
}

TEST_F(RouterTest, MetricsDebugAndStats) {
  fc.on("GET", "/api/v1/routers/1", 200, kRouter1.dump());
  fc.on("GET", "/api/v1/routers/2", 200, kRouter2.dump());
  // Both routers report cpu and mem under the shared name "edge" but net under their own names n1
  // and n2. That tests what happens when several answers carry the same name.
  for (const char* id : {"1", "2"}) {
    std::string base = std::string("/api/v1/routers/") + id + "/stats/";
    fc.on("GET", base + "cpu", 200, std::string(R"({"name":"edge","data":{"cpu":)") + id + "}}");
    fc.on("GET", base + "mem", 200, std::string(R"({"name":"edge","data":)") + id + "}");
    fc.on("GET", base + "net", 200, std::string(R"({"name":"n)") + id + R"(","data":[1]})");
  }
  auto metrics = run({"router", "m", "1,2"});
  EXPECT_EQ(metrics.status, 0) << metrics;
  // The output is keyed by the name in each answer, not by router ID. For "edge" the values of
  // router 2 replace those of router 1, so CPU and Mem hold 2. A part that no answer gave under a
  // name is null, such as Net for "edge".
  EXPECT_EQ(metrics.out,
            "{\n \"edge\": {\n  \"CPU\": {\n   \"cpu\": 2\n  },\n  \"Mem\": 2,\n  \"Net\": null\n },\n"
            " \"n1\": {\n  \"CPU\": null,\n  \"Mem\": null,\n  \"Net\": [\n   1\n  ]\n },\n"
            " \"n2\": {\n  \"CPU\": null,\n  \"Mem\": null,\n  \"Net\": [\n   1\n  ]\n }\n}\n");

  // "bogus" is a member the client does not know.
  fc.on("GET", "/api/v1/routers/1/debug", 200, R"({"id":1,"name":"r1","bogus":true,"state":"up"})");
  fc.on("GET", "/api/v1/routers/2/debug", 200, R"({"id":2,"name":"r2"})");
  auto debug = run({"router", "debug", "1,2"});
  EXPECT_EQ(debug.status, 0) << debug;
  // The answer is read into a fixed set of members and written again: the unknown one disappears,
  // and those the controller left out appear with empty or zero values in a fixed order, which the
  // next check pins from id to name.
  EXPECT_EQ(debug.out.find("bogus"), std::string::npos);
  EXPECT_NE(debug.out.find("\n \"id\": 1,\n \"dranthUID\": \"\",\n \"rRuleReloads\": 0,\n \"name\": \"r1\","),
            std::string::npos)
      << debug.out;
  EXPECT_LT(debug.out.find("\"r1\""), debug.out.find("\"r2\""));
  EXPECT_EQ(debug.out.back(), '\n');

  // The rows keep the order of the answer, router 2 before router 1. The flag g reads Gauge and gg
  // reads Unknown, values have six decimals, and a value without a timestamp shows N/A. Absent IDs
  // show as 0.
  fc.on(
      "GET", "/api/v1/routers/stats", 200,
      R"([{"routerId":2,"agentId":1,"domainId":3,"name":"q","descr":"d","flag":"g",)"
      R"("values":[{"value":0.25,"timestamp":"2024-03-01T10:00:00Z"}]},{"routerId":1,"name":"z","flag":"gg","values":[{"value":1}]}])");
  auto stats = run({"router", "stats", "-v", "--csv"});
  EXPECT_EQ(stats.status, 0) << stats;
  EXPECT_EQ(stats.out,
            "Router ID,Agent ID,Domain ID,Name,Value,Flag,Timestamp,Description\n"
            "2,1,3,q,0.250000,Gauge,2024-03-01 10:00:00,d\n"
            "1,0,0,z,1.000000,Unknown,N/A,\n");
  // The -a value becomes the last part of the path. The blank inside the brackets is there to show
  // that --raw prints the body as received, since parsing and writing it again would be free to
  // drop the blank.
  fc.on("GET", "/api/v1/routers/stats/1h", 200, "[ ]");
  auto raw = run({"router", "stats", "-a", "1h", "--raw"});
  EXPECT_EQ(raw.status, 0) << raw;
  EXPECT_EQ(raw.out, "[ ]\n");
}

TEST_F(RouterTest, TraceRequestAndRows) {
  // The answer has router b before a, and the table shows a first. Router a leaves most members
  // out to cover the empty cells; the large and the tiny longitude test number formatting in the
  // verbose table.
  fc.on(
      "POST", "/api/v1/routers/trace", 200,
      R"([{"routerName":"b","clientIP":"192.0.2.10","domainName":"www.example.com","agentName":"edge","agentId":4,)"
      R"("routeType":"redirect","lookupTime":"1.5ms","redirectURL":"http://e/x","location":"se","redirectIPv4":"10.0.0.4",)"
      R"("subdecision":"geo","routeMatch":"m","clientGeoCity":"Stockholm","clientGeoLat":59.3293,)"
      R"("clientGeoLon":1e-05,"historyTime":"2s","trace":["a","b","c"],"agentGeoLat":9,"traceID":"t"},)"
      R"({"routerName":"a","error":"no route","lookupTime":"0s","historyTime":"0s","clientGeoLon":1000000}])");
  auto res = run({"router", "tr", "192.0.2.10", "www.example.com", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The agent cell joins name and ID, so a result without an agent shows (0) and not an empty
  // cell.
  EXPECT_EQ(res.out,
            "Router,ClientIP,Domain,Path,Agent,Decision,LookupTime,URL,Location,IPv4,IPv6,Error\n"
            "a,,,,(0),,0s,,,,,no route\n"
            "b,192.0.2.10,www.example.com,,edge(4),redirect,1.5ms,http://e/x,se,10.0.0.4,,\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].query, "");
  // The request is a complete trace record in which only the two arguments are filled in. The rest
  // goes out with defaults: empty texts, zeros, a null trace and durations written as 0s.
  EXPECT_EQ(
      posts[0].body,
      R"({"clientIP":"192.0.2.10","domainName":"www.example.com","path":"","traceID":"","routerName":"",)"
      R"("routerID":0,"agentName":"","agentId":0,"trace":null,"routeType":"","redirectURL":"","location":"",)"
      R"("redirectIPv4":"","redirectIPv6":"","error":"","subdecision":"","routeMatch":"","clientGeoCity":"",)"
      R"("clientGeoLat":0,"clientGeoLon":0,"agentGeoLat":0,"agentGeoLon":0,"lookupTime":"0s","historyTime":"0s"})");

  // The body check further down reads the first recorded POST, which must be the one from the
  // verbose run.
  fc.clearRecords();
  auto verbose = run({"router", "trace", "192.0.2.10", "www.example.com", "-p", "/x", "-v", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  // Coordinates use the shortest form, so 1000000 becomes 1e+06 while 59.3293 stays as it is, and
  // an absent latitude is 0. The trace steps are joined with commas in one cell, which is why the
  // CSV quotes it.
  EXPECT_EQ(
      verbose.out,
      "Router,ClientIP,Domain,Path,Agent,Decision,LookupTime,URL,Location,IPv4,IPv6,Error,Subdecision,Match,"
      "GeoCity,GeoLat,GeoLon,HistoryTime,Trace\n"
      "a,,,,(0),,0s,,,,,no route,,,,0,1e+06,0s,\n"
      "b,192.0.2.10,www.example.com,,edge(4),redirect,1.5ms,http://e/x,se,10.0.0.4,,,geo,m,Stockholm,59.3293,"
      "1e-05,2s,\"a,b,c\"\n");
  EXPECT_EQ(sent("POST")[0].body.rfind(
                R"({"clientIP":"192.0.2.10","domainName":"www.example.com","path":"/x",)", 0),
            0u);

  // The domain is required as well: the number of arguments is checked and reported with the count
  // received.
  auto oneArg = run({"router", "trace", "192.0.2.10"});
  EXPECT_EQ(oneArg.status, 1);
  EXPECT_EQ(firstLine(oneArg.err), "Error: accepts 2 arg(s), received 1");
  FakeController refusing;
  harness::writeSession(runner, refusing);
  refusing.on("POST", "/api/v1/routers/trace", 400, harness::errorBody("bad ip"));
  auto refused = run({"router", "trace", "x", "y"});
  EXPECT_EQ(firstLine(refused.err), "Error: bad ip (TraceID: trace-test)") << refused;
}

TEST_F(RouterTest, HealthRows) {
  // A probe with only the members of the short table. State 2 is printed as Failing, and with no
  // updatedAt the Updated cell stays empty. `fields` adds or replaces members, as in router().
  auto probe = [](int domain, const Json& fields = Json::object()) {
    Json p = {{"domainId", domain}, {"domainName", "d" + std::to_string(domain)},
              {"agentId", 3},       {"agentName", "ag"},
              {"state", 2},         {"utilizationMbps", 12.5},
              {"score", 0.75}};
    p.update(fields);
    return p;
  };
  // Router 5 comes before router 2 here, while the rows must be ordered by router. Router 1 has no
  // probes and so adds no row. Probe 3 fills the members of the verbose columns and probe 4 leaves
  // them out.
  const std::string routers = listBody({router(5, "r5", {{"routingHealth", {probe(1), probe(2)}}}),
                                        router(2, "r2",
                                               {{"routingHealth",
                                                 {probe(3, {{"url", "http://a/h"},
                                                            {"healthy", 4},
                                                            {"windowSize", 5},
                                                            {"threshold", 3},
                                                            {"method", "GET"},
                                                            {"lastError", "timeout"},
                                                            {"avgProbeTime", "12ms"},
                                                            {"updatedAt", "2024-03-01T10:00:00Z"}}),
                                                  probe(4)}}}),
                                        kRouter1});
  fc.on("GET", "/api/v1/routers", 200, routers);
  auto res = run({"router", "health", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Router,Domain,Agent,State,Utilization (Mbps),Score,Updated\n"
            "r2(2),d3(3),ag(3),Failing,12.500000,0.75,2024-03-01 10:00:00\n"
            "r2(2),d4(4),ag(3),Failing,12.500000,0.75,\n"
            "r5(5),d1(1),ag(3),Failing,12.500000,0.75,\n"
            "r5(5),d2(2),ag(3),Failing,12.500000,0.75,\n");

  // Router IDs narrow the rows to those routers.
  auto verbose = run({"router", "health", "2", "-v", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  // Probe 4 shows the defaults of the verbose columns: empty texts, zero counts, and 0s for the
  // average probe time.
  EXPECT_EQ(
      verbose.out,
      "Router,Domain,Agent,State,Utilization (Mbps),Score,URL,Healthy,WindowSize,Threshold,Method,Last Error,"
      "AvgProbeTime,Updated\n"
      "r2(2),d3(3),ag(3),Failing,12.500000,0.75,http://a/h,4,5,3,GET,timeout,12ms,2024-03-01 10:00:00\n"
      "r2(2),d4(4),ag(3),Failing,12.500000,0.75,,0,0,0,,,0s,\n");
  // One bad piece refuses the whole ID list, and the message quotes only that piece, not the full
  // argument.
  auto badID = run({"router", "health", "2,x"});
  EXPECT_EQ(firstLine(badID.err), "Error: parsing \"x\": invalid syntax");

  fc.on("GET", "/api/v1/routers?name=x", 200, "[]");
  fc.on("GET", "/api/v1/routers?name=r1", 200, listBody({kRouter1}));
  const std::string header = "Router,Domain,Agent,State,Utilization (Mbps),Score,Updated\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Success depends on whether a router was selected, not on whether there are rows. Router 1
  // matches but has no probes, so the bare header is a success even without --accept-empty. ID 9
  // is not in the router list and gives the same error as a filter that matches nothing.
  const Case cases[] = {
      {{"-f", "name=x"}, 1, "", "Error: no matching routers found"},
      {{"-f", "name=x", "--accept-empty"}, 0, header, ""},
      {{"-f", "name=r1"}, 0, header, ""},  // routers without probes
      {{"9"}, 1, "", "Error: no matching routers found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"router", "health", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, c.status) << res;
    EXPECT_EQ(res.out, c.out);
    // Only the first line is compared, and for the successful cases it must be empty.
    EXPECT_EQ(firstLine(res.err), c.err);
  }
}

// Nothing selected under --accept-empty: an empty JSON object, not null.
TEST_F(RouterTest, MetricsOfNothingIsAnEmptyObject) {
  fc.on("GET", "/api/v1/routers?name=none", 200, "[]");
  auto none = run({"router", "metrics", "-f", "name=none", "--accept-empty"});
  EXPECT_EQ(none.status, 0) << none;
  // The output still ends with a line break, as the filled object does.
  EXPECT_EQ(none.out, "{}\n");
  EXPECT_TRUE(fc.missing().empty());
}

}  // namespace
