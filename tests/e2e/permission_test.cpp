// The permissions family end to end: the help texts with the resource
// types, the list with the role that overrides a permission, the add and
// update bodies with the revoke rule, and the requirements query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// Every resource type under permission control, in byte order.
const char* const kTypes[] = {
    "account",        "acmeaccount",      "agent",
    "asnroute",       "asntag",           "basicinvalidationrequest",
    "certificatetls", "cidrroute",        "cidrtag",
    "command",        "config",           "configset",
    "customsession",  "deploy",           "deploylog",
    "domain",         "externalroute",    "file",
    "fileversion",    "geolocationroute", "geolocationtag",
    "gitconfig",      "gitrepo",          "idp",
    "invalidation",   "logentry",         "org",
    "perm",           "plugingrpc",       "privatetoken",
    "regexproute",    "regexptag",        "rejectroute",
    "role",           "rollingupgrade",   "router",
    "routertrace",    "routingplugin",    "routingrules",
    "session",        "sharedtoken",      "tag",
    "tagroute",       "zemgroup",
};

// Keeps the order of the array, so the help texts must list the types in that same order. A type
// added to zelk but not here, or the other way round, fails the help test.
std::string typeLines() {
  std::string out;
  for (const char* t : kTypes) out += std::string("\t") + t + "\n";
  return out;
}

class PermissionTest : public harness::FamilyTest {};

TEST_F(PermissionTest, HelpListsEveryResourceType) {
  auto group = run({"permission", "--help"});
  EXPECT_EQ(group.status, 0) << group;
  // A search backwards from position 0 can match at the very start and nowhere else, so this
  // checks a prefix and leaves the rest of the help text, such as the flags, free to change.
  EXPECT_EQ(group.out.rfind("Handle permission related tasks.\n\nResources that have permissions:\n" +
                                typeLines() + "\nExamples:\n\tzelk permission inspect 1\n",
                            0),
            0u)
      << group.out;

  // The command is called by an alias, but its usage line must show the full name, permission.
  auto add = run({"perms", "add", "--help"});
  EXPECT_EQ(add.status, 0) << add;
  EXPECT_EQ(add.out.rfind("Add a new permission to the organization/system.\nValid permissions:\n" +
                              typeLines() + "\nUsage:\n  zelk permission add [Type] [flags]\n",
                          0),
            0u)
      << add.out;
}

TEST_F(PermissionTest, ListWithTheOverridingRole) {
  const Json bob = {{"id", 5}, {"name", "bob"}};
  fc.on("GET", "/api/v1/perms", 200,
        listBody({record(2, {{"resourceType", "domain"},
                             {"accountId", 5},
                             {"orgId", 4},
                             {"account", bob},
                             {"org", {{"id", 4}, {"name", "dev"}}},
                             {"write", true}}),
                  record(1, {{"resourceType", "agent"},
                             {"accountId", 5},
                             {"orgId", 3},
                             {"account", bob},
                             {"org", {{"id", 3}, {"name", "ops"}}},
                             {"read", true},
                             {"createdAt", "2024-03-01T10:00:00Z"}}),
                  record(3, {{"resourceType", "tag"}, {"orgId", 3}})}));
  // The same account holds a role in ops and none in dev.
  fc.on("GET", "/api/v1/orgs", 200,
        listBody({record(3, {{"accounts", {record(5, {{"role", {{"id", 4}, {"name", "admins"}}}})}}}),
                  record(4, {{"accounts", {record(5, {{"role", {{"id", 0}, {"name", "none"}}}})}}})}));

  auto res = run({"permission", "list", "--csv", "-f", "accountId=5"});
  EXPECT_EQ(res.status, 0) << res;
  // The override is found by organization and account together. Permission 1 is bob's in ops,
  // where he has role 4, hence admins(4). Permission 2 is his in dev, where the role has ID 0 and
  // counts as none in spite of its name. Permission 3 has no account, which gives an empty name
  // and ID 0. The rows are in order of ID although the answer is not.
  EXPECT_EQ(res.out,
            "ID,Resource Type,Account,Org,Read,Write,Overridden By Role\n"
            "1,agent,bob(5),ops(3),true,false,admins(4)\n"
            "2,domain,bob(5),dev(4),false,true,\n"
            "3,tag,(0),(0),false,false,\n");
  // The filter belongs to the permissions query; the organizations are fetched without it, as
  // accountId is a field of permissions.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/perms?accountId=5", "GET /api/v1/orgs"}));

  auto verbose = run({"perm", "ls", "-v", "--csv"});
  EXPECT_EQ(firstLine(verbose.out),
            "ID,Resource Type,Account,Org,Read,Write,Overridden By Role,Created,Updated");
  EXPECT_NE(verbose.out.find("\n1,agent,bob(5),ops(3),true,false,admins(4),2024-03-01 10:00:00,\n"),
            std::string::npos)
      << verbose.out;
}

