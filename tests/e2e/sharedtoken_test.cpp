// The shared tokens family end to end: the eight columns with the
// components of the shared private token, the add argument check and body,
// the two update questions, use, and the one-object-per-token inspect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// The default columns, in the order of the cells each expected row below spells out. With -v the
// listing has further columns, so that check looks for cells and leaves this header out.
const std::string kHeader = "ID,Name,Agents,Routers,Token,Users,Owner,Private Token\n";

// Builds one token as the server would answer it. The token's own ID and the private token's ID
// are separate on purpose: shared(1, "team", 3) has the token "st-1" and the private token {3,
// "pt3"}. The keys in `more` are merged last, for fields such as the owner or the update time.
Json shared(std::int64_t id, const std::string& name, std::int64_t privateToken,
            const Json& more = Json::object()) {
  Json t =
      record(id, {{"name", name},
                  {"token", "st-" + std::to_string(id)},
                  {"privateToken", {{"id", privateToken}, {"name", "pt" + std::to_string(privateToken)}}}});
  t.update(more);
  return t;
}

// Gives the tests three agents and one router to match against. A token whose private token is 3
// shows edge1, edge2 and dns, while one with 4, 5 or 9 shows no components. The agent "other"
// hangs on private token 1, so it would turn up in the rows of token 1 if matching went by the
// token's own ID.
class SharedTokenTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    fc.on("GET", "/api/v1/agents", 200,
          listBody({record(8, {{"name", "edge1"}, {"privateTokenId", 3}}),
                    record(9, {{"name", "edge2"}, {"privateTokenId", 3}}),
                    record(10, {{"name", "other"}, {"privateTokenId", 1}})}));
    fc.on("GET", "/api/v1/routers", 200, listBody({record(2, {{"name", "dns"}, {"privateTokenId", 3}})}));
  }
};

TEST_F(SharedTokenTest, ListCells) {
  // The second token's own ID is 3: components match the shared private token, not it.
  fc.on("GET", "/api/v1/sharedtokens", 200,
        listBody(
            {shared(3, "ops", 4, {{"ownerOrg", {{"id", 4}, {"name", "ops"}}}, {"sharedOrgs", Json::array()}}),
             shared(1, "team", 3,
                    {{"ownerOrg", {{"id", 0}, {"name", "sys"}}},
                     {"sharedOrgs", {record(5), record(6)}},
                     {"updatedAt", "2024-03-01T10:00:00Z"}})}));
  auto res = run({"sharedtoken", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The answer has token 3 first, the table is sorted by ID. Each component is written as
  // "name(id), " with a line break between two of them, so the cell is quoted and keeps its
  // trailing separator. Users is the number of shared organizations, 2 and 0 here, and an owner
  // with ID 0 shows as [system] whatever its name.
  EXPECT_EQ(res.out, kHeader +
                         "1,team,\"edge1(8), \nedge2(9), \",\"dns(2), \",st-1,2,[system],(3)pt3\n"
                         "3,ops,,,st-3,0,ops(4),(4)pt4\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/sharedtokens", "GET /api/v1/agents",
                                                 "GET /api/v1/routers"}));

  auto verbose = run({"st", "ls", "-v", "--csv"});
  // The verbose cells follow the private token: an empty one, as the record has no such value,
  // then the update time without its T and Z.
  EXPECT_NE(verbose.out.find(",(3)pt3,,2024-03-01 10:00:00\n"), std::string::npos) << verbose.out;
}

