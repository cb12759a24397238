// The invalidation family end to end: the list's cells with the ZEM group
// lookups, inspect, the error report, delete, new with its flag checks and
// body, exec and the basic invalidation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

// Builds one record as raw JSON text. `extra` is spliced in unchecked before the closing brace, so
// it must be empty or start with a comma: invalidation(3) gives
// {"id":3,"name":"inv3","method":"PURGE"}. Members left out, such as the state or the ZEM group,
// show how a command prints their defaults.
std::string invalidation(int id, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"inv" + std::to_string(id) +
         "\",\"method\":\"PURGE\"" + extra + "}";
}

// The header row of the 13 plain columns, shared by the list, delete, new and exec tests, since
// those commands end by printing the same table. A change to the columns has to be made here and
// in the expected rows of each. The verbose list has its own header.
const std::string kHeaders13 =
    "ID,State,Keep,Name,Method,MonitorAgents,ExecuteTTL,Duration,ZEMGroups,Domains,Tag "
    "Sequences,Paths,Errors\n";

class InvalidationTest : public harness::FamilyTest {};

// The records are served in the order 2, 1, 3, 4, 5 and expected by ascending ID, so the test also
// pins the sorting. Their states cover four named values, and 7 stands for a number without a
// name, which prints as Unknown.
TEST_F(InvalidationTest, ListCellsAndGroupLookups) {
  fc.on("GET", "/api/v1/invalidations", 200,
        "[" +
            invalidation(
                2, R"(,"state":2,"keep":true,"executeTTL":"1m30s","duration":"2s","zemGroupId":0,)"
                   R"("domains":[{"id":1,"fqdn":"a"},{"id":2,"fqdn":"b"}],)"
                   R"("tags":[[{"id":1,"name":"edge"},{"id":2,"name":"eu"}],[{"id":3,"name":"storage"}]],)"
                   R"("paths":["/x","/y","/z"],"dranthErrors":["e1","e2"],"agentErrorsCount":3)") +
            "," + invalidation(1, R"(,"state":7,"monitorAgents":true,"executeTTL":"0s","zemGroupId":4)") +
            "," + invalidation(3, R"(,"state":5,"zemGroupId":4)") + "," +
            invalidation(4, R"(,"state":1,"zemGroupId":9)") + "," +
            invalidation(5, R"(,"state":3,"zemGroupId":9)") + "]");
  // Records 1 and 3 share group 4, which resolves; records 4 and 5 share group 9, which does not.
  // A failed lookup must not fail the listing: the cell reads Unknown and the status stays 0.
  fc.on("GET", "/api/v1/zemgroups/4", 200, R"({"id":4,"name":"zg4"})");
  fc.on("GET", "/api/v1/zemgroups/9", 404, harness::errorBody("not found"));
  auto res = run({"invalidation", "list", "-f", "name=inv*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // In row 2 the Paths cell is a count (three paths) and Errors is a sum: 3 from agentErrorsCount
  // plus 2 dranthErrors gives 5. Group ID 0 prints as "-" without a lookup result. Domains and tag
  // sequences each end in a space, which belongs to the expected text; the tag cell is quoted
  // because it contains a comma.
  EXPECT_EQ(
      res.out,
      kHeaders13 +
          "1,Unknown,false,inv1,PURGE,true,0s,0s,(4)zg4,,,0,0\n"
          "2,Completed,true,inv2,PURGE,false,1m30s,2s,-,a(1) b(2) ,\"[edge(1),eu(2)] [storage(3)] \",3,5\n"
          "3,Monitoring,false,inv3,PURGE,false,0s,0s,(4)zg4,,,0,0\n"
          "4,Running,false,inv4,PURGE,false,0s,0s,Unknown,,,0,0\n"
          "5,Failed,false,inv5,PURGE,false,0s,0s,Unknown,,,0,0\n");
  // One request for two records shows that a group found once is reused for later rows.
  auto found = fc.requests("GET", "/api/v1/zemgroups/4");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].query, "");  // the group lookup carries no filter
  // A failed lookup is not remembered: records 4 and 5 each ask for group 9 again.
  EXPECT_EQ(fc.requests("GET", "/api/v1/zemgroups/9").size(), 2u);
  EXPECT_EQ(fc.requests("GET", "/api/v1/invalidations")[0].query, "name=inv*");
}

