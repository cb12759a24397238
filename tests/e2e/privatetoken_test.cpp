// The private tokens family end to end: the components that run with each
// token, looked up without the filter, the one-object-per-token inspect, the
// add and update bodies, and the lists that close update and delete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// Puts a name and a token text on top of the common record, so the answers below differ only in
// ID, name and text.
Json token(std::int64_t id, const std::string& name, const std::string& text) {
  return record(id, {{"name", name}, {"token", text}});
}

// The agents and routers set up here decide the component columns in the tests that follow. Token
// 5 is used by agents 7 and 3 and by router 1, token 2 by agent 4, and the other tokens by
// nothing. Changing a privateTokenId here changes the expected tables of the list and update
// tests.
class PrivateTokenTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // Agent 7 stands before agent 3 so that a table sorted by ID would differ from one that keeps
    // the answered order.
    fc.on("GET", "/api/v1/agents", 200,
          listBody({record(7, {{"name", "edge2"}, {"privateTokenId", 5}}),
                    record(3, {{"name", "edge1"}, {"privateTokenId", 5}}),
                    record(4, {{"name", "edge3"}, {"privateTokenId", 2}})}));
    fc.on("GET", "/api/v1/routers", 200, listBody({record(1, {{"name", "dns1"}, {"privateTokenId", 5}})}));
  }
};

TEST_F(PrivateTokenTest, ListWithTheComponentsOfEachToken) {
  // Token 9 is used by no agent or router, which covers the row with both component cells blank.
  fc.on("GET", "/api/v1/privatetokens", 200,
        listBody({token(5, "fleet", "pt-5-text"), token(9, "spare", "pt-9-text")}));
  auto res = run({"privatetoken", "list", "-f", "name=*", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Components in the order answered, each line ending with a comma and a blank.
  EXPECT_EQ(res.out,
            "ID,Name,Agents,Routers,Token\n"
            "5,fleet,\"(7)edge2, \n(3)edge1, \",\"(1)dns1, \",pt-5-text\n"
            "9,spare,,,pt-9-text\n");
  // The order counts as well: first the tokens with the filter, then the agents, then the routers.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/privatetokens?name=*", "GET /api/v1/agents",
                                                 "GET /api/v1/routers"}));

  // Both short names are used here, pt for the family and ls for list.
  auto verbose = run({"pt", "ls", "-v", "--csv"});
  EXPECT_EQ(firstLine(verbose.out), "ID,Name,Agents,Routers,Token,Created,Updated");
}

TEST_F(PrivateTokenTest, ComponentLookupFailures) {
  // A second controller, with the session rewritten to reach it, keeps the agents and routers of
  // the fixture out of this test.
  harness::FakeController down;
  harness::writeSession(runner, down);
  down.on("GET", "/api/v1/privatetokens", 200, listBody({token(5, "fleet", "x")}));
  down.on("GET", "/api/v1/agents", 200, "[]");
  // The tokens and the agents are answered properly, so the routers are the one lookup that fails.
  down.on("GET", "/api/v1/routers", 500, harness::errorBody("routers down", "t-1"));
  auto res = run({"privatetoken", "list"});
  EXPECT_EQ(res.status, 1);
  // Nothing is printed when a lookup fails, not even the tokens already fetched. The error of the
  // router request becomes the error of the whole command, with its trace ID in brackets.
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(firstLine(res.err), "Error: routers down (TraceID: t-1)");
}

TEST_F(PrivateTokenTest, InspectPrintsOneObjectPerToken) {
  fc.on("GET", "/api/v1/privatetokens/1", 200, token(1, "a", "t1").dump());
  fc.on("GET", "/api/v1/privatetokens/2", 200, token(2, "b", "t2").dump());
  auto res = run({"privatetoken", "inspect", "1,2"});
  EXPECT_EQ(res.status, 0) << res;
  // The objects follow one another with no list around them and no comma between them, so the
  // output for two tokens is not a single JSON document. The indent is one blank.
  EXPECT_EQ(res.out,
            "{\n \"id\": 1,\n \"name\": \"a\",\n \"token\": \"t1\",\n \"createdAt\": null,\n \"updatedAt\": "
            "null\n}\n"
            "{\n \"id\": 2,\n \"name\": \"b\",\n \"token\": \"t2\",\n \"createdAt\": null,\n \"updatedAt\": "
            "null\n}\n");

  fc.on("GET", "/api/v1/privatetokens", 200, "[]");
  auto none = run({"privatetoken", "inspect", "-f", "name=x", "--accept-empty"});
  EXPECT_EQ(none.status, 0) << none;
  // With no match accepted, the output is empty rather than an empty JSON list.
  EXPECT_EQ(none.out, "");

  // The usage text keeps --csv and --json.
  auto help = run({"privatetoken", "inspect", "--help"});
  EXPECT_NE(help.out.find("--json"), std::string::npos) << help.out;
}

