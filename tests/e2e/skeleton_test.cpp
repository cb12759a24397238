// The rules every resource family shares, tested once with a row per family:
// the resolver's argument forms and messages, the listing's no-match text,
// --accept-empty and sort, the update and delete questions, and the lists
// that close an update and a delete. A family's own test file covers its
// columns, bodies and departures.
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

// One family's wording and departures from the common rules. The rows use designated initializers,
// which must follow the order of declaration, so a new field needs its place in every row that
// sets it. Fields with a default can be left out by families that follow the rule.
struct Row {
  std::string name;                // the test's name
  // The words put before each test's own; the list test names only the first of them in its
  // expected error, which fits rows with a one-word command.
  std::vector<std::string> group;  // the family's command
  // Also serves as the prefix that tells the family's requests from the lookups of related
  // records.
  std::string path;                // the collection path
  std::string missingTarget;       // inspect without filter or argument
  std::string noMatch;             // list with a filter that matches nothing
  // The delete question, its %d the count.
  std::string deleteQuestion;
  // The update command with the argument and flags that change record 1 and
  // the question it asks (an optional %d the count); empty: no update of the
  // standard shape.
  std::vector<std::string> update{};
  // Text up to, but not including, " (y/N): ", which asked() appends. A question without %d, such
  // as the one for roles, is expected unchanged.
  std::string updateQuestion{};
  // Nothing selected: the resolver's error, or empty when it takes the empty
  // selection as a result.
  std::string nothingFound = "Error: requested item(s) does not exists";
  // Whether inspect and delete take --accept-empty.
  bool acceptEmpty = true;
  // The end of a delete that leaves no record: success, or this error where
  // the closing list keeps the no-match rule.
  std::string emptyAfterDelete{};
  // Records the listing looks up besides the family's own: path and answer.
  std::vector<std::pair<std::string, std::string>> related{};
};

