// The git repository family end to end: columns without the token, the add
// and update bodies, and the token masked in every printed form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

// Runs list, inspect, add and update against the fake controller and compares whole strings. One
// helper writes a repository as the controller answers it, the other the exact body the client
// must send, so key order and null timestamps are checked too. The table tests clear the records
// before each run, then expect one write and compare its body. The rows they print come from the
// controller's answers and not from the flags.
std::string repoJSON(int id, const std::string& name, const std::string& token,
                     const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"url\":\"https://git.example/" +
         name + "\",\"authToken\":\"" + token + "\",\"username\":\"bob\"" + extra + "}";
}

// The id is 0 even in an update, where only the path names the repository.
std::string repoBody(const std::string& name, const std::string& url, const std::string& token,
                     const std::string& user) {
  return "{\"id\":0,\"name\":\"" + name + "\",\"url\":\"" + url + "\",\"authToken\":\"" + token +
         "\",\"username\":\"" + user + "\",\"createdAt\":null,\"updatedAt\":null}";
}

using GitRepoTest = harness::FamilyTest;

TEST_F(GitRepoTest, ListShowsNoToken) {
  fc.on("GET", "/api/v1/gitrepos", 200,
        "[" + repoJSON(2, "zem", "s3cret", R"(,"createdAt":"2024-03-01T10:00:00Z")") + "," +
            repoJSON(1, "a", "") + "]");
  auto csv = run({"gitrepo", "list", "-v", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv;
  // The controller answers zem first, yet a is printed first. Missing times give empty cells.
  EXPECT_EQ(csv.out,
            "ID,Name,URL,Username,Created,Updated\n"
            "1,a,https://git.example/a,bob,,\n"
            "2,zem,https://git.example/zem,bob,2024-03-01 10:00:00,\n");
  auto json = run({"git", "ls", "-j"});
  EXPECT_EQ(json.status, 0) << json;
  EXPECT_EQ(json.out.find("s3cret"), std::string::npos) << json.out;
}

TEST_F(GitRepoTest, InspectMasksTheToken) {
  fc.on("GET", "/api/v1/gitrepos", 200,
        "[" + repoJSON(2, "zem", "s3cret") + "," + repoJSON(3, "open", "") + "]");
  auto res = run({"gitrepo", "inspect", "-f", "name=*"});
  EXPECT_EQ(res.status, 0) << res;
  // The mask has eight stars whatever the length, so the six characters of "s3cret" do not show
  // through. An empty token stays empty, which tells a repository without one apart.
  EXPECT_EQ(res.out,
            "[\n {\n  \"id\": 2,\n  \"name\": \"zem\",\n  \"url\": \"https://git.example/zem\",\n"
            "  \"authToken\": \"********\",\n  \"username\": \"bob\",\n  \"createdAt\": null,\n  "
            "\"updatedAt\": null\n"
            " },\n {\n  \"id\": 3,\n  \"name\": \"open\",\n  \"url\": \"https://git.example/open\",\n"
            "  \"authToken\": \"\",\n  \"username\": \"bob\",\n  \"createdAt\": null,\n  \"updatedAt\": "
            "null\n }\n]\n");
}

TEST_F(GitRepoTest, AddSendsTheFlagsAsGiven) {
  fc.on("POST", "/api/v1/gitrepos", 200, repoJSON(4, "zem", "t0k"));
  fc.on("GET", "/api/v1/gitrepos", 200, "[" + repoJSON(1, "a", "") + "," + repoJSON(4, "zem", "t0k") + "]");
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {{}, repoBody("zem", "", "", "")},
      // The client checks no scheme; the controller decides.
      {{"--git-url", "ftp://git.example/zem", "--git-token", "t0k", "--git-username", "bob"},
       repoBody("zem", "ftp://git.example/zem", "t0k", "bob")},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"gitrepo", "add", "zem", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    // The same row is expected for both cases, though the first sends no URL: it shows the stored
    // repository.
    EXPECT_EQ(res.out, "ID,Name,URL,Username\n4,zem,https://git.example/zem,bob\n");
    auto posts = fc.requests("POST", "/api/v1/gitrepos");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, c.body);
  }
}

TEST_F(GitRepoTest, UpdateStartsFromTheFetchedValues) {
  // The filtered query finds the repository to change; the route ending in "?" below answers the
  // listing after the update. Keeping them apart lets the two return different names.
  fc.on("GET", "/api/v1/gitrepos?name=zem", 200, "[" + repoJSON(2, "zem", "old") + "]");
  fc.on("PUT", "/api/v1/gitrepos/2", 200, "{}");
  fc.on("GET", "/api/v1/gitrepos?", 200, "[" + repoJSON(2, "zem2", "new") + "," + repoJSON(5, "x", "") + "]");
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The PUT carries the whole record, so the fetched "old" token has to go back when no new one is
  // given, or it would be blanked. An empty --git-username is a given value and clears the name.
  const Case cases[] = {
      {{"--git-token", "new"}, repoBody("zem", "https://git.example/zem", "new", "bob")},
      {{"-n", "zem2"}, repoBody("zem2", "https://git.example/zem", "old", "bob")},
      {{"--git-url", "ssh://h/r", "--git-username", ""}, repoBody("zem", "ssh://h/r", "old", "")},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"gitrepo", "update", "-f", "name=zem", "--csv"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The "y" answers the confirmation prompt on standard input.
    auto res = run(args, "y\n");
    EXPECT_EQ(res.status, 0) << res;
    // The prompt ends without a newline and piped input is not echoed, so the table header follows
    // on the same line.
    EXPECT_EQ(res.out,
              "Changing 1 GitRepo(s), are you sure? (y/N): ID,Name,URL,Username\n"
              "2,zem2,https://git.example/zem2,bob\n");
    auto puts = fc.requests("PUT", "/api/v1/gitrepos/2");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.body);
    // Shows that the fetch, the update and the listing each met a registered route.
    EXPECT_TRUE(fc.missing().empty());
  }
}

}  // namespace
