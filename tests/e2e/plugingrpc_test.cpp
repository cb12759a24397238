// The gRPC plugin services end to end: the add body with its defaults and
// time-outs, the allowed headers as typed, the update that asks once per
// service and stops at the first no, the list columns, and the health table
// with its router names and its no-match rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// Each test starts with an add answered by record 5 and a list holding that same record, and puts
// its own answers beside these where it needs more. The tests check both ends of a run: the text
// it prints and the requests the fake controller has recorded.
class PluginGRPCTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("POST", "/api/v1/plugingrpcs", 200, record(5).dump());
    fc.on("GET", "/api/v1/plugingrpcs", 200, listBody({record(5)}));
  }
  // Records are cleared before the run and not after it, so posts[0] belongs to this add however
  // often a test calls it, and the test can still read the raw request afterwards. When no POST
  // went out the result is null, which keeps the code from indexing an empty list.
  Json added(std::vector<std::string> flags) {
    fc.clearRecords();
    std::vector<std::string> args{"plugingrpc", "add", "g", "--csv"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto posts = sent("POST");
    return posts.empty() ? Json() : Json::parse(posts[0].body);
  }
};

TEST_F(PluginGRPCTest, AddBody) {
  // Parsing and dumping again puts the keys in alphabetical order. This comparison therefore pins
  // the full set of fields and their defaults, but says nothing about the order in which they were
  // sent.
  EXPECT_EQ(
      added({}).dump(),
      R"({"allowedHeaders":null,"connectTimeout":"2s","createdAt":null,"health":null,"id":0,)"
      R"("maxURILength":2000,"name":"g","requestTimeout":"500ms","updatedAt":null,"uri":"","verifyTLS":true})");
  // Finding the text at position 0 means the raw body begins with it, which pins the order of the
  // first fields that the sorted dump above cannot show.
  EXPECT_EQ(sent("POST")[0].body.find(R"({"id":0,"name":"g","uri":"","maxURILength":2000,"verifyTLS":true,)"),
            0u)
      << sent("POST")[0].body;

  // A zero needs no unit and is sent as 0s. The empty piece between the two commas in a,,b is kept
  // as a header of its own, so three entries are sent.
  auto body = added({"--uri", "grpc.example.com:8080", "--connect-timeout", "0", "--request-timeout", "1m30s",
                     "--verify-tls=false", "--max-uri-length", "10", "--allowed-headers", "a,,b"});
  EXPECT_EQ(body["uri"], "grpc.example.com:8080");
  EXPECT_EQ(body["connectTimeout"], "0s");
  EXPECT_EQ(body["requestTimeout"], "1m30s");
  EXPECT_EQ(body["verifyTLS"], false);
  EXPECT_EQ(body["maxURILength"], 10);
  EXPECT_EQ(body["allowedHeaders"], (Json{"a", "", "b"}));
  // An empty value gives a list with one empty header, while leaving the flag out gives null, as
  // the first add shows.
  EXPECT_EQ(added({"--allowed-headers="})["allowedHeaders"], Json{""});

  // Only the first pair spells out its type; the element type of the list is deduced from it, so
  // the second can be plain braces. Unlike 0, a bare 5 is refused for both time-outs.
  for (const auto& [flag, message] :
       {std::pair<std::string, std::string>{
            "--connect-timeout", "wrong format for connect timeout, time: missing unit in duration \"5\""},
        {"--request-timeout", "wrong format for request timeout, time: missing unit in duration \"5\""}}) {
    fc.clearRecords();
    auto res = run({"plugingrpc", "add", "g", flag, "5"});
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), "Error: " + message);
    // Not even a read is sent: the durations are checked before the add talks to the controller.
    EXPECT_TRUE(fc.requests().empty());
  }
}

