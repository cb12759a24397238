// The organizations family end to end: the list cells, the fresh bodies of
// add and update with their lifetimes and identity provider, assign and
// unassign, MFA enforcement, and the switch of the session's organization.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;

// A provider record with each field at its zero value, in the key order zelk sends. Request bodies
// are compared as text, so the order of the keys and the difference between null and an empty
// string both count here.
const char* kZeroIDP =
    R"({"id":0,"orgId":0,"clientId":"","clientSecret":"","baseURL":"","scopes":"","identifier":"",)"
    R"("roleRequired":false,"createdAt":null,"updatedAt":null,"uidToRoles":null})";

// The body of add and update: a fresh organization.
std::string orgBody(const std::string& name, bool locked, const std::string& access,
                    const std::string& refresh, bool mfa, const std::string& idp = kZeroIDP) {
  // The lifetimes go in as quoted text and must already be in the form zelk sends: a flag of 90s
  // is expected here as 1m30s. The ID stays 0 for an update too, since the organization is named
  // by the path of the request and not by its body.
  return R"({"id":0,"name":")" + name + R"(","locked":)" + (locked ? "true" : "false") + R"(,"accessTTL":")" +
         access + R"(","refreshTTL":")" + refresh + R"(","requireMFA":)" + (mfa ? "true" : "false") +
         R"(,"createdAt":null,"updatedAt":null,"accounts":null,"idp":)" + idp + "}";
}

// Shared by the list, inspect and update tests. The text s3 occurs in it once, as the provider's
// secret, which lets the inspect test search the whole output for a leak. One account has a role
// and the other has none, to cover both forms of the Accounts cell.
const char* kOrg3 =
    R"({"id":3,"name":"Ops","locked":true,"accessTTL":"10m0s","refreshTTL":"1h0m0s","requireMFA":true,)"
    R"("accounts":[{"id":1,"name":"alice"},{"id":2,"name":"bob","role":{"id":4,"name":"admin"}}],)"
    R"("idp":{"id":3,"clientId":"c3","clientSecret":"s3"}})";

class OrganizationTest : public harness::FamilyTest {
 protected:
  // The target and body of every request of one method, in order.
  std::vector<std::string> sentWithBodies(const std::string& method) const {
    // A request without a body gives its target alone, with no trailing blank, so the same helper
    // serves the PUTs that carry an account and the MFA POSTs that carry nothing.
    std::vector<std::string> out;
    for (const auto& q : sent(method)) out.push_back(q.target() + (q.body.empty() ? "" : " " + q.body));
    return out;
  }
};