// One line per family.
// clang-format off
const Row kRows[] = {
    {.name = "Account", .group = {"account"}, .path = "/api/v1/accounts", .missingTarget = "need at least a filter or Account ID", .noMatch = "no matching accounts found", .deleteQuestion = "Delete %d account(s)?", .update = {"update", "1", "--email", "a@example.com"}, .updateQuestion = "Update %d account(s)?", .related = {{"/api/v1/orgs", "[]"}}},
    {.name = "Organization", .group = {"organization"}, .path = "/api/v1/orgs", .missingTarget = "need at least a filter or Org ID", .noMatch = "no matching organizations found", .deleteQuestion = "Delete %d organization(s)?", .update = {"update", "1", "--lock"}, .updateQuestion = "Updating organization(s) will affect users of the organization(s), are you sure?"},
    {.name = "Roles", .group = {"roles"}, .path = "/api/v1/roles", .missingTarget = "need at least a filter or role ID", .noMatch = "no matching roles found", .deleteQuestion = "Deletion of %d role(s) will apply regular permissions to affected users, are you sure?", .update = {"update", "1", "-d", "described"}, .updateQuestion = "Updating a roles permissions will affect all users/sessions connected to the role, would you like to continue?"},
    {.name = "Acme", .group = {"acme"}, .path = "/api/v1/acme", .missingTarget = "need at least a filter or ACME account ID", .noMatch = "no matching ACME accounts found", .deleteQuestion = "Delete %d ACME account(s)?", .update = {"update", "1", "--contact", "a@example.com"}, .updateQuestion = "Update ACME account?", .related = {{"/api/v1/agents", "[]"}}},
    {.name = "ASNRoutes", .group = {"asnroutes"}, .path = "/api/v1/asnroutes", .missingTarget = "need at least a filter or an asn ID", .noMatch = "no matching ASN routes found", .deleteQuestion = "Delete %d ASN route(s)?", .update = {"update", "1", "-n", "renamed"}, .updateQuestion = "Update %d ASN route(s)? This will have an immediate effect on active ASN routes"},
    {.name = "Agent", .group = {"agent"}, .path = "/api/v1/agents", .missingTarget = "need at least a filter or Agent ID", .noMatch = "no matching agents found", .deleteQuestion = "Delete %d agent(s)?"},
    {.name = "Certificates", .group = {"certificates"}, .path = "/api/v1/certificates/tls", .missingTarget = "need at least a filter or a certificate ID", .noMatch = "no matching certificates found", .deleteQuestion = "Delete %d certificate(s)?", .update = {"database", "update", "1", "--name", "renamed"}, .updateQuestion = "Update %d certificate(s)?"},
    {.name = "CIDRRoutes", .group = {"cidrroutes"}, .path = "/api/v1/cidrroutes", .missingTarget = "need at least a filter or a cidr ID", .noMatch = "no matching CIDR routes found", .deleteQuestion = "Delete %d CIDR route(s)?", .update = {"update", "1", "-n", "renamed"}, .updateQuestion = "Update %d CIDR route(s)? This will have an immediate effect on active CIDR routes"},
    {.name = "ConfigSets", .group = {"configsets"}, .path = "/api/v1/configsets", .missingTarget = "need at least a filter or ConfigSet ID", .noMatch = "no matching configSets found", .deleteQuestion = "Delete %d configSet(s)?"},
    {.name = "Domains", .group = {"domains"}, .path = "/api/v1/domains", .missingTarget = "need at least a filter or Domain ID", .noMatch = "no matching domains found", .deleteQuestion = "Delete %d domain(s)?", .update = {"update", "1", "--fqdn", "b.example.com"}, .updateQuestion = "Update %d domain(s)?"},
    {.name = "ExternalRoutes", .group = {"externalroutes"}, .path = "/api/v1/externalroutes", .missingTarget = "need at least a filter or ExternalRoute ID", .noMatch = "no matching externalRoutes found", .deleteQuestion = "Delete %d externalRoute(s)?", .update = {"update", "1", "--ipv4", "192.0.2.1"}, .updateQuestion = "Changing %d external route(s), are you sure?"},
    {.name = "File", .group = {"file"}, .path = "/api/v1/files", .missingTarget = "need at least a filter or File ID", .noMatch = "no matching files found", .deleteQuestion = "Delete %d file(s) and all its versions?", .update = {"update", "1", "--label", "blue"}, .updateQuestion = "Changing %d file(s), are you sure?"},
    {.name = "GeolocationRoutes", .group = {"geolocationroutes"}, .path = "/api/v1/geolocationroutes", .missingTarget = "need at least a filter or a geolocation ID", .noMatch = "no matching Geolocation routes found", .deleteQuestion = "Delete %d geolocation route(s)?", .update = {"update", "1", "-n", "renamed"}, .updateQuestion = "Update %d Geolocation route(s)? This will have an immediate effect on active Geolocation routes"},
    {.name = "GitRepo", .group = {"gitrepo"}, .path = "/api/v1/gitrepos", .missingTarget = "need at least a filter or GitRepo ID", .noMatch = "no matching GitRepos found", .deleteQuestion = "Delete %d GitRepo(s)?", .update = {"update", "1", "--git-token", "t0k"}, .updateQuestion = "Changing %d GitRepo(s), are you sure?"},
    {.name = "Idp", .group = {"idp"}, .path = "/api/v1/idps", .missingTarget = "need at least a filter or IDP ID", .noMatch = "no matching IDPs found", .deleteQuestion = "Delete %d IDP(s)?", .update = {"update", "1", "--client-id", "x"}, .updateQuestion = "Changing %d IDP(s), are you sure?"},
    {.name = "Invalidation", .group = {"invalidation"}, .path = "/api/v1/invalidations", .missingTarget = "need at least a filter or Invalidation ID", .noMatch = "no matching invalidations found", .deleteQuestion = "Delete %d invalidation(s)?", .nothingFound = "", .acceptEmpty = false, .emptyAfterDelete = "Error: no matching invalidations found"},
    {.name = "Permission", .group = {"permission"}, .path = "/api/v1/perms", .missingTarget = "need at least a filter or Perm ID", .noMatch = "no matching perms found", .deleteQuestion = "Deletion of %d permission(s) will affect access for the user(s), are you sure?", .update = {"update", "1", "--write"}, .updateQuestion = "Update of %d permission(s) will affect access for the user(s), are you sure?", .related = {{"/api/v1/orgs", "[]"}}},
    {.name = "PluginGRPC", .group = {"plugingrpc"}, .path = "/api/v1/plugingrpcs", .missingTarget = "need at least a filter or grpc ID", .noMatch = "no matching grpc found", .deleteQuestion = "Delete %d grpc(s)?", .update = {"update", "1", "--uri", "grpc.example.com:8080"}, .updateQuestion = "Changing gRPC settings, are you sure?"},
    {.name = "RegExpRoutes", .group = {"regexproutes"}, .path = "/api/v1/regexproutes", .missingTarget = "need at least a filter or a regExp ID", .noMatch = "no matching RegExp routes found", .deleteQuestion = "Delete %d RegExp route(s)?", .update = {"update", "1", "-n", "renamed"}, .updateQuestion = "Update %d RegExp route(s)? This will have an immediate effect on active RegExp routes"},
    {.name = "RejectRoutes", .group = {"rejectroutes"}, .path = "/api/v1/rejectroutes", .missingTarget = "need at least a filter or a reject ID", .noMatch = "no matching reject routes found", .deleteQuestion = "Delete %d reject route(s)?", .update = {"update", "1", "--dns-cname", "example.com"}, .updateQuestion = "Update %d reject route(s)? This will have an immediate effect on active reject routes"},
    {.name = "Router", .group = {"router"}, .path = "/api/v1/routers", .missingTarget = "need at least a filter or Router ID", .noMatch = "no matching routers found", .deleteQuestion = "Delete %d router(s)?"},
    {.name = "RoutingPlugin", .group = {"routingplugin"}, .path = "/api/v1/routingplugins", .missingTarget = "need at least a filter or Routing Plugin ID", .noMatch = "no matching Routing Plugin found", .deleteQuestion = "Delete %d Routing Plugin(s)?", .update = {"update", "1", "--id", "2"}, .updateQuestion = "Changing %d routing plugin(s) are you sure?"},
    {.name = "RoutingRule", .group = {"routingrule"}, .path = "/api/v1/routingrules", .missingTarget = "need at least a filter or RoutingRule ID", .noMatch = "no matching routingRules found", .deleteQuestion = "Delete %d routingRule(s)?", .update = {"update", "1", "--dns=false"}, .updateQuestion = "Update %d routing rule(s)? These changes will take immediate effect"},
    {.name = "Session", .group = {"session"}, .path = "/api/v1/sessions", .missingTarget = "need at least a filter or Session ID", .noMatch = "no matching sessions found", .deleteQuestion = "Delete %d session(s)?"},
    {.name = "Tags", .group = {"tags"}, .path = "/api/v1/tags", .missingTarget = "need at least a filter or Tag ID", .noMatch = "no matching tags found", .deleteQuestion = "Delete %d tag(s)?", .update = {"update", "1", "--name", "renamed"}, .updateQuestion = "Updating tag name, are you sure?"},
    {.name = "TagRoutes", .group = {"tagroutes"}, .path = "/api/v1/tagroutes", .missingTarget = "need at least a filter or an tag ID", .noMatch = "no matching tag routes found", .deleteQuestion = "Delete %d tag route(s)?", .update = {"update", "1", "-n", "renamed"}, .updateQuestion = "Update %d tag route(s)? This will have an immediate effect on active tag routes"},
    // ZEM groups: a group that is not deployed, so the question carries no warning.
    {.name = "ZEMGroup", .group = {"zemgroup"}, .path = "/api/v1/zemgroups", .missingTarget = "need at least a filter or ZEMGroup ID", .noMatch = "no matching ZEMGroups found", .deleteQuestion = "Delete %d ZEMGroup(s)?", .update = {"update", "1", "--track"}, .updateQuestion = "Changing %d ZEMGroup(s) are you sure?"},
};
// clang-format on

