// The identity providers family end to end: the client secret masked in
// every printed form, the verbose and owner columns, the add body, each
// update flag over the fetched record, the UID-to-role grammar's messages
// and the conflict of -u with --clear-uid-role.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// The complete record, with values the expected texts below repeat: the time 2024-03-01T10:00:00Z
// prints as "2024-03-01 10:00:00", and the two mappings print as alice:3 and bob:4. A change here
// has to be carried into those strings.
const Json kKeycloak =
    record(2, {{"orgId", 4},
               {"clientId", "demo"},
               {"clientSecret", "s3cr3t-value"},
               {"baseURL", "https://idp.example.com"},
               {"scopes", "openid offline_access"},
               {"identifier", "groups"},
               {"roleRequired", true},
               {"createdAt", "2024-03-01T10:00:00Z"},
               {"uidToRoles", {{{"uid", "alice"}, {"roleID", 3}}, {{"uid", "bob"}, {"roleID", 4}}}}});
// The sparse counterpart. It sets neither secret nor mappings, so its rows show what an unset
// field prints as: an empty cell, or false for Role Required.
const Json kPlain = record(1, {{"orgId", 3}, {"clientId", "other"}});

class IdpTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // Record 2 is served before record 1, while the tests expect row 1 first, so each full listing
    // also checks that the rows are sorted by ID.
    fc.on("GET", "/api/v1/idps", 200, listBody({kKeycloak, kPlain}));
  }
};

