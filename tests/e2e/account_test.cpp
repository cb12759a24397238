// The accounts family end to end: the Org cells of the list, the add and
// update bodies with their role flags, and lock and unlock with the preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;

// Concatenates one account as JSON text. `extra` goes in raw before the closing brace, so it has
// to start with a comma; nothing is escaped. account(1, "alice") gives {"id":1,"name":"alice"}.
std::string account(int id, const std::string& name, const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"" + extra + "}";
}

// Default(1) holds accounts 1 and 2 without roles; Ops(2) holds account 2 as admin(3).
const char* kOrgs = R"([{"id":1,"name":"Default","accounts":[{"id":2},{"id":1,"role":{"id":0}}]},
  {"id":2,"name":"Ops","accounts":[{"id":2,"name":"bob","role":{"id":3,"name":"admin"}}]}])";

class AccountTest : public harness::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // Account tables read the organizations after the accounts to fill the Org cells, so this
    // reply is registered up front. A test that brings its own controller has to register it
    // again.
    fc.on("GET", "/api/v1/orgs", 200, kOrgs);
  }
  // The targets of the requests of one method, in order.
  std::vector<std::string> targets(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& q : sent(method)) out.push_back(q.target());
    return out;
  }
};

TEST_F(AccountTest, ListOrgCellsAndAccountTypes) {
  // The accounts arrive as 3, 2, 1, 4 and have to come out sorted by ID. Types 1, 2 and 3 have
  // names; 7 has none and prints Unknown.
  fc.on("GET", "/api/v1/accounts", 200,
        "[" + account(3, "carol", R"(,"accountType":7,"locked":true,"createdAt":"2024-03-01T10:00:00Z")") +
            "," + account(2, "bob", R"(,"accountType":3,"email":"b@x","mfaEnabled":true)") + "," +
            account(1, "alice", R"(,"accountType":1)") + "," + account(4, "dan", R"(,"accountType":2)") +
            "]");
  auto res = run({"account", "list", "--csv", "-f", "name=*"});
  ASSERT_EQ(res.status, 0) << res;
  // Org cells are joined from kOrgs by account ID. Account 1 has role ID 0, which counts as no
  // role; account 2 is in two organizations, so its cell holds two lines and is quoted; 3 and 4
  // are in none and stay empty.
  EXPECT_EQ(res.out,
            "ID,Name,Org,Email,Account Type,Locked,MFA,Created,Updated\n"
            "1,alice,Default(1),,SystemAdmin,false,false,,\n"
            "2,bob,\"Default(1)\nOps(2), Role: admin(3)\",b@x,IDP User,false,true,,\n"
            "3,carol,,,Unknown,true,false,2024-03-01 10:00:00,\n"
            "4,dan,,,User,false,false,,\n");
  // The organizations are read without the filter.
  EXPECT_EQ(targets("GET"), (std::vector<std::string>{"/api/v1/accounts?name=*", "/api/v1/orgs"}));

  // The session is moved to a second controller whose accounts load but whose organizations fail.
  // Standard output has to stay empty, so the table may not be started before the second reply is
  // in.
  FakeController down;
  harness::writeSession(runner, down);
  down.on("GET", "/api/v1/accounts", 200, "[" + account(1, "alice") + "]");
  down.on("GET", "/api/v1/orgs", 500, harness::errorBody("no orgs", "t-9"));
  auto failed = run({"account", "list"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(firstLine(failed.err), "Error: no orgs (TraceID: t-9)");
}

TEST_F(AccountTest, AddSendsAFreshRecord) {
  fc.on("POST", "/api/v1/accounts", 200, account(9, "eve"));
  fc.on("GET", "/api/v1/accounts", 200, "[" + account(1, "alice") + "," + account(9, "eve") + "]");
  auto res = run({"account", "a", "eve", "--password", "pw", "-r", "2", "--lock", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // The row is drawn from the list reply, not from the flags: --lock was given, yet Locked is
  // false because that reply has no locked member. Account 1 is in the reply too and has to be
  // left out.
  EXPECT_EQ(res.out,
            "ID,Name,Org,Email,Account Type,Locked,MFA,Created,Updated\n9,eve,,,Unknown,false,false,,\n");
  auto posts = fc.requests("POST", "/api/v1/accounts");
  ASSERT_EQ(posts.size(), 1u);
  // The body is compared as text, so member order counts, as do the nulls for unset dates. -r 2
  // becomes a whole role object with only its ID filled in.
  EXPECT_EQ(
      posts[0].body,
      R"({"id":0,"name":"eve","accountType":0,"email":"","uid":"","password":"pw","salt":"","locked":true,)"
      R"("mfaEnabled":false,"attributes":null,"createdAt":null,"updatedAt":null,)"
      R"("role":{"id":2,"name":"","orgId":0,"description":"","accessRights":null}})");

  auto noName = run({"account", "add", "eve", "-n", "other"});
  EXPECT_EQ(noName.status, 1);
  EXPECT_EQ(firstLine(noName.err), "Error: unknown shorthand flag: 'n' in -n");
}

TEST_F(AccountTest, InspectMasksPasswordAndSalt) {
  fc.on("GET", "/api/v1/accounts/5", 200, account(5, "bob", R"(,"password":"hash","salt":"")"));
  auto res = run({"account", "inspect", "5"});
  ASSERT_EQ(res.status, 0) << res;
  // A password that is set turns into a mask, while an empty salt stays empty, so the output still
  // tells whether a value exists.
  EXPECT_NE(res.out.find(R"("password": "********",)"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find(R"("salt": "",)"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("hash"), std::string::npos);
}

TEST_F(AccountTest, UpdateFlagsOverTheFetchedRecord) {
  struct Case {
    std::vector<std::string> flags;
    std::string want;  // the fields of the body that differ from the fetched record
  };
  // Email, password, lock and role hold non-default values, so a field that a flag should leave
  // alone is noticed if it gets lost between GET and PUT.
  const std::string fetched = account(
      5, "bob",
      R"(,"email":"old@x","password":"hash","salt":"s","locked":true,"role":{"id":3,"name":"admin"})");
  // Builds the full expected PUT body. The role's name is fixed to admin because the flags replace
  // just the role's ID: -r 4 sends ID 4 with the fetched name.
  const auto body = [](const std::string& name, const std::string& email, const std::string& password,
                       const std::string& locked, int role) {
    return R"({"id":5,"name":")" + name + R"(","accountType":0,"email":")" + email +
           R"(","uid":"","password":")" + password + R"(","salt":"s","locked":)" + locked +
           R"(,"mfaEnabled":false,"attributes":null,"createdAt":null,"updatedAt":null,"role":{"id":)" +
           std::to_string(role) + R"(,"name":"admin","orgId":0,"description":"","accessRights":null}})";
  };
  // A role given with -r wins over --clear-role: the second case sends 4, not 0. The third shows
  // that --clear-role takes effect by being present, even with the value false.
  const Case cases[] = {
      // The fetched password is never sent back as a new one.
      {{"--email", "new@x"}, body("bob", "new@x", "", "true", 3)},
      {{"-r", "4", "--clear-role"}, body("bob", "old@x", "", "true", 4)},
      {{"--clear-role=false"}, body("bob", "old@x", "", "true", 0)},
      {{"--lock=false", "--password", "pw2", "-n", "robert"}, body("robert", "old@x", "pw2", "false", 3)},
  };
  fc.on("GET", "/api/v1/accounts/5", 200, fetched);
  fc.on("PUT", "/api/v1/accounts/5", 200, fetched);
  fc.on("GET", "/api/v1/accounts", 200, "[" + fetched + "]");
  for (const auto& c : cases) {
    // Drops the previous case's requests; without this the count of one PUT would fail from the
    // second case on.
    fc.clearRecords();
    std::vector<std::string> args = {"account", "update", "5", "-y", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    ASSERT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.want) << c.flags[0];
  }
}

TEST_F(AccountTest, UpdateListsTheChangedAccountsWithoutTheFilter) {
  fc.on("GET", "/api/v1/accounts?email=old*", 200, "[" + account(5, "bob", R"(,"email":"old@x")") + "]");
  fc.on("PUT", "/api/v1/accounts/5", 200, "{}");
  // The bare question mark keeps this reply for the request without a query. Bob's new address no
  // longer matches old*, so a closing list that kept the filter would lose him; account 6 is there
  // to be left out.
  fc.on("GET", "/api/v1/accounts?", 200,
        "[" + account(5, "bob", R"(,"email":"new@x")") + "," + account(6, "other") + "]");
  auto declined = run({"account", "update", "-f", "email=old*", "--email", "new@x"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Update 1 account(s)? (y/N): ");
  EXPECT_TRUE(fc.requests("PUT", "/api/v1/accounts/5").empty());

  auto res = run({"account", "update", "-f", "email=old*", "--email", "new@x", "--csv"}, "y\n");
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Update 1 account(s)? (y/N): ID,Name,Org,Email,Account Type,Locked,MFA,Created,Updated\n"
            "5,bob,,new@x,Unknown,false,false,,\n");
  EXPECT_EQ(fc.requests("PUT", "/api/v1/accounts/5")[0].query, "email=old*");
}

TEST_F(AccountTest, LockAndUnlockWithPreview) {
  const std::string bob = account(2, "bob");
  fc.on("GET", "/api/v1/accounts?name=b*", 200, "[" + bob + "]");
  fc.on("GET", "/api/v1/accounts?", 200,
        "[" + account(1, "alice") + "," + account(2, "bob", R"(,"locked":true)") + "]");
  fc.on("GET", "/api/v1/accounts/2", 200, bob);
  fc.on("PUT", "/api/v1/accounts/2/lock", 200, "");
  fc.on("PUT", "/api/v1/accounts/2/unlock", 200, "");
  const std::string header = "ID,Name,Org,Email,Account Type,Locked,MFA,Created,Updated\n";
  const std::string preview = "Affected accounts:\n" + header +
                              "2,bob,\"Default(1)\nOps(2), Role: admin(3)\",,Unknown,false,false,,\n\n";
  const std::string after = header + "2,bob,\"Default(1)\nOps(2), Role: admin(3)\",,Unknown,true,false,,\n";

  auto declined = run({"account", "lock", "-f", "name=b*", "--csv"}, "no\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, preview + "Lock 1 accounts(s)? (y/N): ");
  EXPECT_TRUE(targets("PUT").empty());

  fc.clearRecords();
  auto locked = run({"account", "lock", "-f", "name=b*", "--csv"}, "y\n");
  ASSERT_EQ(locked.status, 0) << locked;
  EXPECT_EQ(locked.out, preview + "Lock 1 accounts(s)? (y/N): " + after);
  // The lock carries no query; the preview the filter; the closing list none,
  // so that an account that no longer matches is still shown.
  EXPECT_EQ(targets("PUT"), std::vector<std::string>{"/api/v1/accounts/2/lock"});
  // Two filtered reads come before the question, the second followed by the organizations for the
  // preview's Org cells; the last pair draws the closing table.
  EXPECT_EQ(targets("GET"), (std::vector<std::string>{"/api/v1/accounts?name=b*", "/api/v1/accounts?name=b*",
                                                      "/api/v1/orgs", "/api/v1/accounts", "/api/v1/orgs"}));

  fc.clearRecords();
  // An ID with -y prints no preview and no question. The row still says locked because the
  // controller's list reply is fixed; what proves the unlock is the PUT target.
  auto unlocked = run({"account", "unlock", "2", "-y", "--csv"});
  ASSERT_EQ(unlocked.status, 0) << unlocked;
  EXPECT_EQ(unlocked.out, after);
  EXPECT_EQ(targets("PUT"), std::vector<std::string>{"/api/v1/accounts/2/unlock"});
}

TEST_F(AccountTest, LockWithoutMatches) {
  fc.on("GET", "/api/v1/accounts?name=x", 200, "[]");
  fc.on("GET", "/api/v1/accounts?", 200, "[" + account(1, "alice") + "]");
  auto none = run({"account", "lock", "-f", "name=x"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: requested item(s) does not exists");

  auto accepted = run({"account", "lock", "-f", "name=x", "--accept-empty", "--csv"}, "y\n");
  ASSERT_EQ(accepted.status, 0) << accepted;
  const std::string header = "ID,Name,Org,Email,Account Type,Locked,MFA,Created,Updated\n";
  // With nothing selected both tables shrink to their header and the question counts 0. Alice is
  // in the closing reply but was not changed, so she has no row.
  EXPECT_EQ(accepted.out, "Affected accounts:\n" + header + "\nLock 0 accounts(s)? (y/N): " + header);
  EXPECT_TRUE(targets("PUT").empty());
}

}  // namespace