// Test names name the row.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Runs every test below once per row of kRows. The helpers build commands, paths and expected
// texts from the current row, so a test body holds no family's name or wording; where a family
// departs from the rule, the test branches on a field of the row.
class SkeletonTest : public harness::FamilyTest, public ::testing::WithParamInterface<Row> {
 protected:
  // The related answers are registered for each test after the base setup. An Account listing, for
  // example, also asks for /api/v1/orgs and gets an empty array, which keeps the lookup out of the
  // way of the rule being tested.
  void SetUp() override {
    FamilyTest::SetUp();
    for (const auto& [path, body] : GetParam().related) fc.on("GET", path, 200, body);
  }
  // The family's command followed by `words`.
  harness::Result family(std::vector<std::string> words, const std::string& input = "") {
    // Works on a copy of the row's command. For Certificates the update words give "certificates
    // database update 1 --name renamed".
    std::vector<std::string> args = GetParam().group;
    args.insert(args.end(), words.begin(), words.end());
    return run(args, input);
  }
  // Serves both to register answers and to spell expected targets. As a registration, the bare
  // path also answers requests with a query, as the filtered inspect in ResolverForms shows, while
  // path("?") stands for the request without one. As a target, the request without a query is the
  // bare path.
  std::string path(const std::string& rest = "") const { return GetParam().path + rest; }
  // "METHOD target" of the requests for the family's records, in order.
  std::vector<std::string> familyTargets() const {
    std::vector<std::string> out;
    // Keeps paths that begin with the family's own, so both the collection and single records
    // pass, while a lookup such as Account's /api/v1/orgs is dropped.
    for (const auto& q : fc.requests())
      if (q.path.rfind(GetParam().path, 0) == 0) out.push_back(q.method + " " + q.target());
    return out;
  }
  // The last request for the family's collection.
  harness::Request lastList() const {
    auto lists = fc.requests("GET", GetParam().path);
    // Without any list request a default Request is returned, so the caller's comparison fails
    // instead of back() being called on an empty vector.
    return lists.empty() ? harness::Request{} : lists.back();
  }
  // The question with its %d filled, as asked.
  static std::string asked(std::string question, int count) {
    // Only the first %d is replaced: "Delete %d tag(s)?" with 1 becomes "Delete 1 tag(s)? (y/N):
    // ".
    if (auto at = question.find("%d"); at != std::string::npos)
      question.replace(at, 2, std::to_string(count));
    return question + " (y/N): ";
  }
  // The first cell of every line after the header of a CSV listing.
  static std::vector<std::string> ids(const std::string& csv) {
    // Returns the IDs in the order printed, so it can check sorting as well as content:
    // "ID,Name\n3,c\n1,a\n" gives {"3", "1"}. A listing of the header alone, or an empty text,
    // gives an empty vector. Lines are split at each line break without regard to quotes, so the
    // cells of the listing must not contain one.
    std::vector<std::string> out;
    std::size_t at = csv.find('\n');
    // `at` is the line break before the next line; the size check ends the loop at the final line
    // break, so no empty last line is added.
    while (at != std::string::npos && at + 1 < csv.size()) {
      auto end = csv.find('\n', at + 1);
      // If the last line has no line break, `end` is npos and substr stops at the end of the text;
      // the loop then ends as well.
      std::string line = csv.substr(at + 1, end - at - 1);
      out.push_back(line.substr(0, line.find(',')));
      at = end;
    }
    return out;
  }
};