// The verbose table splits the error sum into agent and dranth counts and adds the monitoring
// reasons, invalidated objects and times. Record 2 leaves nearly everything out, to pin which
// cells fall back to 0, 0s or "-" and which stay empty.
TEST_F(InvalidationTest, VerboseColumns) {
  fc.on("GET", "/api/v1/invalidations", 200,
        "[" +
            invalidation(1, R"(,"state":2,"monitoringReasons":{"2":"down","1":"slow"},)"
                            R"("objectsInvalidated":{"b":3,"a":2},"agentErrorsCount":4,"dranthErrors":["x"],)"
                            R"("tags":[[{"id":1,"name":"edge"}]],"createdAt":"2024-03-01T10:00:00Z")") +
            "," + invalidation(2, R"(,"monitoringReasons":{})") + "]");
  auto res = run({"invalidation", "list", "-v", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Both maps are served with their keys out of order and printed sorted: "2","1" becomes (1)slow,
  // (2)down and "b","a" becomes a(2) b(3). Reasons are joined with a newline, hence the quoted
  // cell that spans two lines of output.
  EXPECT_EQ(res.out,
            "ID,State,Keep,Name,Method,MonitorAgents,MonitorReasons,ExecuteTTL,Duration,ZEMGroups,Domains,"
            "Tags,Paths,"
            "ObjectsInvalidated,AgentErrors,DranthErrors,Created,Updated\n"
            "1,Completed,false,inv1,PURGE,false,\"(1)slow\n(2)down\",0s,0s,-,,[edge(1)] ,0,a(2) b(3),4,1,"
            "2024-03-01 10:00:00,\n"
            "2,Unknown,false,inv2,PURGE,false,,0s,0s,-,,,0,,0,0,,\n");
}

TEST_F(InvalidationTest, InspectLayout) {
  fc.on("GET", "/api/v1/invalidations/3", 200, invalidation(3));
  auto one = run({"invalidation", "i", "3"});
  EXPECT_EQ(one.status, 0) << one;
  // Even a single record is printed inside an array, indented by one space per level. The 12
  // characters compared run exactly up to the colon after "id", so the rest of the record's layout
  // is not pinned here.
  EXPECT_EQ(one.out.substr(0, 12), "[\n {\n  \"id\":");
}

TEST_F(InvalidationTest, ErrorReport) {
  // The record itself supplies the dranth errors, which the report puts ahead of the agents'
  // errors. They have no time of their own, so updatedAt is what the verbose report shows as their
  // Created value.
  fc.on("GET", "/api/v1/invalidations/4", 200,
        invalidation(4, R"(,"dranthErrors":["boom","bang"],"updatedAt":"2024-05-06T07:08:09Z")"));
  // Answers registered for the same route are served in order. The first goes to the plain report,
  // and the verbose one reads /errors instead, so another plain report of invalidation 4 added in
  // between would use up the second answer early.
  fc.on("GET", "/api/v1/invalidations/4/errors-grouped", 200,
        R"([{"agentName":"edge1","host":"h1","statusCode":502,"errorCount":7}])");
  // The second answer serves the decoding failure at the end.
  fc.on("GET", "/api/v1/invalidations/4/errors-grouped", 200, R"([{"errorCount":"x"}])");
  fc.on(
      "GET", "/api/v1/invalidations/4/errors", 200,
      R"([{"id":11,"agentName":"edge1","host":"h1","path":"/x","method":"PURGE","statusCode":502,"error":"bad",)"
      R"("createdAt":"2024-05-06T07:00:00Z"}])");
  fc.on("GET", "/api/v1/invalidations?name=none", 200, "[]");

  auto grouped = run({"invalidation", "errors", "4", "--csv"});
  EXPECT_EQ(grouped.status, 0) << grouped;
  // Each dranth error becomes a row of its own with count 1 and status 500, while the agents' rows
  // keep the count the controller grouped: 7 for edge1, with no message.
  EXPECT_EQ(grouped.out,
            "Service name,ErrorMessage,ErrorCount,Host,StatusCode\n"
            "dranth,boom,1,,500\n"
            "dranth,bang,1,,500\n"
            "edge1,,7,h1,502\n");

  auto verbose = run({"invalidation", "errors", "-v", "4", "--csv"});
  EXPECT_EQ(verbose.status, 0) << verbose;
  // The dranth rows are numbered by their position in the list, 0 and 1, and leave the service
  // name empty here, unlike the grouped report. The agent's row keeps its real ID, 11.
  EXPECT_EQ(verbose.out,
            "ID,Service name,Host,Path,Method,StatusCode,Error,Created\n"
            "0,,,,,500,boom,2024-05-06 07:08:09\n"
            "1,,,,,500,bang,2024-05-06 07:08:09\n"
            "11,edge1,h1,/x,PURGE,502,bad,2024-05-06 07:00:00\n");

  auto none = run({"invalidation", "errors", "-f", "name=none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching invalidations found");
  // The same empty match becomes a success with --accept-empty, and the table is still printed
  // with its header and no rows.
  auto accepted = run({"invalidation", "errors", "-f", "name=none", "--accept-empty", "--csv"});
  EXPECT_EQ(accepted.status, 0) << accepted;
  EXPECT_EQ(accepted.out, "Service name,ErrorMessage,ErrorCount,Host,StatusCode\n");

  // A decoding failure keeps the decoder's own text.
  auto broken = run({"invalidation", "errors", "4"});
  EXPECT_EQ(broken.status, 1);
  // rfind with position 0 is a starts-with check, so the wording after the prefix is left free.
  EXPECT_EQ(firstLine(broken.err).rfind("Error: json: cannot", 0), 0u) << broken.err;
}

TEST_F(InvalidationTest, Delete) {
  fc.on("GET", "/api/v1/invalidations?name=none", 200, "[]");
  fc.on("GET", "/api/v1/invalidations?name=a", 200, "[" + invalidation(1) + "," + invalidation(2) + "]");
  fc.on("GET", "/api/v1/invalidations/3", 200, invalidation(3));
  fc.on("DELETE", "/api/v1/invalidations/1", 200, "");
  fc.on("DELETE", "/api/v1/invalidations/2", 200, "");
  // The lists after the deletions: two with an invalidation left, then none.
  fc.on("GET", "/api/v1/invalidations?", 200, "[" + invalidation(7) + "]");
  fc.on("GET", "/api/v1/invalidations?", 200, "[" + invalidation(7) + "]");
  // The three closing lists are consumed in order by the runs `nothing`, `two` and `last`. The
  // runs `bad` and `declined` stop before a closing list; a run added among them that gets that
  // far would shift the answers for the later ones.
  fc.on("GET", "/api/v1/invalidations?", 200, "[]");

  auto bad = run({"invalidation", "delete", "3,x", "-y"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err), "Error: parsing \"x\": invalid syntax");
  // The valid ID stands before the invalid one, so this shows that the whole argument is parsed
  // before anything is deleted.
  EXPECT_TRUE(fc.requests("DELETE", "/api/v1/invalidations/3").empty());

  // The question is asked for no invalidation as well.
  auto declined = run({"invalidation", "delete", "-f", "name=none"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Delete 0 invalidation(s)? (y/N): ");

  auto nothing = run({"invalidation", "delete", "-f", "name=none", "-y", "--csv"});
  EXPECT_EQ(nothing.status, 0) << nothing;
  // With nothing to delete the command still goes on to the closing list, which is why the
  // unrelated invalidation 7 appears.
  EXPECT_EQ(nothing.out, kHeaders13 + "7,Unknown,false,inv7,PURGE,false,0s,0s,-,,,0,0\n");

  auto two = run({"invalidation", "del", "-f", "name=a", "-y"});
  EXPECT_EQ(two.status, 0) << two;
  EXPECT_EQ(firstLine(two.out), "Removed 2 item(s)");
  auto dels = fc.requests("DELETE", "/api/v1/invalidations/2");
  ASSERT_EQ(dels.size(), 1u);
  // The filter travels along on the DELETE request, although the path already names the ID.
  EXPECT_EQ(dels[0].query, "name=a");

  // Deleting the last ones with -f ends with the no-match error.
  auto last = run({"invalidation", "delete", "-f", "name=a", "-y"});
  EXPECT_EQ(last.status, 1);
  // The deletions have been done and reported by the time the empty closing list turns the status
  // into 1, so a failure status here does not mean that nothing was removed.
  EXPECT_EQ(last.out, "Removed 2 item(s)\n");
  EXPECT_EQ(firstLine(last.err), "Error: no matching invalidations found");
}

// Each case must fail on the client with its exact first error line. Tag keys are matched by case,
// so "Name" is refused, whereas NewBody shows "ID" accepted for domains. For this command -f names
// a file of paths, not a filter.
TEST_F(InvalidationTest, NewRefusesBadInputBeforeSending) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-d", "host=x"}, "Error: Only the keys: id/fqdn are supported for domains. Not: host"},
      {{"-d", "id=1,x"}, "Error: parsing \"x\": invalid syntax"},
      {{"-t", "Name=prod"}, "Error: Only names or ids are supported for tags. name=prod,eu or id=1,2"},
      {{"-t", "name"}, "Error: Only names or ids are supported for tags. name=prod,eu or id=1,2"},
      {{"-t", "id="}, "Error: parsing \"\": invalid syntax"},
      {{"--ttl", "5"}, "Error: time: missing unit in duration \"5\""},
      {{"-f", "/nonexistent/paths.txt"}, "Error: open /nonexistent/paths.txt: no such file or directory"},
      // Domains are checked first, then tags, the TTL and the paths file.
      {{"--ttl", "5", "-t", "x=1", "-d", "host=x"},
       "Error: Only the keys: id/fqdn are supported for domains. Not: host"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"invalidation", "new"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), c.err) << c.flags[0];
  }
  // Checked once after the loop, as the records are not cleared in between: a request from any of
  // the cases would show here.
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(InvalidationTest, NewBody) {
  fc.on("POST", "/api/v1/invalidations", 200, invalidation(8));
  // The list also holds invalidation 7, so the expected single row proves that the closing table
  // is narrowed to the ID the POST answered, 8.
  fc.on("GET", "/api/v1/invalidations", 200, "[" + invalidation(7) + "," + invalidation(8) + "]");
  // The content covers the line handling: the empty line is dropped, while the carriage return
  // after b, the line of two spaces and the last line without a newline are kept.
  const std::string paths = writeFile("paths.txt", "a\n\nb\r\n  \nc");

  auto res = run({"invalidation", "new",    "-t",     "name=prod,eu",   "-t",    "id=3",      "-p",   "/p1",
                  "-p",           "/p2",    "-d",     "ID=5",           "-d",    "fqdn=a,,b", "-f",   paths,
                  "-m",           "PURGE",  "-H",     "myheader=value", "--ttl", "90s",       "--zg", "4",
                  "--monitor",    "--keep", "--name", "purge1",         "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeaders13 + "8,Unknown,false,inv8,PURGE,false,0s,0s,-,,,0,0\n");
  auto posts = fc.requests("POST", "/api/v1/invalidations");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].query, "");
  auto body = json::parse(posts[0].body);
  // Each -t makes one sequence and the commas inside it make its members, so "name=prod,eu" and
  // "id=3" give sequences of two and one. A tag given by name is sent with ID 0, and one given by
  // ID with an empty name.
  EXPECT_EQ(body["tags"],
            json::parse(R"([[{"id":0,"name":"prod","static":false,"orgId":0,"createdAt":null,)"
                        R"("updatedAt":null},{"id":0,"name":"eu","static":false,"orgId":0,)"
                        R"("createdAt":null,"updatedAt":null}],[{"id":3,"name":"","static":false,)"
                        R"("orgId":0,"createdAt":null,"updatedAt":null}]])"));
  // Paths from -p come first, then those read from the file.
  EXPECT_EQ(body["paths"], json({"/p1", "/p2", "a", "b\r", "  ", "c"}));
  // The map's keys are taken in their order: ID before fqdn.
  ASSERT_EQ(body["domains"].size(), 4u);
  // Four domains come from one ID and the three parts of "a,,b". The empty middle part still makes
  // a domain, one without an fqdn member.
  EXPECT_EQ(body["domains"][0]["id"], 5);
  EXPECT_FALSE(body["domains"][0].contains("fqdn"));
  EXPECT_EQ(body["domains"][1]["fqdn"], "a");
  EXPECT_FALSE(body["domains"][2].contains("fqdn"));
  EXPECT_EQ(body["domains"][3]["fqdn"], "b");
  EXPECT_EQ(body["executeTTL"], "1m30s");
  // The --zg value is sent inside the zemGroup object; the flat zemGroupId stays 0.
  EXPECT_EQ(body["zemGroup"]["id"], 4);
  EXPECT_EQ(body["zemGroupId"], 0);
  EXPECT_EQ(body["headers"], json({{"myheader", "value"}}));
  EXPECT_EQ(body["method"], "PURGE");
  EXPECT_EQ(body["monitorAgents"], true);
  EXPECT_EQ(body["keep"], true);
  EXPECT_EQ(body["name"], "purge1");

  // Without flags: empty paths, a ZEM group of ID 0, empty domains and tags.
  struct Case {
    std::vector<std::string> flags;
    std::string key;
    json want;
  } cases[] = {
      {{}, "paths", json::array()},
      {{}, "zemGroup", json::parse(R"({"id":0})")},
      {{}, "domains", json::array()},
      {{}, "tags", json::array()},
      {{}, "executeTTL", "0s"},
      {{"-t", "name="}, "tags", json::parse(R"([[{"name":""}]])")},
      {{"-t", "name=a=b"}, "tags", json::parse(R"([[{"name":"a"}]])")},
  };
  for (const auto& c : cases) {
    // Drops the requests recorded so far but not the routes, so each case can expect exactly one
    // POST.
    fc.clearRecords();
    std::vector<std::string> args{"invalidation", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto out = run(args);
    EXPECT_EQ(out.status, 0) << out;
    auto p = fc.requests("POST", "/api/v1/invalidations");
    ASSERT_EQ(p.size(), 1u);
    // A key absent from the body reads as null here, so it fails the comparisons below instead of
    // passing for an empty array or a zero.
    auto got = json::parse(p[0].body)[c.key];
    // Only the members the case names are compared.
    if (c.want.is_object()) {
      for (const auto& [k, v] : c.want.items()) EXPECT_EQ(got[k], v) << c.key;
    } else if (c.want.is_array() && !c.want.empty()) {
      // These size checks must stop the test, since the next line indexes the first tag of the
      // first sequence. For "name=a=b" that tag is named "a": what follows the second equals sign
      // is dropped.
      ASSERT_EQ(got.size(), 1u) << c.key;
      ASSERT_EQ(got[0].size(), 1u) << c.key;
      EXPECT_EQ(got[0][0]["name"], c.want[0][0]["name"]) << c.key;
    } else {
      EXPECT_EQ(got, c.want) << c.key;
    }
  }
}

TEST_F(InvalidationTest, Exec) {
  fc.on("GET", "/api/v1/invalidations/1", 200, invalidation(1));
  fc.on("GET", "/api/v1/invalidations/2", 200, invalidation(2));
  fc.on("PUT", "/api/v1/invalidations/1/exec", 200, "");
  fc.on("PUT", "/api/v1/invalidations/2/exec", 500, harness::errorBody("agents busy", "t2"));
  fc.on("GET", "/api/v1/invalidations", 200,
        "[" + invalidation(1, R"(,"state":1)") + "," + invalidation(3) + "]");
  fc.on("GET", "/api/v1/invalidations?name=none", 200, "[]");

  auto one = run({"invalidation", "e", "1", "--csv"});
  EXPECT_EQ(one.status, 0) << one;
  // Running comes from the closing list, as the record fetched by ID has no state. Invalidation 3
  // is in that list too but was not executed, so it gets no row.
  EXPECT_EQ(one.out, kHeaders13 + "1,Running,false,inv1,PURGE,false,0s,0s,-,,,0,0\n");
  auto puts = fc.requests("PUT", "/api/v1/invalidations/1/exec");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "");

  fc.clearRecords();
  auto failed = run({"invalidation", "exec", "1,2"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(firstLine(failed.err), "Error: agents busy (TraceID: t2)");
  // IDs are executed one after the other: 1 has already been sent when 2 fails, and the command
  // reports the error for 2.
  EXPECT_EQ(fc.requests("PUT", "/api/v1/invalidations/1/exec").size(), 1u);

  // The closing list is fetched without the filter, which the executed
  // invalidation may no longer match.
  fc.clearRecords();
  // The filtered answer says state 5 and the closing list gives no state for invalidation 3, so
  // the Unknown expected below shows which of the two the row was printed from.
  fc.on("GET", "/api/v1/invalidations?state=5", 200, "[" + invalidation(3, R"(,"state":5)") + "]");
  fc.on("PUT", "/api/v1/invalidations/3/exec", 200, "");
  auto filtered = run({"invalidation", "exec", "-f", "state=5", "--csv"});
  EXPECT_EQ(filtered.status, 0) << filtered;
  EXPECT_EQ(filtered.out, kHeaders13 + "3,Unknown,false,inv3,PURGE,false,0s,0s,-,,,0,0\n");
  EXPECT_EQ(fc.requests().back().target(), "/api/v1/invalidations");

  fc.clearRecords();
  auto none = run({"invalidation", "exec", "-f", "name=none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: no matching invalidations found");
  for (const auto& q : fc.requests()) EXPECT_NE(q.method, "PUT");
}

TEST_F(InvalidationTest, Basic) {
  const std::string answer =
      R"({"status":"partial","agentResponses":[{"agentName":"edge1","agentID":3,"morvaneStatusCode":200,)"
      R"("objectsInvalidated":1,"retryAttempts":0}],"agentDestinations":2})";
  const std::string printed =
      "{\n \"status\": \"partial\",\n \"agentResponses\": [\n  {\n   \"agentName\": \"edge1\",\n"
      "   \"agentID\": 3,\n   \"morvaneStatusCode\": 200,\n   \"objectsInvalidated\": 1,\n"
      "   \"retryAttempts\": 0\n  }\n ],\n \"agentDestinations\": 2\n}\n";
  // Four answers for one route, taken in order by the runs `ok`, `partial`, `failed` and
  // `noAgents`, so those runs cannot be reordered.
  fc.on("POST", "/api/v1/invalidations/basic", 200, answer);
  fc.on("POST", "/api/v1/invalidations/basic", 500, answer);
  fc.on("POST", "/api/v1/invalidations/basic", 500, harness::errorBody("no agents reachable", "t9"));
  fc.on("POST", "/api/v1/invalidations/basic", 200, R"({"agentDestinations":0,"agentResponses":[]})");

  // For this command -t is the TTL of an attempt, not a tag; it reaches the body as attemptTTL.
  const std::vector<std::string> args{"invalidation", "basic", "--domain", "example.com", "-t",
                                      "3s",           "-r",    "3",        "--path",      "/img.png",
                                      "-m",           "PURGE", "-H",       "X=1",         "-b"};
  auto ok = run(args);
  EXPECT_EQ(ok.status, 0) << ok;
  EXPECT_EQ(ok.out, printed);
  auto posts = fc.requests("POST", "/api/v1/invalidations/basic");
  ASSERT_EQ(posts.size(), 1u);
  // Compared as text, unlike the body in NewBody, so the order of the members and the number type
  // of retries are pinned too.
  EXPECT_EQ(posts[0].body,
            R"({"domain":"example.com","retries":3,"attemptTTL":"3s","headers":{"X":"1"},"method":"PURGE",)"
            R"("path":"/img.png","broadcast":true})");

  // A partial failure is reported with 500 and printed as a success.
  auto partial = run(args);
  EXPECT_EQ(partial.status, 0) << partial;
  EXPECT_EQ(partial.out, printed);

  // A 500 that carries no basic-invalidation answer is an error.
  auto failed = run(args);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(firstLine(failed.err), "Error: no agents reachable (TraceID: t9)");

  // A success without any agent's answer is printed all the same; only a
  // 500 needs one to count as the basic invalidation's answer.
  auto noAgents = run(args);
  EXPECT_EQ(noAgents.status, 0) << noAgents;
  // The answer lacks a status and lists agentDestinations first; the output has an empty status
  // and the usual member order, so it is written from the decoded fields rather than by
  // reindenting the answer.
  EXPECT_EQ(noAgents.out, "{\n \"status\": \"\",\n \"agentResponses\": [],\n \"agentDestinations\": 0\n}\n");

  auto badTTL = run({"invalidation", "basic", "-t", "3"});
  EXPECT_EQ(badTTL.status, 1);
  EXPECT_EQ(firstLine(badTTL.err), "Error: time: missing unit in duration \"3\"");
  auto arg = run({"invalidation", "basic", "x"});
  EXPECT_EQ(arg.status, 1);
  // Still the four posts of the runs above: neither the bad TTL nor the stray argument got as far
  // as a request.
  EXPECT_EQ(fc.requests("POST", "/api/v1/invalidations/basic").size(), 4u);
}

}  // namespace