TEST_F(PluginGRPCTest, UpdateAsksForEveryServiceAndStopsAtTheFirstNo) {
  // The stored verifyTLS is false, the opposite of the flag's default, so a default that leaked
  // into the update would show in the PUT body.
  fc.on("GET", "/api/v1/plugingrpcs/1", 200, record(1, {{"verifyTLS", false}, {"uri", "old"}}).dump());
  fc.on("GET", "/api/v1/plugingrpcs/2", 200, record(2).dump());
  fc.on("PUT", "/api/v1/plugingrpcs/1", 200, "{}");
  fc.on("PUT", "/api/v1/plugingrpcs/2", 200, "{}");
  fc.on("GET", "/api/v1/plugingrpcs?", 200, listBody({record(1), record(2)}));
  const std::string q = "Changing gRPC settings, are you sure? (y/N): ";

  // The answers are y for service 1 and n for service 2. The no ends the run with status 0 and
  // without a table, and the change already sent for service 1 stays.
  auto stopped = run({"plugingrpc", "update", "1,2", "--uri", "new"}, "y\nn\n");
  EXPECT_EQ(stopped.status, 0) << stopped;
  EXPECT_EQ(stopped.out, q + q);
  ASSERT_EQ(sent("PUT").size(), 1u);
  EXPECT_EQ(sent("PUT")[0].path, "/api/v1/plugingrpcs/1");
  auto body = Json::parse(sent("PUT")[0].body);
  EXPECT_EQ(body["uri"], "new");
  EXPECT_EQ(body["verifyTLS"], false);  // the flag's default true is not applied

  fc.clearRecords();
  auto both = run({"plugingrpc", "update", "1,2", "--request-timeout", "1s", "--csv"}, "y\ny\n");
  EXPECT_EQ(both.status, 0) << both;
  // The table shows what the list stub answers, not what was sent: its records hold no time-outs,
  // so 0s is printed although the update carried 1s.
  EXPECT_EQ(both.out, q + q + "ID,Name,URI,Connect Timeout,Request Timeout\n1,,,0s,0s\n2,,,0s,0s\n");
  EXPECT_EQ(sent("PUT").size(), 2u);

  fc.clearRecords();
  // With -y there is no question, so the bad duration alone is what keeps the PUT from being sent.
  auto bad = run({"plugingrpc", "update", "1", "--connect-timeout", "x", "-y"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err), "Error: wrong format for connect timeout, time: invalid duration \"x\"");
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(PluginGRPCTest, Columns) {
  // The two time-outs come in different forms on purpose of coverage: text, 1m30s, and a count of
  // nanoseconds, 500000000, which is printed as 500ms.
  fc.on("GET", "/api/v1/plugingrpcs?", 200,
        listBody({record(1, {{"name", "g"},
                             {"uri", "grpc:1"},
                             {"connectTimeout", "1m30s"},
                             {"requestTimeout", 500000000},
                             {"verifyTLS", true},
                             {"maxURILength", 2000},
                             {"allowedHeaders", {"a", "", "b"}}})}));
  EXPECT_EQ(run({"plugingrpc", "list", "--csv"}).out,
            "ID,Name,URI,Connect Timeout,Request Timeout\n1,g,grpc:1,1m30s,500ms\n");
  // The headers are joined with commas, the empty one included, so the CSV cell has to be quoted.
  // Created and Updated are absent from the record and stay blank.
  EXPECT_EQ(run({"plugingrpc", "list", "-v", "--csv"}).out,
            "ID,Name,URI,Connect Timeout,Request Timeout,Verify TLS,Max URI Length,Allowed "
            "Headers,Created,Updated\n"
            "1,g,grpc:1,1m30s,500ms,true,2000,\"a,,b\",,\n");
}

TEST_F(PluginGRPCTest, Health) {
  // Routers 7 and 8 are known, but 9, which service b refers to below, is not.
  fc.on("GET", "/api/v1/routers", 200, listBody({record(7, {{"name", "r7"}}), record(8, {{"name", "r8"}})}));
  fc.on("GET", "/api/v1/plugingrpcs?name=*", 200,
        listBody({record(2, {{"name", "b"},
                             {"health",
                              {{{"routerId", 9},
                                {"connected", false},
                                {"lastConnError", "refused"},
                                {"lastConnErrorAt", "0001-01-01T00:00:00Z"}}}}}),
                  record(1, {{"name", "a"},
                             {"health",
                              {{{"routerId", 8}, {"connected", true}, {"lastReqError", "slow"}},
                               {{"routerId", 7}, {"connected", true}}}}})}));
  auto res = run({"plugingrpc", "health", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Service 1 is printed ahead of service 2 although it was answered last, while the entries
  // within a service keep their order, router 8 before 7. Router 9 has no match in the router
  // list, so its cell is blank. A year 1 timestamp becomes N/A, and a missing one stays blank.
  EXPECT_EQ(res.out,
            "ID,Name,Router,Connected,Last Connection Error,Last Connection Timestamp,Last Request Error,"
            "Last Request Error Timestamp,Updated\n"
            "1,a,(8)r8,true,,,slow,,\n"
            "1,a,(7)r7,true,,,,,\n"
            "2,b,,false,refused,N/A,,,\n");
  // The services with the filter, the routers without it.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/plugingrpcs?name=*", "GET /api/v1/routers"}));

  // Services without health entries count as found: an empty table.
  fc.on("GET", "/api/v1/plugingrpcs?name=quiet", 200, listBody({record(3)}));
  auto quiet = run({"plugingrpc", "health", "-f", "name=quiet", "--csv"});
  EXPECT_EQ(quiet.status, 0) << quiet;
  // One line break means that only the header line was printed.
  EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 1) << quiet.out;

  fc.on("GET", "/api/v1/plugingrpcs?name=none", 200, "[]");
  auto none = run({"plugingrpc", "health", "-f", "name=none"});
  EXPECT_EQ(none.status, 1) << none;
  EXPECT_EQ(firstLine(none.err), "Error: no matching grpc found");
  // The same empty answer that gave status 1 above passes with --accept-empty.
  EXPECT_EQ(run({"plugingrpc", "health", "-f", "name=none", "--accept-empty"}).status, 0);

  // An ID given as a plain argument fails here, unlike in update.
  auto arg = run({"plugingrpc", "health", "1"});
  EXPECT_EQ(arg.status, 1) << arg;
}

}  // namespace
