// The roles family end to end: the list with scope, rights and owners, the
// body builder (templates, permission entries and their messages), and the
// template list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;

// The adjacent raw strings join into one JSON array, which the tests serve as the template answer.
// The gaps matter: viewer has no "write" member and must still show as write false, and
// organizationAdmin has no "id". organizationAdmin carries two rights, so it covers both the
// multi-line cells of the list and the merging with -p entries.
const char* kTemplates =
    R"([{"id":0,"name":"viewer","description":"reads","accessRights":[{"resourceType":"agent","read":true}]},)"
    R"({"name":"organizationAdmin","description":"all","accessRights":[{"resourceType":"agent","read":true,"write":true},)"
    R"({"resourceType":"zemgroup","read":true,"write":true}]}])";

// Role 1 holds agent read and write.
const char* kRole1 =
    R"({"id":1,"name":"ops","orgId":3,"description":"d","accessRights":[{"resourceType":"agent","read":true,"write":true}]})";

// Builds one right with the members in a fixed order and no blanks. Request bodies are compared as
// plain strings, so a change of order or spacing here breaks every body check that uses it.
std::string right(const std::string& type, bool read, bool write) {
  return R"({"resourceType":")" + type + R"(","read":)" + (read ? "true" : "false") + R"(,"write":)" +
         (write ? "true" : "false") + "}";
}

// `head` is a JSON object left open: it must lack its closing brace, since the rights and the
// final "]}" are appended here. The rights keep the order given, so callers must pass them in the
// order the client sends them. No rights give "accessRights":[] and not null.
std::string roleBody(const std::string& head, const std::vector<std::string>& rights) {
  std::string list;
  // `list` is still empty for the first right only, so a comma goes before each later one and none
  // trails.
  for (const auto& r : rights) list += (list.empty() ? "" : ",") + r;
  return head + R"(,"accessRights":[)" + list + "]}";
}

using RoleTest = harness::FamilyTest;