// Inspect is used to show how arguments and filter turn into requests. targets() covers all
// requests and not just the family's, so these checks also hold that inspect looks up no related
// records.
TEST_P(SkeletonTest, ResolverForms) {
  // Both spellings of 5 have an answer, so a changed request form shows up in the target check and
  // not as a missing record.
  fc.on("GET", path("/+5"), 200, record(5).dump());
  fc.on("GET", path("/1"), 200, record(1).dump());
  fc.on("GET", path("/5"), 200, record(5).dump());
  fc.on("GET", path(), 200, listBody({record(3)}));

  // The piece is requested as typed; the duplicate test uses the number.
  auto plus = family({"inspect", "+5", "-f", "id=5"});
  EXPECT_EQ(plus.status, 0) << plus;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + path("?id=5"), "GET " + path("/+5?id=5")}));

  fc.clearRecords();
  // The second 1 is dropped before any request is made for it, which leaves one GET and one
  // element in the output.
  auto twice = family({"inspect", "1,1"});
  EXPECT_EQ(twice.status, 0) << twice;
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + path("/1")});
  EXPECT_EQ(Json::parse(twice.out).size(), 1u) << twice.out;

  fc.clearRecords();
  // The pieces are handled from left to right: 1 has already been fetched when the empty piece
  // fails, and 2 is not requested at all.
  auto empty = family({"inspect", "1,,2"});
  EXPECT_EQ(empty.status, 1) << empty;
  EXPECT_EQ(firstLine(empty.err), "Error: parsing \"\": invalid syntax");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + path("/1")});

  // A record outside the filter is fetched by its path, with the filter
  // query, and selected beside the filtered ones.
  fc.clearRecords();
  // The filtered list is requested first even though the argument could be resolved without it,
  // and the output keeps that order: 3 from the filter, then 5 from the argument.
  auto both = family({"inspect", "-f", "name=x", "5"});
  EXPECT_EQ(both.status, 0) << both;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + path("?name=x"), "GET " + path("/5?name=x")}));
  auto shown = Json::parse(both.out);
  // The two elements are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(shown.size(), 2u) << both.out;
  EXPECT_EQ(shown[0]["id"], 3);
  EXPECT_EQ(shown[1]["id"], 5);
}