TEST_F(IdpTest, SecretMaskedInEveryForm) {
  auto csv = run({"idp", "list", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv;
  EXPECT_EQ(csv.out,
            "ID,Org ID,Client ID,Client Secret,BaseURL,Scopes\n"
            "1,3,other,,,\n"
            "2,4,demo,********,https://idp.example.com,openid offline_access\n");

  auto json = run({"idp", "list", "-j"});
  EXPECT_EQ(json.status, 0) << json;
  auto rows = Json::parse(json.out);
  // An unset secret stays an empty string rather than becoming asterisks, so the reader can still
  // tell whether one is set.
  EXPECT_EQ(rows[0]["clientSecret"], "");
  EXPECT_EQ(rows[1]["clientSecret"], "********");

  auto table = run({"idps", "ls"});
  // Cells are padded to the header's width: demo fills the 9 characters of "Client ID" and the 8
  // asterisks the 13 of "Client Secret", each followed by one space.
  EXPECT_NE(table.out.find("| demo      | ********      |"), std::string::npos) << table.out;

  auto verbose = run({"idp", "list", "-v", "--csv"});
  // The mappings share one cell, separated by a newline, which is why the CSV output puts that
  // cell in quotes.
  EXPECT_EQ(
      verbose.out,
      "ID,Org ID,Client ID,Client Secret,BaseURL,Scopes,Identifier,Role Required,UID Role,Created,Updated\n"
      "1,3,other,,,,,false,,,\n"
      "2,4,demo,********,https://idp.example.com,openid offline_access,groups,true,\"alice:3\nbob:4\","
      "2024-03-01 10:00:00,\n");

  // Inspect reads the single record from its own path, which SetUp does not serve.
  fc.on("GET", "/api/v1/idps/2", 200, kKeycloak.dump());
  auto inspect = run({"idp", "inspect", "2"});
  EXPECT_EQ(inspect.status, 0) << inspect;
  EXPECT_NE(inspect.out.find("  \"clientSecret\": \"********\",\n"), std::string::npos) << inspect.out;
  // Searching for the beginning of the secret, not the whole value, also catches a form that
  // prints it cut short.
  for (const auto* out : {&csv.out, &json.out, &table.out, &verbose.out, &inspect.out})
    EXPECT_EQ(out->find("s3cr3t"), std::string::npos) << *out;
}

TEST_F(IdpTest, OwnerColumnsForSystemAdministrators) {
  FakeController admin;
  // The session now leads to this second controller, so the list and the ownerships come from
  // admin and not from fc. The ownership whose resourceId is 1 supplies the last two columns of
  // record 1, each as name(id).
  harness::writeSession(runner, admin, {{"accountType", "1"}});
  admin.on("GET", "/api/v1/idps", 200, listBody({kPlain}));
  admin.on("GET", "/api/v1/ownerships", 200,
           R"([{"resourceId":1,"org":{"id":3,"name":"ops"},"account":{"id":1,"name":"root"}}])");
  auto res = run({"idp", "list", "--csv"});
  EXPECT_EQ(
      res.out,
      "ID,Org ID,Client ID,Client Secret,BaseURL,Scopes,Organization,Creator\n1,3,other,,,,ops(3),root(1)\n");
  EXPECT_EQ(admin.requests("GET", "/api/v1/ownerships")[0].query, "resource_type=idp");
}

TEST_F(IdpTest, AddBody) {
  fc.on("POST", "/api/v1/idps", 200, record(7).dump());
  auto res = run({"idp", "add", "--org", "2", "--client-id", "demo", "--base-url", "https://idp.example.com",
                  "-u", "alice:3,bob:4", "--client-secret", "s3cr3t", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Org ID,Client ID,Client Secret,BaseURL,Scopes\n");  // 7 is not in the list
  ASSERT_EQ(sent("POST").size(), 1u);
  // The request carries the real secret.
  EXPECT_EQ(
      sent("POST")[0].body,
      R"({"id":0,"orgId":2,"clientId":"demo","clientSecret":"s3cr3t","baseURL":"https://idp.example.com",)"
      R"("scopes":"","identifier":"","roleRequired":false,"createdAt":null,"updatedAt":null,)"
      R"("uidToRoles":[{"uid":"alice","roleID":3},{"uid":"bob","roleID":4}]})");

  // Without this, index 0 below would still be the first add's request.
  fc.clearRecords();
  // With no -u the mappings go out as null, not as an empty list, and the other fields not given
  // as "" or 0.
  auto bare = run({"idp", "add", "--scopes", "a b", "-i", "sub", "-r"});
  EXPECT_EQ(bare.status, 0) << bare;
  EXPECT_EQ(
      sent("POST")[0].body,
      R"({"id":0,"orgId":0,"clientId":"","clientSecret":"","baseURL":"","scopes":"a b","identifier":"sub",)"
      R"("roleRequired":true,"createdAt":null,"updatedAt":null,"uidToRoles":null})");

  auto arg = run({"idp", "add", "x"});
  EXPECT_EQ(arg.status, 1);
  EXPECT_EQ(firstLine(arg.err), "Error: unknown command \"x\" for \"zelk idp add\"");
}

TEST_F(IdpTest, UIDToRoleMessagesSendNothing) {
  struct Case {
    std::string value, err;
  };
  // The value is split at commas, then each part at its first colon. "a:1," leaves an empty last
  // part, "a:1:2" leaves "1:2" as the role, and the blank in "a: 1" is not trimmed, so neither
  // role parses as a number.
  const Case cases[] = {
      {"a:1,", "Error: Invalid format for UID To Role: []"},
      {"a", "Error: Invalid format for UID To Role: [a]"},
      {"a:1:2", "Error: parsing \"1:2\": invalid syntax"},
      {"a: 1", "Error: parsing \" 1\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto res = run({"idp", "add", "-u", c.value});
    EXPECT_EQ(res.status, 1) << c.value;
    EXPECT_EQ(firstLine(res.err), c.err) << c.value;
  }
  // Checked once after all the cases, for every method and path: a bad mapping is refused before
  // anything is sent.
  EXPECT_TRUE(fc.requests().empty());
}

// The update sends the fetched record whole, changed by the flags given.
TEST_F(IdpTest, UpdateFlagsOverTheFetchedRecord) {
  Json three = kKeycloak;
  // Carol exists only in the record served by its own path, so a body built from the list's copy
  // of record 2 would lack her and fail the comparison.
  three["uidToRoles"].push_back({{"uid", "carol"}, {"roleID", 5}});
  fc.on("GET", "/api/v1/idps/2", 200, three.dump());
  fc.on("PUT", "/api/v1/idps/2", 200, "{}");

  struct Case {
    std::vector<std::string> flags;
    Json changes;  // the keys of the fetched record that the body changes
  };
  // A flag counts by being present, not by its value: an empty --client-secret erases the secret,
  // and --clear-uid-role=false clears the mappings too. -u replaces all three mappings instead of
  // adding to them, and -y alone still sends the record unchanged but for updatedAt.
  const Case cases[] = {
      {{"--client-id", "new"}, {{"clientId", "new"}}},
      {{"--client-secret", ""}, {{"clientSecret", ""}}},
      {{"--base-url", "https://b.example.com"}, {{"baseURL", "https://b.example.com"}}},
      {{"--scopes", "openid"}, {{"scopes", "openid"}}},
      {{"-i", "roles"}, {{"identifier", "roles"}}},
      {{"-o", "9"}, {{"orgId", 9}}},
      {{"-r=false"}, {{"roleRequired", false}}},
      {{"-u", "x:1"}, {{"uidToRoles", {{{"uid", "x"}, {"roleID", 1}}}}}},
      {{"--clear-uid-role"}, {{"uidToRoles", Json::array()}}},
      {{"--clear-uid-role=false"}, {{"uidToRoles", Json::array()}}},
      {{"-y"}, Json::object()},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"idp", "update", "2", "-y", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u) << c.flags[0];
    Json want = three;
    // The merge replaces top-level keys whole, so a case's uidToRoles takes the place of the full
    // list.
    want.update(c.changes);
    want["updatedAt"] = nullptr;
    EXPECT_EQ(Json::parse(puts[0].body), want) << c.flags[0] << ": " << puts[0].body;
  }
}

TEST_F(IdpTest, UIDRoleAndClearTogetherFailAfterTheQuestion) {
  fc.on("GET", "/api/v1/idps/2", 200, kKeycloak.dump());
  // Without -y the command asks first and reads the answer from the input given here. The conflict
  // is reported only after that "y", so the question is already in the output.
  auto res = run({"idp", "update", "2", "-u", "x:1", "--clear-uid-role"}, "y\n");
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "Changing 1 IDP(s), are you sure? (y/N): ");
  EXPECT_EQ(firstLine(res.err), "Error: flags: uid-role and clear-uid-role, cannot be used together");
  EXPECT_TRUE(sent("PUT").empty());

  // -f picks the records to change and is not itself a change, so alone it does not count as a
  // flag.
  auto none = run({"idp", "update", "-f", "orgId=4"});
  EXPECT_EQ(firstLine(none.err), "Error: no flags provided");
}

}  // namespace