// Two sessions see the same two roles. An organization ID of 3 gives the scope Organization, and 0
// gives System. The first run has neither -v nor an accountType of "1" and must not ask for
// ownerships; the second has both and gains the owner columns.
TEST_F(RoleTest, ListScopeRightsAndOwners) {
  fc.on("GET", "/api/v1/roles", 200,
        std::string("[") + kRole1 +
            R"(,{"id":2,"name":"sys","orgId":0,"createdAt":"2024-03-01T10:00:00Z","accessRights":[)" +
            right("file", true, false) + "," + right("zemgroup", false, true) + "]}]");
  auto res = run({"roles", "list", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Scope,Description\n1,ops,Organization,d\n2,sys,System,\n");
  EXPECT_TRUE(fc.requests("GET", "/api/v1/ownerships").empty());

  // writeSession points the runner at this second controller, so from here on the requests are
  // recorded in `admin` and no longer in `fc`.
  FakeController admin;
  harness::writeSession(runner, admin, {{"accountType", "1"}});
  admin.on("GET", "/api/v1/roles", 200,
           std::string("[") + kRole1 +
               R"(,{"id":2,"name":"sys","orgId":0,"createdAt":"2024-03-01T10:00:00Z","accessRights":[)" +
               right("file", true, false) + "," + right("zemgroup", false, true) + "]}]");
  // Only role 2 has an ownership record. Its organization ID 0 is shown as [System Admin] and its
  // account as root(9), while the owner cells of role 1 stay empty.
  admin.on("GET", "/api/v1/ownerships", 200,
           R"([{"resourceId":2,"orgId":0,"org":{"id":0},"account":{"id":9,"name":"root"}}])");
  auto verbose = run({"role", "ls", "-v", "--csv"});
  ASSERT_EQ(verbose.status, 0) << verbose;
  // A role's rights share one row, one line per right in each cell. Role 2 has file (read) and
  // zemgroup (write), so Read is "true\nfalse" and Write is "false\ntrue", quoted because of the
  // line break. A missing creation time leaves its cell empty.
  EXPECT_EQ(verbose.out,
            "ID,Name,Scope,Description,Resource Type,Read,Write,Created,Updated,Organization,Creator\n"
            "1,ops,Organization,d,agent,true,true,,,,\n"
            "2,sys,System,,\"file\nzemgroup\",\"true\nfalse\",\"false\ntrue\",2024-03-01 10:00:00,,[System "
            "Admin],root(9)\n");
  EXPECT_EQ(admin.requests("GET", "/api/v1/ownerships")[0].query, "resource_type=role");
}

TEST_F(RoleTest, TemplatesInAnswerOrder) {
  fc.on("GET", "/api/v1/roles/templates", 200, kTemplates);
  // The extra word after the subcommand is accepted and has no effect on the rows.
  auto res = run({"roles", "tmpl", "ignored", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Name,Description,Resource Type,Read,Write\n"
            "viewer,reads,agent,true,false\n"
            "organizationAdmin,all,\"agent\nzemgroup\",\"true\ntrue\",\"true\ntrue\"\n");

  FakeController broken;
  harness::writeSession(runner, broken);
  // The status is 200 but the JSON is cut short, so the failure comes from reading the answer.
  // Only the fixed start of the message is checked below.
  broken.on("GET", "/api/v1/roles/templates", 200, "{");
  auto bad = run({"roles", "templates"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err).rfind("Error: request failed with unknown error, ", 0), 0u) << bad;
}

TEST_F(RoleTest, AddFromTemplateAndEntries) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // What the client sends without -n and -d: the name from the positional argument, an empty
  // description, and 0 for both IDs.
  const std::string head = R"({"id":0,"name":"X","orgId":0,"description":"")";
  // In the second case the template brings agent and zemgroup with read and write, zemgroup:r cuts
  // zemgroup down to read, and :rw adds a right with an empty type, which sorts first. In the
  // third, -n replaces the positional X, and two entries for one type end as a single right.
  const Case cases[] = {
      {{}, roleBody(head, {})},
      // The template is found by its folded name; a -p entry of the same type wins.
      {{"--template", "ORGANIZATIONADMIN", "-p", "zemgroup:r", "-p", ":rw"},
       roleBody(head, {right("", true, true), right("agent", true, true), right("zemgroup", true, false)})},
      {{"-n", "Y", "-d", "desc", "-p", "zemgroup:w", "-p", "zemgroup:wr"},
       roleBody(R"({"id":0,"name":"Y","orgId":0,"description":"desc")", {right("zemgroup", true, true)})},
  };
  fc.on("GET", "/api/v1/roles/templates", 200, kTemplates);
  fc.on("POST", "/api/v1/roles", 200, R"({"id":8,"name":"X"})");
  // This answer is fixed, whatever was posted. The printed list is therefore the same for each
  // case, and only the POST body tells the cases apart.
  fc.on("GET", "/api/v1/roles", 200,
        R"([{"id":8,"name":"X","accessRights":[)" + right("agent", true, false) + "]}]");
  for (const auto& c : cases) {
    // Without this the POST of the previous case would still be counted and the size check below
    // would fail.
    fc.clearRecords();
    std::vector<std::string> args = {"roles", "add", "X", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    ASSERT_EQ(res.status, 0) << res;
    // The closing list shows the rights without -v.
    EXPECT_EQ(res.out,
              "ID,Name,Scope,Description,Resource Type,Read,Write,Created,Updated\n"
              "8,X,System,,agent,true,false,,\n");
    auto posts = sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, c.body);
  }
}

// Each refusal must come before the role is created, so no POST may arrive.
TEST_F(RoleTest, BuilderRefusals) {
  fc.on("GET", "/api/v1/roles/templates", 200, kTemplates);
  struct Case {
    std::vector<std::string> flags;
    std::string err;  // the whole standard error up to the usage text
  };
  // An entry is split at its first colon: a:b:c is type a with the permission b:c, which is
  // refused, while an entry with no colon gets a different message. A valid entry before a bad one
  // does not save the command.
  const Case cases[] = {
      {{"-p", "zemgroup:r-"}, "Error: Invalid permission format: r-\n, should be rw/r/w/-\n"},
      {{"-p", "zemgroup"}, "Error: Invalid format for permissions: zemgroup\n\n"},
      {{"-p", "a:b:c"}, "Error: Invalid permission format: b:c\n, should be rw/r/w/-\n"},
      {{"-p", "agent:r", "-p", "bad"}, "Error: Invalid format for permissions: bad\n\n"},
      {{"--template", "nosuch"}, "Error: role with name: nosuch doesn't exist\n"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args = {"roles", "add", "X"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << res;
    // Comparing only as many characters as the case holds leaves out any usage text that follows.
    EXPECT_EQ(res.err.substr(0, c.err.size()), c.err);
    EXPECT_TRUE(fc.requests("POST", "/api/v1/roles").empty());
  }
}

TEST_F(RoleTest, UpdateMergesAndNeverRemoves) {
  // The filter selects roles 1 and 2. The unfiltered answer further down adds role 3, which must
  // stay out of the closing list because it was not updated.
  fc.on("GET", "/api/v1/roles?name=o*", 200, std::string("[") + kRole1 + R"(,{"id":2,"name":"other"}])");
  fc.on("GET", "/api/v1/roles/templates", 200, kTemplates);
  fc.on("PUT", "/api/v1/roles/1", 200, "{}");
  fc.on("PUT", "/api/v1/roles/2", 200, "{}");
  fc.on("GET", "/api/v1/roles?", 200,
        std::string("[") + kRole1 + R"(,{"id":2,"name":"other"},{"id":3,"name":"c"}])");
  // Answering no is not an error: the status is 0 and the question is the whole output, with no
  // list after it.
  auto declined = run({"roles", "update", "-f", "name=o*", "-p", "file:r"}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(
      declined.out,
      "Updating a roles permissions will affect all users/sessions connected to the role, would you like to "
      "continue? (y/N): ");

  // The request sequence is compared in full below, so anything the declined run sent has to be
  // dropped first.
  fc.clearRecords();
  auto res = run({"roles", "update", "-f", "name=o*", "-p", "file:r", "-p", "agent:-", "--template", "viewer",
                  "-y", "--csv"});
  ASSERT_EQ(res.status, 0) << res;
  // The rows come from the prepared answers, not from the PUT bodies, so role 1 still shows agent
  // with read and write.
  EXPECT_EQ(res.out,
            "ID,Name,Scope,Description,Resource Type,Read,Write,Created,Updated\n"
            "1,ops,Organization,d,agent,true,true,,\n2,other,System,,,,,,\n");
  // The templates once per role, with the filter; the closing list without it.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /api/v1/roles?name=o*", "GET /api/v1/roles/templates?name=o*",
                                      "PUT /api/v1/roles/1?name=o*", "GET /api/v1/roles/templates?name=o*",
                                      "PUT /api/v1/roles/2?name=o*", "GET /api/v1/roles"}));
  auto puts = fc.requests("PUT", "/api/v1/roles/1");
  // Role 1 starts with agent read and write, and the viewer template has agent read, but agent:-
  // decides: both flags become false and the entry stays in the body. file:r is added after it.
  EXPECT_EQ(puts[0].body, roleBody(R"({"id":1,"name":"ops","orgId":3,"description":"d")",
                                   {right("agent", false, false), right("file", true, false)}));
  // Role 2 had no rights of its own, so its body holds just what the template and the -p entries
  // give.
  EXPECT_EQ(fc.requests("PUT", "/api/v1/roles/2")[0].body,
            roleBody(R"({"id":2,"name":"other","orgId":0,"description":"")",
                     {right("agent", false, false), right("file", true, false)}));

  // Only -d re-sends the rights as they were.
  FakeController ctl;
  harness::writeSession(runner, ctl);
  ctl.on("GET", "/api/v1/roles/1", 200, kRole1);
  ctl.on("PUT", "/api/v1/roles/1", 200, "{}");
  ctl.on("GET", "/api/v1/roles", 200, std::string("[") + kRole1 + "]");
  // No -p and no --template: agent must go out with read and write unchanged, as a PUT carries the
  // complete role.
  auto desc = run({"roles", "u", "1", "-d", "new", "-y"});
  ASSERT_EQ(desc.status, 0) << desc;
  EXPECT_EQ(ctl.requests("PUT", "/api/v1/roles/1")[0].body,
            roleBody(R"({"id":1,"name":"ops","orgId":3,"description":"new")", {right("agent", true, true)}));
}

}  // namespace