TEST_P(SkeletonTest, MissingTargetAndNothingFound) {
  auto missing = family({"inspect"});
  EXPECT_EQ(missing.status, 1) << missing;
  EXPECT_EQ(firstLine(missing.err), "Error: " + GetParam().missingTarget);
  // The check for a target comes before any request. It has to stand ahead of the other runs in
  // this test, as their requests are recorded too.
  EXPECT_TRUE(fc.requests().empty());

  fc.on("GET", path(), 200, "[]");
  auto none = family({"inspect", "-f", "name=none"});
  // A row with an empty nothingFound takes the empty selection as a normal result, printed as an
  // empty array. The other rows fail unless --accept-empty is given, which the last part of the
  // test covers.
  if (GetParam().nothingFound.empty()) {
    EXPECT_EQ(none.status, 0) << none;
    EXPECT_EQ(none.out, "[]\n");
  } else {
    EXPECT_EQ(none.status, 1) << none;
    EXPECT_EQ(firstLine(none.err), GetParam().nothingFound);
  }
  // Families without the flag on inspect end here, since the run below would pass an option they
  // do not have.
  if (!GetParam().acceptEmpty) return;
  auto accepted = family({"inspect", "-f", "name=none", "--accept-empty"});
  EXPECT_EQ(accepted.status, 0) << accepted;
  EXPECT_EQ(accepted.out, "[]\n");
}

// Only a filter that matches nothing is an error. The same empty answer without a filter, or with
// --accept-empty, gives an empty table and status 0. The list command is run with the flag for all
// rows, as the row's acceptEmpty speaks of inspect and delete only.
TEST_P(SkeletonTest, ListNoMatchAcceptEmptyAndSort) {
  fc.on("GET", path("?name=none"), 200, "[]");
  fc.on("GET", path("?"), 200, "[]");
  auto none = family({"list", "-f", "name=none"});
  EXPECT_EQ(none.status, 1) << none;
  EXPECT_EQ(firstLine(none.err), "Error: " + GetParam().noMatch);
  // An empty table: the header line alone.
  for (const auto& args : {std::vector<std::string>{"list", "-f", "name=none", "--accept-empty", "--csv"},
                           std::vector<std::string>{"list", "--csv"}}) {
    auto empty = family(args);
    EXPECT_EQ(empty.status, 0) << empty;
    // Counting line breaks checks for the header alone without needing each family's columns.
    EXPECT_EQ(std::count(empty.out.begin(), empty.out.end(), '\n'), 1) << empty.out;
  }

  // List takes no arguments; the extra word is reported as an unknown command under the full
  // command name.
  auto extra = family({"list", "1"});
  EXPECT_EQ(extra.status, 1) << extra;
  EXPECT_EQ(firstLine(extra.err),
            "Error: unknown command \"1\" for \"zelk " + GetParam().group[0] + " list\"");

  // The answer is out of order on purpose. With a plain filter the table is sorted by ID, 1, 2, 3;
  // with a sort key in the filter the order of the answer, 3, 1, 2, is left alone.
  fc.on("GET", path(), 200, listBody({record(3), record(1), record(2)}));
  auto sorted = family({"list", "--csv", "-f", "name=*"});
  EXPECT_EQ(ids(sorted.out), (std::vector<std::string>{"1", "2", "3"})) << sorted;
  auto asAnswered = family({"list", "--csv", "-f", "sort=name"});
  EXPECT_EQ(ids(asAnswered.out), (std::vector<std::string>{"3", "1", "2"})) << asAnswered;
}