TEST_F(SharedTokenTest, AddChecksThePrivateTokenArgument) {
  auto bad = run({"sharedtoken", "add", "team", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err), "Error: privateToken ID must be a valid ID");
  auto one = run({"sharedtoken", "add", "team"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(firstLine(one.err), "Error: accepts 2 arg(s), received 1");
  // Both failures come from the arguments alone, so nothing may have been sent yet.
  EXPECT_TRUE(fc.requests().empty());

  fc.on("POST", "/api/v1/sharedtokens", 200, shared(7, "team", 5).dump());
  fc.on("GET", "/api/v1/sharedtokens", 200, listBody({shared(7, "team", 5)}));
  // The sign is accepted and the number is sent: "+5" arrives in the body as 5.
  auto res = run({"sharedtoken", "add", "team", "+5", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader + "7,team,,,st-7,0,[system],(5)pt5\n");
  auto body = Json::parse(sent("POST")[0].body);
  EXPECT_EQ(body["name"], "team");
  // The chosen ID travels in the nested object, while the flat privateTokenId stays 0.
  EXPECT_EQ(body["privateToken"]["id"], 5);
  EXPECT_EQ(body["privateTokenId"], 0);
  EXPECT_EQ(body["token"], "");
  EXPECT_EQ(body["sharedOrgs"], nullptr);
}

TEST_F(SharedTokenTest, UpdateQuestionsAndBodies) {
  fc.on("GET", "/api/v1/sharedtokens/1", 200, shared(1, "team", 3).dump());
  fc.on("GET", "/api/v1/sharedtokens/2", 200, shared(2, "ci", 4).dump());
  fc.on("PUT", "/api/v1/sharedtokens/1", 200, "{}");
  fc.on("PUT", "/api/v1/sharedtokens/2", 200, "{}");
  fc.on("GET", "/api/v1/sharedtokens", 200, listBody({shared(1, "team", 3), shared(2, "ci", 4)}));
  const std::string count = "Changing 2 shared token(s), are you sure? (y/N): ";
  const std::string privateQuestion =
      "Updating private token for a shared token could result in lost access to agents/routers for "
      "organizations, are you sure? (y/N): ";

  struct Case {
    std::vector<std::string> flags;
    std::string question;
    std::vector<std::pair<std::string, std::int64_t>> bodies;  // name and private token ID per PUT
  };
  // Without -p each token keeps its own private token, 3 and 4. Giving the flag switches to the
  // second question even when its value is 0 or -n is given too, so the flag's presence counts and
  // not its value.
  const Case cases[] = {
      {{}, count, {{"team", 3}, {"ci", 4}}},
      {{"-n", "new"}, count, {{"new", 3}, {"new", 4}}},
      {{"-p", "7"}, privateQuestion, {{"team", 7}, {"ci", 7}}},
      {{"--private-token-id", "0", "-n", "x"}, privateQuestion, {{"x", 0}, {"x", 0}}},
  };
  for (const auto& c : cases) {
    // Forgets the PUTs of the previous case, which would otherwise break the check after the
    // declined run and the count of two. The registered answers stay in force.
    fc.clearRecords();
    std::vector<std::string> args{"sharedtoken", "update", "1,2", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto declined = run(args, "n\n");
    EXPECT_EQ(declined.out, c.question);
    EXPECT_TRUE(sent("PUT").empty());

    auto res = run(args, "y\n");
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out.rfind(c.question + kHeader, 0), 0u) << res.out;
    auto puts = sent("PUT");
    // Stops the test here on a wrong count, because the loop below indexes both elements.
    ASSERT_EQ(puts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      auto body = Json::parse(puts[i].body);
      EXPECT_EQ(body["name"], c.bodies[i].first);
      EXPECT_EQ(body["privateToken"]["id"], c.bodies[i].second);
      // The record's ID is in the request path only; the body has 0 and an empty token.
      EXPECT_EQ(body["id"], 0);
      EXPECT_EQ(body["token"], "");
    }
  }

  // With -y nothing is asked; the closing list is fetched without the filter.
  fc.clearRecords();
  auto yes = run({"sharedtoken", "update", "1", "-p", "7", "-y", "-f", "name=t*", "--csv"});
  // Token 2 is listed though only token 1 was updated, and "ci" does not match t*. Token 1 still
  // shows pt3 because the list answer is fixed and does not follow the PUT.
  EXPECT_EQ(yes.out, kHeader +
                         "1,team,\"edge1(8), \nedge2(9), \",\"dns(2), \",st-1,0,[system],(3)pt3\n"
                         "2,ci,,,st-2,0,[system],(4)pt4\n");
  EXPECT_EQ(sent("PUT")[0].query, "name=t*");
  EXPECT_EQ(fc.requests("GET", "/api/v1/sharedtokens").back().query, "");
}

TEST_F(SharedTokenTest, UseSendsTheTokenAndListsEveryToken) {
  // The two PUT answers serve the two runs below in this order. The first is no JSON, so the
  // command succeeds only if it leaves the body of a successful answer alone.
  fc.on("PUT", "/api/v1/sharedtokens", 200, "not read");
  fc.on("PUT", "/api/v1/sharedtokens", 404, harness::errorBody("unknown token", "t-2"));
  fc.on("GET", "/api/v1/sharedtokens", 200, listBody({shared(2, "b", 9), shared(1, "a", 9)}));
  auto res = run({"sharedtoken", "use", "abc-def", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, kHeader + "1,a,,,st-1,0,[system],(9)pt9\n2,b,,,st-2,0,[system],(9)pt9\n");
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].target(), "/api/v1/sharedtokens");
  // Compared as text, since this also fixes the order of the fields and the unset ones being sent
  // as 0, "" or null.
  EXPECT_EQ(
      puts[0].body.rfind(R"({"id":0,"name":"","token":"abc-def","privateTokenId":0,"ownerOrgId":0,)"
                         R"("createdAt":null,"updatedAt":null,"privateToken":{"id":0,"name":"","token":"",)",
                         0),
      0u)
      << puts[0].body;
  EXPECT_EQ(Json::parse(puts[0].body)["sharedOrgs"], nullptr);

  fc.clearRecords();
  auto refused = run({"st", "use", "nope"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(firstLine(refused.err), "Error: unknown token (TraceID: t-2)");
  EXPECT_TRUE(fc.requests("GET", "/api/v1/sharedtokens").empty());
}

TEST_F(SharedTokenTest, InspectPrintsOneObjectPerToken) {
  fc.on("GET", "/api/v1/sharedtokens/1", 200, shared(1, "a", 3).dump());
  fc.on("GET", "/api/v1/sharedtokens/2", 200, shared(2, "b", 3).dump());
  auto res = run({"sharedtoken", "inspect", "1,2"});
  EXPECT_EQ(res.status, 0) << res;
  // The output is a run of objects with no array around them, so as a whole it is not one JSON
  // document and is checked as text.
  EXPECT_EQ(res.out.rfind("{\n \"id\": 1,\n \"name\": \"a\",\n \"token\": \"st-1\",\n", 0), 0u) << res.out;
  EXPECT_NE(res.out.find("\n}\n{\n \"id\": 2,\n"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.substr(res.out.size() - 3), "\n}\n");
}

TEST_F(SharedTokenTest, DeleteAsksThenListsWhatRemains) {
  fc.on("GET", "/api/v1/sharedtokens/2", 200, shared(2, "b", 3).dump());
  fc.on("DELETE", "/api/v1/sharedtokens/2", 200, "");
  fc.on("GET", "/api/v1/sharedtokens", 200, "[]");
  auto res = run({"sharedtoken", "delete", "2"}, "y\n");
  EXPECT_EQ(res.status, 0) << res;
  // The trailing + is the corner of the table border: an empty closing list still prints a table
  // and is no error.
  EXPECT_EQ(res.out.rfind("Components using the token(s) will stop working. Delete 1 Shared Token(s)? (y/N): "
                          "Removed 1 item(s)\n+",
                          0),
            0u)
      << res.out;
  auto missing = run({"st", "inspect"});
  EXPECT_EQ(firstLine(missing.err), "Error: need at least a filter or SharedToken ID");
}

}  // namespace