TEST_F(PrivateTokenTest, AddShowsTheGeneratedToken) {
  fc.on("POST", "/api/v1/privatetokens", 200, token(6, "build", "generated-text").dump());
  // The list answers with both tokens, yet the table below has only token 6: after an add, just
  // the new token is shown.
  fc.on("GET", "/api/v1/privatetokens", 200,
        listBody({token(5, "fleet", "x"), token(6, "build", "generated-text")}));
  auto res = run({"privatetoken", "add", "build", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Agents,Routers,Token\n6,build,,,generated-text\n");
  ASSERT_EQ(sent("POST").size(), 1u);
  // The text is sent empty, and the generated one in the table comes from the controller's
  // answers. Comparing the raw body also pins the order of the fields.
  EXPECT_EQ(sent("POST")[0].body, R"({"id":0,"name":"build","token":"","createdAt":null,"updatedAt":null})");
}

TEST_F(PrivateTokenTest, UpdateSendsOnlyTheName) {
  fc.on("GET", "/api/v1/privatetokens/2", 200, token(2, "old", "t2").dump());
  fc.on("PUT", "/api/v1/privatetokens/1", 200, "{}");
  fc.on("PUT", "/api/v1/privatetokens/2", 200, "{}");
  // The names here differ from the stored name old, so the tests can tell the closing list from
  // the tokens read before the update.
  fc.on("GET", "/api/v1/privatetokens", 200, listBody({token(1, "one", "t1"), token(2, "two", "t2")}));

  // Without -n the stored name is sent again.
  auto noFlags = run({"privatetoken", "update", "2", "--csv"}, "y\n");
  EXPECT_EQ(noFlags.status, 0) << noFlags;
  EXPECT_EQ(noFlags.out,
            "Changing 1 private token(s) are you sure? (y/N): "
            "ID,Name,Agents,Routers,Token\n2,two,\"(4)edge3, \",,t2\n");
  ASSERT_EQ(sent("PUT").size(), 1u);
  // The ID stays 0 and the token text empty although the stored token has 2 and t2; the path alone
  // says which token is meant.
  EXPECT_EQ(sent("PUT")[0].body, R"({"id":0,"name":"old","token":"","createdAt":null,"updatedAt":null})");

  auto declined = run({"privatetoken", "update", "2"}, "n\n");
  // After a no, the question is all that is printed; the closing list is left out too.
  EXPECT_EQ(declined.out, "Changing 1 private token(s) are you sure? (y/N): ");

  // Renamed tokens no longer match the filter that chose them: the closing
  // list is fetched without it and shows both.
  fc.clearRecords();
  auto renamed = run({"privatetoken", "update", "-f", "name=o*", "-n", "shared", "-y", "--csv"});
  EXPECT_EQ(renamed.status, 0) << renamed;
  EXPECT_EQ(renamed.out, "ID,Name,Agents,Routers,Token\n1,one,,,t1\n2,two,\"(4)edge3, \",,t2\n");
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 2u);
  // The filter is still carried in the query of the PUT, although the token is already named by
  // the path.
  EXPECT_EQ(puts[0].target(), "/api/v1/privatetokens/1?name=o*");
  for (const auto& p : puts)
    EXPECT_EQ(p.body, R"({"id":0,"name":"shared","token":"","createdAt":null,"updatedAt":null})");
  // The last read of the tokens is the closing list, and its empty query shows that the filter was
  // dropped for it.
  EXPECT_EQ(fc.requests("GET", "/api/v1/privatetokens").back().query, "");
}

TEST_F(PrivateTokenTest, DeleteAsksThenListsWhatRemains) {
  fc.on("GET", "/api/v1/privatetokens/2", 200, token(2, "b", "t2").dump());
  fc.on("DELETE", "/api/v1/privatetokens/2", 200, "");
  // The list holds only token 1, as it would once token 2 is gone.
  fc.on("GET", "/api/v1/privatetokens", 200, listBody({token(1, "a", "t1")}));
  const std::string question =
      "Components using the token(s) will stop working. Delete 1 Private Token(s)? (y/N): ";
  auto declined = run({"privatetoken", "delete", "2"}, "n\n");
  EXPECT_EQ(declined.out, question);
  EXPECT_TRUE(sent("DELETE").empty());

  auto res = run({"pt", "rm", "2", "--csv"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  // The typed answer is not echoed, so the table header follows the question on the same line.
  EXPECT_EQ(res.out, question + "ID,Name,Agents,Routers,Token\n1,a,,,t1\n");
  // The records were not cleared after the declined run, so a count of one covers both runs.
  EXPECT_EQ(sent("DELETE").size(), 1u);

  // Without an ID or a filter the command stops with an error instead of taking every token.
  auto missing = run({"privatetoken", "delete"});
  EXPECT_EQ(firstLine(missing.err), "Error: need at least a filter or PrivateToken ID");
}

}  // namespace