TEST_F(OrganizationTest, ListCells) {
  // The answer gives organization 3 before 1, while the table is expected in order of ID.
  // Organization 1 has its refresh lifetime as a number of nanoseconds: 86400000000000 is 86400
  // seconds, shown as 24h0m0s. It has no accounts, provider or locked member, which become an
  // empty cell, 0 and false.
  fc.on(
      "GET", "/api/v1/orgs", 200,
      std::string("[") + kOrg3 +
          R"(,{"id":1,"name":"Default","accessTTL":"5m0s","refreshTTL":86400000000000,"updatedAt":"2024-03-01T10:00:00Z"}])");
  auto res = run({"org", "ls", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // Each account takes a line of its own within one cell, and the role is added just for bob, who
  // has one. The cell holds a line break and a comma, hence the CSV quotes around it.
  EXPECT_EQ(res.out,
            "ID,Name,Accounts,IDP ID,Access TTL,Refresh TTL,Locked,MFA\n"
            "1,Default,,0,5m0s,24h0m0s,false,false\n"
            "3,Ops,\"alice(1)\nbob(2), Role: admin(4)\",3,10m0s,1h0m0s,true,true\n");
  auto verbose = run({"orgs", "list", "-v", "--csv"});
  EXPECT_EQ(firstLine(verbose.out),
            "ID,Name,Accounts,IDP ID,Access TTL,Refresh TTL,Locked,MFA,Created,Updated");
  // Organization 1 has an updatedAt but no createdAt, so the Created cell between the two commas
  // is empty while Updated is filled.
  EXPECT_NE(verbose.out.find(",false,false,,2024-03-01 10:00:00\n"), std::string::npos) << verbose;
}

TEST_F(OrganizationTest, InspectMasksTheProviderSecret) {
  fc.on("GET", "/api/v1/orgs/3", 200, kOrg3);
  auto res = run({"organization", "inspect", "3"});
  ASSERT_EQ(res.status, 0) << res;
  // Both checks are needed: the mask must stand in place of the secret, and the secret itself must
  // not turn up elsewhere in the record.
  EXPECT_NE(res.out.find(R"("clientSecret": "********")"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("s3"), std::string::npos) << res.out;
}

TEST_F(OrganizationTest, AddSendsLifetimeDefaults) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // An empty lifetime flag counts like one not given, so the first two cases expect the same
  // defaults of 5m0s and 24h0m0s. In the third, 90s is normalized to 1m30s and 2h to 2h0m0s.
  const Case cases[] = {
      {{}, orgBody("Sales", false, "5m0s", "24h0m0s", false)},
      {{"-e", "", "--refresh-expire", ""}, orgBody("Sales", false, "5m0s", "24h0m0s", false)},
      {{"-e", "90s", "--refresh-expire", "2h", "--lock"}, orgBody("Sales", true, "1m30s", "2h0m0s", false)},
  };
  for (const auto& c : cases) {
    // A new controller for each case keeps the count of POSTs at one, and writing the session
    // again points the shared runner at it.
    FakeController ctl;
    harness::writeSession(runner, ctl);
    ctl.on("POST", "/api/v1/orgs", 200, R"({"id":7,"name":"Sales"})");
    ctl.on("GET", "/api/v1/orgs", 200,
           R"([{"id":1,"name":"Default"},{"id":7,"name":"Sales","accessTTL":"5m0s"}])");
    std::vector<std::string> args = {"org", "a", "Sales", "--csv"};  // the alias is add's
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runner.run(args);
    ASSERT_EQ(res.status, 0) << res;
    // The row comes from the list fetched after the POST, not from the body sent: the list gives
    // no refreshTTL for organization 7, hence 0s. Of the two organizations listed, just the new
    // one, known by the ID in the POST's answer, is printed.
    EXPECT_EQ(res.out,
              "ID,Name,Accounts,IDP ID,Access TTL,Refresh TTL,Locked,MFA\n7,Sales,,0,5m0s,0s,false,false\n");
    auto posts = ctl.requests("POST", "/api/v1/orgs");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, c.body);
  }

  // A bare number is refused instead of being taken as seconds, and the message is the duration
  // parser's own.
  auto bad = run({"org", "add", "Sales", "-e", "90"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err), R"(Error: time: missing unit in duration "90")");
  EXPECT_TRUE(fc.requests().empty());
}

// Values without a flag are taken over from the stored organization, but its ID and accounts are
// not: the body has ID 0 and null accounts although the stored record has both. That keeps an
// update from writing back a stale list of accounts.
TEST_F(OrganizationTest, UpdateBuildsAFreshBody) {
  const std::string idp7 =
      R"({"id":7,"orgId":3,"clientId":"c7","clientSecret":"s7","baseURL":"https://idp"})";
  const std::string fullIdp7 =
      R"({"id":7,"orgId":3,"clientId":"c7","clientSecret":"s7","baseURL":"https://idp","scopes":"",)"
      R"("identifier":"","roleRequired":false,"createdAt":null,"updatedAt":null,"uidToRoles":null})";
  // The stored provider filled up with zero values. It is what the body must hold whenever no
  // other provider is chosen, so that an update of the name or a lifetime doesn't drop the
  // provider.
  const std::string idp3 =
      R"({"id":3,"orgId":0,"clientId":"c3","clientSecret":"s3","baseURL":"","scopes":"","identifier":"",)"
      R"("roleRequired":false,"createdAt":null,"updatedAt":null,"uidToRoles":null})";
  struct Case {
    std::vector<std::string> flags;
    std::string body;
    bool fetchesIdp7 = false;
  };
  // An empty -e resets the access lifetime to the default 5m0s and does not keep the stored 10m0s,
  // whereas the refresh lifetime, not mentioned, stays at 1h0m0s. A provider ID of 0 means no
  // change, so provider 3 remains. An ID of 7 makes zelk look that provider up and embed its whole
  // record.
  const Case cases[] = {
      {{"--lock=false"}, orgBody("Ops", false, "10m0s", "1h0m0s", true, idp3)},
      {{"-e", ""}, orgBody("Ops", true, "5m0s", "1h0m0s", true, idp3)},
      {{"-i", "0", "-n", "Ops2"}, orgBody("Ops2", true, "10m0s", "1h0m0s", true, idp3)},
      {{"-i", "7", "--refresh-expire", "3h"}, orgBody("Ops", true, "10m0s", "3h0m0s", true, fullIdp7), true},
  };
  for (const auto& c : cases) {
    FakeController ctl;
    harness::writeSession(runner, ctl);
    ctl.on("GET", "/api/v1/orgs/3", 200, kOrg3);
    ctl.on("GET", "/api/v1/idps/3", 200, R"({"id":3,"clientId":"c3","clientSecret":"s3"})");
    ctl.on("GET", "/api/v1/idps/7", 200, idp7);
    ctl.on("PUT", "/api/v1/orgs/3", 200, "{}");
    ctl.on("GET", "/api/v1/orgs", 200, std::string("[") + kOrg3 + "]");
    std::vector<std::string> args = {"org", "update", "3", "-y", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runner.run(args);
    ASSERT_EQ(res.status, 0) << res;
    auto puts = ctl.requests("PUT", "/api/v1/orgs/3");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.body) << c.flags[0];
    // The lookup of provider 7 must happen when it is asked for and not otherwise; the body alone
    // would not show a needless request.
    EXPECT_EQ(ctl.requests("GET", "/api/v1/idps/7").size(), c.fetchesIdp7 ? 1u : 0u);
  }

  // The loop left the session pointing at a controller that has since been destroyed. It has to be
  // written again for the fixture's own controller before the next run.
  harness::writeSession(runner, fc);
  fc.on("GET", "/api/v1/orgs/3", 200, kOrg3);
  // Declining is no failure: the status is 0 and the organization is left alone. The question has
  // no line break after it, so the output ends with its blank.
  auto declined = run({"org", "update", "3", "--lock"}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out,
            "Updating organization(s) will affect users of the organization(s), are you sure? (y/N): ");
  EXPECT_TRUE(sentWithBodies("PUT").empty());
}

TEST_F(OrganizationTest, AssignAndUnassign) {
  fc.on("GET", "/api/v1/orgs/1", 200, R"({"id":1,"name":"a"})");
  fc.on("GET", "/api/v1/orgs/2", 200, R"({"id":2,"name":"b"})");
  fc.on("PUT", "/api/v1/orgs/1/assign", 200, "");
  fc.on("PUT", "/api/v1/orgs/2/assign", 200, "");
  fc.on("PUT", "/api/v1/orgs/1/unassign", 200, "");
  fc.on("GET", "/api/v1/orgs?", 200, R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c"}])");
  // The lambda is called on the spot with role 2. The account is a fresh record in which just its
  // own ID and the role's ID are set, so nothing stored about account 5 is sent back.
  const std::string member = [](int role) {
    return R"({"id":5,"name":"","accountType":0,"email":"","uid":"","password":"","salt":"","locked":false,)"
           R"("mfaEnabled":false,"attributes":null,"createdAt":null,"updatedAt":null,"role":{"id":)" +
           std::to_string(role) + R"(,"name":"","orgId":0,"description":"","accessRights":null}})";
  }(2);
  auto res = run({"org", "assign", "1,2", "-a", "5", "-r", "2", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // The list also holds organization 3, which was not named on the command line and so must not
  // appear in the table.
  EXPECT_EQ(res.out,
            "ID,Name,Accounts,IDP ID,Access TTL,Refresh TTL,Locked,MFA\n1,a,,0,0s,0s,false,false\n"
            "2,b,,0,0s,0s,false,false\n");
  // One PUT for each organization, in the order of the argument, with the same account body.
  EXPECT_EQ(sentWithBodies("PUT"),
            (std::vector<std::string>{"/api/v1/orgs/1/assign " + member, "/api/v1/orgs/2/assign " + member}));

  // Drops the PUTs of the assign run, so that the checks below see what unassign sends and nothing
  // else.
  fc.clearRecords();
  // An empty line counts as no, which is the default the capital N in the question announces.
  auto declined = run({"org", "unassign", "1", "-a", "5"}, "\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.out, "Unassign account from 1 organization(s)? (y/N): ");
  EXPECT_TRUE(sentWithBodies("PUT").empty());
  auto un = run({"org", "unassign", "1", "-a", "5", "--csv"}, "yes\n");
  ASSERT_EQ(un.status, 0) << un;
  std::string zeroRole = member;
  // Unassign sends the same account with role 0. The 14 characters replaced are the text from the
  // opening quote of "role" to the digit 2, so that digit alone changes; a longer pattern would
  // need a new count.
  zeroRole.replace(zeroRole.find(R"("role":{"id":2)"), 14, R"("role":{"id":0)");
  EXPECT_EQ(sentWithBodies("PUT"), std::vector<std::string>{"/api/v1/orgs/1/unassign " + zeroRole});

  // Both verbs refuse to run without an account, since there would be nobody to assign or to
  // remove.
  for (const char* verb : {"assign", "unassign"}) {
    auto missing = run({"org", verb, "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(firstLine(missing.err), "Error: required flag(s) \"account\" not set");
  }
}

TEST_F(OrganizationTest, MFAEnforcement) {
  fc.on("GET", "/api/v1/orgs?name=o*", 200, R"([{"id":1,"name":"o1"},{"id":2,"name":"o2"}])");
  fc.on("GET", "/api/v1/orgs?", 200, R"([{"id":1,"name":"o1","requireMFA":true},{"id":2,"name":"o2"}])");
  fc.on("POST", "/api/v1/orgs/1/enable-mfa", 200, "");
  fc.on("POST", "/api/v1/orgs/2/enable-mfa", 500, harness::errorBody("refused", "t-2"));
  fc.on("POST", "/api/v1/orgs/1/disable-mfa", 200, "");
  fc.on("GET", "/api/v1/orgs/1", 200, R"({"id":1,"name":"o1"})");
  // The filter is resolved before the question is put, which is how it can name the count of 2. No
  // POST may go out until the answer is yes.
  auto declined = run({"org", "mfa", "enable", "-f", "name=o*"}, "n\n");
  EXPECT_EQ(declined.out, "Enable MFA enforcement for 2 organization(s)? (y/N): ");
  EXPECT_TRUE(sentWithBodies("POST").empty());

  // Organization 1 is handled before organization 2 is refused, so the run ends with status 1
  // after the first change has already been made. Nothing here takes that change back.
  auto failed = run({"org", "mfa", "enable", "-f", "name=o*"}, "y\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(firstLine(failed.err), "Error: refused (TraceID: t-2)");
  // The filter's query travels along on the POSTs as well as on the lookup; with an ID as
  // argument, as in the disable run below, the target has no query.
  EXPECT_EQ(sentWithBodies("POST"), (std::vector<std::string>{"/api/v1/orgs/1/enable-mfa?name=o*",
                                                              "/api/v1/orgs/2/enable-mfa?name=o*"}));

  fc.clearRecords();
  auto disabled = run({"org", "mfa", "disable", "1", "-y", "--csv"});
  ASSERT_EQ(disabled.status, 0) << disabled;
  // The MFA cell says true after a disable because the row is read from the list answer, which
  // still has requireMFA set for organization 1. The cell shows what the controller lists, not
  // what was asked for.
  EXPECT_EQ(disabled.out,
            "ID,Name,Accounts,IDP ID,Access TTL,Refresh TTL,Locked,MFA\n1,o1,,0,0s,0s,false,true\n");
  EXPECT_EQ(sentWithBodies("POST"), std::vector<std::string>{"/api/v1/orgs/1/disable-mfa"});
}

// --- organization select ---

std::string whoami(int current, const std::string& attached) {
  // The attached organizations are passed as JSON text and pasted in unquoted, so the caller must
  // give a complete array, such as [] for none.
  return R"({"org":{"id":)" + std::to_string(current) + R"(},"attachedOrgs":)" + attached + "}";
}

// The names are chosen for the clashes they cause: organization 2 is named 1, which is also the ID
// of Default, and Sales Team has a blank in it, which a prompt reading one word cannot take whole.
const char* kThreeOrgs = R"([{"id":1,"name":"Default"},{"id":2,"name":"1"},{"id":3,"name":"Sales Team"}])";

// Deriving from OrganizationTest shares its helpers without running its tests again, as googletest
// ties each test to the fixture it names.
class SelectTest : public OrganizationTest {
 protected:
  // The stored access token, whether zelk wrote the file back (keys in lower
  // case) or not.
  std::string stored() {
    auto c = harness::readConfig(runner.configPath());
    return c.count("accesstoken") ? c["accesstoken"] : c["accessToken"];
  }
  static std::vector<std::string> selected(const FakeController& ctl) {
    std::vector<std::string> out;
    // An empty result means that no switch was asked for, which the tests tell apart from a switch
    // that failed.
    for (const auto& q : ctl.requests("POST", "/api/v1/auth/select-org")) out.push_back(q.body);
    return out;
  }
  static void allowSelect(FakeController& ctl) {
    ctl.on("POST", "/api/v1/auth/select-org", 200,
           harness::Tokens{"access-token-3", "refresh-token-3"}.json());
  }
};

TEST_F(SelectTest, ByArgument) {
  struct Case {
    std::string arg;
    int whoamiStatus;
    std::string out, err;
    std::vector<std::string> bodies;
  };
  // An ID works even when who-am-I fails, since the lookup then serves just to find a name to
  // show. A name depends on the lookup and must match in case: Default becomes ID 1, while default
  // ends in an error before any selection is sent.
  const Case cases[] = {
      {"3", 200, "Switched to organization \"Sales Team\".\n", "", {R"({"orgId":3})"}},
      // Not attached, or who-am-I failing: the selection decides, the text as typed is shown.
      {"+5", 200, "Switched to organization \"+5\".\n", "", {R"({"orgId":5})"}},
      {"3", 500, "Switched to organization \"3\".\n", "", {R"({"orgId":3})"}},
      {"Default", 200, "Switched to organization \"Default\".\n", "", {R"({"orgId":1})"}},
      {"default", 200, "", "Error: organization \"default\" not found in your attached organizations", {}},
      {"Sales", 500, "", "Error: failed to resolve organization name: boom (TraceID: t-w)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    FakeController ctl;
    harness::writeSession(runner, ctl);
    allowSelect(ctl);
    ctl.on("GET", "/api/v1/auth/whoami", c.whoamiStatus,
           c.whoamiStatus == 200 ? whoami(1, kThreeOrgs) : harness::errorBody("boom", "t-w"));
    auto res = run({"org", "select", c.arg});
    EXPECT_EQ(res.status, c.err.empty() ? 0 : 1) << res;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(firstLine(res.err), c.err);
    EXPECT_EQ(selected(ctl), c.bodies);
    // The stored token shows whether the switch took effect: the new one after success, the
    // session's old one after an error.
    EXPECT_EQ(stored(), c.err.empty() ? "access-token-3" : harness::kAccessToken);
    auto whoReq = ctl.requests("GET", "/api/v1/auth/whoami");
    // Who-am-I is asked exactly once in each case, for an ID as for a name.
    ASSERT_EQ(whoReq.size(), 1u);
    EXPECT_EQ(whoReq[0].query, "");
  }
}

TEST_F(SelectTest, WithoutArgument) {
  struct Case {
    std::string name, whoami, input, out, err;
    std::vector<std::string> bodies;
  };
  // The Name column is as wide as its longest entry, the 10 letters of Sales Team with a blank on
  // each side. The prompt ends without a line break and the input is not echoed, so the next
  // message follows it on the same line.
  const std::string table =
      "\n+----+------------+\n| ID |    Name    |\n+----+------------+\n| 1  | Default    |\n| 2  | 1        "
      "  |\n"
      "| 3  | Sales Team |\n+----+------------+\n\nSelect organization (by ID or Name): ";
  // With a single organization there is no prompt: if it is the current one, no request is sent.
  // With several, choosing the current one still sends a selection. The prompt skips blanks before
  // the word and stops at the next, so Sales Team is read as Sales and refused; an input that ends
  // at once gives an empty word.
  const Case cases[] = {
      {"only one, current",
       whoami(4, R"([{"id":4,"name":"Solo"}])"),
       "",
       "Already in the only available organization \"Solo\".\n",
       "",
       {}},
      {"only one, another",
       whoami(1, R"([{"id":4,"name":"Solo"}])"),
       "",
       "Auto-selecting the only available organization \"Solo\".\nSwitched to organization \"Solo\".\n",
       "",
       {R"({"orgId":4})"}},
      {"none", whoami(1, "[]"), "", "", "Error: account is not a member of any organization", {}},
      // The first organization whose ID or name is the word: "1" is Default's ID before it is a name.
      {"several, by ID first",
       whoami(1, kThreeOrgs),
       "1\n",
       table + "Switched to organization \"Default\".\n",
       "",
       {R"({"orgId":1})"}},
      {"several, by name",
       whoami(1, kThreeOrgs),
       "  Default  \n",
       table + "Switched to organization \"Default\".\n",
       "",
       {R"({"orgId":1})"}},
      {"one word only", whoami(1, kThreeOrgs), "Sales Team\n", table, "Error: invalid selection: Sales", {}},
      {"empty answer", whoami(1, kThreeOrgs), "", table, "Error: invalid selection: ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeController ctl;
    harness::writeSession(runner, ctl);
    ctl.on("GET", "/api/v1/auth/whoami", 200, c.whoami);
    ctl.on("POST", "/api/v1/auth/select-org", 200,
           harness::Tokens{"access-token-3", "refresh-token-3"}.json());
    auto res = run({"organization", "switch"}, c.input);
    EXPECT_EQ(res.status, c.err.empty() ? 0 : 1) << res;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(firstLine(res.err), c.err);
    EXPECT_EQ(selected(ctl), c.bodies);
    // The check goes by the requests and not by the error, because staying in the only
    // organization succeeds without bringing new tokens.
    EXPECT_EQ(stored(), c.bodies.empty() ? harness::kAccessToken : "access-token-3");
  }

  // Without an argument there is nothing to choose from when who-am-I fails, so the failure ends
  // the command, unlike the case of an ID given as argument.
  FakeController down;
  harness::writeSession(runner, down);
  down.on("GET", "/api/v1/auth/whoami", 500, harness::errorBody("boom", "t-w"));
  auto failed = run({"org", "s"});
  EXPECT_EQ(firstLine(failed.err), "Error: failed to fetch organizations: boom (TraceID: t-w)");
}

TEST_F(SelectTest, MFAEnrolmentWithQRCode) {
  const std::string otpauth = "otpauth://totp/Morvane:alice?secret=JBFHX9CSUMMI2IFV&issuer=Morvane";
  FakeController ctl;
  harness::writeSession(runner, ctl);
  ctl.on("GET", "/api/v1/auth/whoami", 200, whoami(1, kThreeOrgs));
  // The two answers to select-org are used in order: the first asks for MFA to be set up, the
  // second gives the tokens. Between them zelk shows the code, reads the TOTP code and has it
  // verified, then repeats the selection.
  ctl.on("POST", "/api/v1/auth/select-org", 200,
         R"({"mfaSetupRequired":true,"mfaSetupOtpauthUrl":")" + otpauth + "\"}");
  ctl.on("POST", "/api/v1/auth/select-org", 200, harness::Tokens{"access-token-4", "refresh-token-4"}.json());
  ctl.on("POST", "/api/v1/auth/mfa/verify", 200, R"({"enabled":true})");
  auto res = run({"org", "select", "Default"}, "123456\n");
  ASSERT_EQ(res.status, 0) << res;
  const std::string head =
      "\nOrganization requires Multi-Factor Authentication.\nPlease set up MFA to continue.\n\n"
      "Scan this QR code with your authenticator app:\n\n";
  const std::string tail = "\nOr enter this URL manually in your authenticator app:\n  " + otpauth +
                           "\n\nEnter TOTP code from your authenticator app: MFA setup complete!\n"
                           "Switched to organization \"Default\".\n";
  // Guards the two cuts below: with a shorter output the start of the tail would wrap around to a
  // huge offset and substr would throw. It also proves that something is drawn between head and
  // tail.
  ASSERT_GT(res.out.size(), head.size() + tail.size()) << res;
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail);
  EXPECT_NE(res.out.find("\x1b["), std::string::npos);  // the code, drawn in colours
  auto verify = ctl.requests("POST", "/api/v1/auth/mfa/verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].body, R"({"code":"123456"})");
  // The verification runs under the old access token, because the first answer to the selection
  // brought no new one.
  EXPECT_EQ(verify[0].header("Authorization"), std::string("Bearer ") + harness::kAccessToken);
  EXPECT_EQ(ctl.requests("POST", "/api/v1/auth/select-org").size(), 2u);
  EXPECT_EQ(stored(), "access-token-4");

  // A refused code stores nothing; without an otpauth URL the prompt follows the notice.
  FakeController refusing;
  // Just the selection and the verification are answered here; the argument 2 is an ID, which
  // needs no who-am-I to succeed.
  harness::writeSession(runner, refusing);
  refusing.on("POST", "/api/v1/auth/select-org", 200, R"({"mfaSetupRequired":true})");
  refusing.on("POST", "/api/v1/auth/mfa/verify", 400, harness::errorBody("bad code", "t-m"));
  auto bad = run({"org", "select", "2"}, "1\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out,
            "\nOrganization requires Multi-Factor Authentication.\nPlease set up MFA to continue.\n\n"
            "Enter TOTP code from your authenticator app: ");
  EXPECT_EQ(firstLine(bad.err), "Error: bad code (TraceID: t-m)");
  EXPECT_EQ(stored(), harness::kAccessToken);
}

TEST_F(SelectTest, AFailedWriteBackIsNoSwitch) {
  // The configuration's folder disappears while the switch is asked for, so
  // that the new tokens cannot be written.
  const std::string dir = runner.home() + "/conf";
  std::filesystem::create_directory(dir);
  FakeController ctl;
  harness::writeConfig(dir + "/zelk.yml", harness::sessionConfig(ctl.url()));
  // The folder goes while the selection is being answered: late enough for zelk to have read its
  // session, early enough to make the write fail. The handler holds dir by reference, so dir must
  // stay declared before the controller, which is then destroyed first.
  ctl.on("POST", "/api/v1/auth/select-org", [&](const harness::Request&) {
    std::filesystem::remove_all(dir);
    return harness::Reply{.status = 200, .body = harness::Tokens{"access-token-3", "refresh-token-3"}.json()};
  });
  auto res = run({"org", "select", "3", "-c", dir + "/zelk.yml"});
  EXPECT_EQ(res.status, 1) << res;
  // The message about the switch may come only after the tokens are stored. Here the controller
  // has already answered with new ones, yet the command must report an error that names the path
  // and must claim no success.
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err.rfind("Error: ", 0), 0u) << res;
  EXPECT_NE(firstLine(res.err).find(dir), std::string::npos) << res;
  EXPECT_EQ(ctl.requests("POST", "/api/v1/auth/select-org").size(), 1u);
}

}  // namespace