TEST_P(SkeletonTest, UpdateQuestionAndClosingListWithoutFilter) {
  const Row& row = GetParam();
  // Families without such an update, for example Agent or Session, are reported as skipped and not
  // as passed.
  if (row.update.empty()) GTEST_SKIP() << "no update of the standard shape";
  fc.on("GET", path("/1"), 200, record(1).dump());
  fc.on("PUT", path("/1"), 200, record(1).dump());
  // The filtered and the unfiltered list differ by record 2, so the closing list can be told apart
  // by its content as well as by its target.
  fc.on("GET", path("?name=x"), 200, listBody({record(1)}));
  fc.on("GET", path(), 200, listBody({record(1), record(2)}));

  auto declined = family(row.update, "n\n");
  // Declining is a normal end: status 0, the question as the only output, and no PUT.
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, asked(row.updateQuestion, 1));
  EXPECT_TRUE(sent("PUT").empty());

  // The change carries the filter; the closing list does not, and shows the
  // changed record even if the change moved it out of the filter.
  fc.clearRecords();
  // Works on a copy, as the row is const. The added filter selects record 1, which the row's
  // argument names too, so the single PUT expected below also shows that a record picked twice is
  // changed once.
  auto args = row.update;
  args.insert(args.end(), {"-f", "name=x", "-y", "--csv"});
  auto changed = family(args);
  EXPECT_EQ(changed.status, 0) << changed;
  ASSERT_EQ(sent("PUT").size(), 1u);
  EXPECT_EQ(sent("PUT")[0].query, "name=x");
  EXPECT_EQ(lastList().target(), path());
  // The closing list was answered with records 1 and 2 but shows only the changed one: the request
  // has no filter, and the command narrows the result to the records it updated.
  EXPECT_EQ(ids(changed.out), std::vector<std::string>{"1"}) << changed;
}

TEST_P(SkeletonTest, DeleteQuestionThenTheWholeList) {
  fc.on("GET", path("/1"), 200, record(1).dump());
  fc.on("DELETE", path("/2"), 200, "");
  fc.on("DELETE", path("/3"), 200, "");
  fc.on("GET", path("?name=x"), 200, listBody({record(3), record(2)}));
  fc.on("GET", path("?name=none"), 200, "[]");
  // The three unfiltered answers are used up in order by the three closing lists of this test: the
  // delete of nothing and the first loop pass get record 1, the second pass gets the empty array.
  // The declined run makes no closing list. Another delete added before the loop would need one
  // more answer here.
  for (int i = 0; i < 2; ++i) fc.on("GET", path("?"), 200, listBody({record(1)}));
  fc.on("GET", path("?"), 200, "[]");

  auto declined = family({"delete", "1"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, asked(GetParam().deleteQuestion, 1));
  EXPECT_TRUE(sent("DELETE").empty());

  // Nothing selected under --accept-empty: the question with the count 0.
  std::vector<std::string> none{"delete", "-f", "name=none"};
  // A family without the flag reaches the same question with count 0, because it takes an empty
  // selection as it is.
  if (GetParam().acceptEmpty) none.push_back("--accept-empty");
  auto nothing = family(none, "y\n");
  EXPECT_EQ(nothing.status, 0) << nothing;
  EXPECT_EQ(nothing.out.rfind(asked(GetParam().deleteQuestion, 0) + "Removed 0 item(s)\n+", 0), 0u)
      << nothing.out;

  // The selection is deleted in order; then every remaining record shows,
  // unfiltered; with none left the table is empty and the filter given is no
  // failure.
  for (bool remaining : {true, false}) {
    // familyTargets() is compared with the full sequence of one delete, so the requests of the
    // earlier runs have to go first. The registered answers are kept.
    fc.clearRecords();
    auto removed = family({"delete", "-f", "name=x", "-y"});
    EXPECT_EQ(removed.out.rfind("Removed 2 item(s)\n", 0), 0u) << removed.out;
    // Record 3 goes before 2, the order of the filtered answer, with no sorting by ID. The DELETE
    // requests carry the filter query and the closing list does not. The family's own requests are
    // compared, as the table may also look up related records.
    EXPECT_EQ(familyTargets(),
              (std::vector<std::string>{"GET " + path("?name=x"), "DELETE " + path("/3?name=x"),
                                        "DELETE " + path("/2?name=x"), "GET " + path()}))
        << removed;
    // In such a family the closing list reports its no-match error, so the command ends with
    // status 1 although both records were deleted and "Removed 2 item(s)" was printed.
    if (!remaining && !GetParam().emptyAfterDelete.empty()) {
      EXPECT_EQ(removed.status, 1) << removed;
      EXPECT_EQ(firstLine(removed.err), GetParam().emptyAfterDelete);
      continue;
    }
    EXPECT_EQ(removed.status, 0) << removed;
    EXPECT_EQ(removed.out.rfind("Removed 2 item(s)\n+", 0), 0u) << removed.out;
    // Record 1 must show in the first pass and be absent in the second; "| 1 " is its ID cell in
    // the bordered table.
    EXPECT_EQ(removed.out.find("| 1 ") != std::string::npos, remaining) << removed.out;
  }
}

// The row's name becomes the suffix of each test's name, in place of an index. Google Test
// requires these suffixes to be unique, so two rows must not share a name, and they should be
// plain ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(Families, SkeletonTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