TEST_F(PermissionTest, ListFailsWithTheOrganizationLookup) {
  // The permissions themselves arrive, but without the organizations the role column can't be
  // filled, so the command prints no table at all instead of one with the overrides left out.
  fc.on("GET", "/api/v1/perms", 200, listBody({record(1)}));
  fc.on("GET", "/api/v1/orgs", 500, harness::errorBody("no orgs", "t-9"));
  auto res = run({"permission", "list"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(firstLine(res.err), "Error: no orgs (TraceID: t-9)");
}

TEST_F(PermissionTest, AddAsksFirstAndSendsAFreshPermission) {
  fc.on("POST", "/api/v1/perms", 200, record(9, {{"resourceType", "agent"}}).dump());
  // Permission 8 is there to show that just the added one, ID 9 from the POST's answer, gets
  // printed.
  fc.on("GET", "/api/v1/perms", 200, listBody({record(8), record(9, {{"resourceType", "agent"}})}));
  fc.on("GET", "/api/v1/orgs", 200, "[]");
  const std::string question = "Adding permission will affect access for the user, are you sure? (y/N): ";

  // The question comes before any request, so a refusal leaves the controller entirely untouched.
  auto declined = run({"permission", "add", "agent"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, question);
  EXPECT_TRUE(fc.requests().empty());

  // Every value travels, defaults included; no ID and no times.
  auto confirmed = run({"permission", "add", "agent", "--csv"}, "y\n");
  EXPECT_EQ(confirmed.status, 0) << confirmed;
  EXPECT_EQ(confirmed.out, question +
                               "ID,Resource Type,Account,Org,Read,Write,Overridden By Role\n"
                               "9,agent,(0),(0),false,false,\n");
  ASSERT_EQ(sent("POST").size(), 1u);
  const std::string body = sent("POST")[0].body;
  // Compares the start of the body as text, which fixes the order of the keys and shows that no ID
  // comes first. The nested records that follow are checked by parsing, so their other fields
  // don't matter here.
  EXPECT_EQ(body.rfind(R"({"resourceType":"agent","accountId":0,"orgId":0,"read":false,"write":false,)"
                       R"("revokeTokens":false,"account":{"id":0,)",
                       0),
            0u)
      << body;
  EXPECT_EQ(Json::parse(body)["org"]["id"], 0);

  fc.clearRecords();
  // With -y the question is gone and the output begins with the table's header.
  auto flags = run({"permission", "add", "agent", "-y", "--account", "3", "--read", "--csv"});
  EXPECT_EQ(flags.status, 0) << flags;
  EXPECT_EQ(flags.out.rfind("ID,", 0), 0u) << flags.out;
  auto sentBody = Json::parse(sent("POST")[0].body);
  // The --account flag lands in the nested account record, and the organization, not given, keeps
  // ID 0.
  EXPECT_EQ(sentBody["account"]["id"], 3);
  EXPECT_EQ(sentBody["org"]["id"], 0);
  EXPECT_EQ(sentBody["read"], true);
  EXPECT_EQ(sentBody["write"], false);
  EXPECT_EQ(sentBody["revokeTokens"], false);
}

// The body is fresh: the stored values changed by the given flags, and
// revokeTokens only from --revoke, never carried over.
TEST_F(PermissionTest, UpdateBodies) {
  // The stored record has revokeTokens set and both names filled in on purpose: a body that
  // carried them over would differ from those expected below.
  fc.on("GET", "/api/v1/perms/7", 200,
        record(7, {{"resourceType", "domain"},
                   {"read", true},
                   {"write", true},
                   {"revokeTokens", true},
                   {"accountId", 3},
                   {"orgId", 2},
                   {"account", {{"id", 3}, {"name", "carol"}}},
                   {"org", {{"id", 2}, {"name", "ops"}}},
                   {"createdAt", "2024-03-01T10:00:00Z"}})
            .dump());
  fc.on("PUT", "/api/v1/perms/7", 200, "{}");
  fc.on("GET", "/api/v1/perms", 200, listBody({record(7)}));
  fc.on("GET", "/api/v1/orgs", 200, "[]");

  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The top-level accountId and orgId are sent as 0 even though 3 and 2 are stored; the IDs that
  // count are in the nested records. In the second case --revoke sets revokeTokens while -r=false
  // clears read, and write keeps its stored true.
  const Case cases[] = {
      {{"--write=false"},
       R"({"resourceType":"domain","accountId":0,"orgId":0,"read":true,"write":false,"revokeTokens":false,)"
       R"("account":{"id":3,"name":"",)"},
      {{"--revoke", "-r=false"},
       R"({"resourceType":"domain","accountId":0,"orgId":0,"read":false,"write":true,"revokeTokens":true,)"
       R"("account":{"id":3,"name":"",)"},
      {{"-a", "9", "-o", "0"},
       R"({"resourceType":"domain","accountId":0,"orgId":0,"read":true,"write":true,"revokeTokens":false,)"
       R"("account":{"id":9,"name":"",)"},
  };
  for (const auto& c : cases) {
    // The cases share one controller, so the records of the case before must go or the count of
    // PUTs would be wrong.
    fc.clearRecords();
    std::vector<std::string> args{"permission", "update", "7", "-y", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto puts = sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body.rfind(c.body, 0), 0u) << puts[0].body;
    // The expected texts end inside the account record, so the organization is checked apart. A
    // given -o 0 is taken as a real value and replaces the stored 2; without the flag the 2 stays.
    EXPECT_EQ(Json::parse(puts[0].body)["org"]["id"], c.flags[0] == "-a" ? 0 : 2) << puts[0].body;
  }

  // An update without flags is refused with an error rather than sending the stored values back
  // unchanged.
  auto noFlags = run({"permission", "update", "7"});
  EXPECT_EQ(noFlags.status, 1);
  EXPECT_EQ(firstLine(noFlags.err), "Error: no flags provided");
}

TEST_F(PermissionTest, Requirements) {
  // One answer per run, in order.
  fc.on("POST", "/api/v1/perms/requirements", 200,
        R"({"router":{},"agent":{"write":false,"read":true,"Zone":true}})");
  fc.on("POST", "/api/v1/perms/requirements", 200, "{}");
  fc.on("POST", "/api/v1/perms/requirements", 400, harness::errorBody("bad type"));

  auto res = run({"permission", "required", "agent,,router", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // Resources and permissions are both sorted, in byte order, so Zone with its capital comes
  // before read. A permission is listed because its key is present, whatever its value: write is
  // false and still shown. Router has an empty object and so an empty cell.
  EXPECT_EQ(res.out, "Resource,Required Permissions\nagent,\"Zone, read, write\"\nrouter,\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].query, "");
  auto body = Json::parse(posts[0].body);
  // The empty item between the two commas is kept as a record with an empty type, so three records
  // are sent and not two.
  ASSERT_EQ(body.size(), 3u) << posts[0].body;
  EXPECT_EQ(body[0]["resourceType"], "agent");
  EXPECT_EQ(body[1]["resourceType"], "");
  EXPECT_EQ(body[2]["resourceType"], "router");
  EXPECT_FALSE(body[0].contains("id"));
  EXPECT_EQ(body[0]["account"]["id"], 0);

  fc.clearRecords();
  auto none = run({"perm", "req", "--csv"});
  EXPECT_EQ(none.status, 0) << none;
  EXPECT_EQ(none.out, "Resource,Required Permissions\n");
  // Without an argument the body is an empty array, not null, and the request is still made. The
  // table is then just its header.
  EXPECT_EQ(sent("POST")[0].body, "[]");

  auto refused = run({"perm", "requirements", "x"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(firstLine(refused.err), "Error: bad type (TraceID: trace-test)");
}

}  // namespace
