// The deploy request builder over the flags of a command, the file-version
// selector and the merge of a group's current files.
#include "src/cli/core/deploy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/cli/core/core.h"

namespace zelk::cmd {
namespace {

using Files = std::vector<std::pair<std::int64_t, std::int64_t>>;  // (fileId, version)

// Reduces records to (fileId, version) pairs, so that gtest can compare and print them and the
// other fields stay out of the comparison.
Files files(const std::vector<ds::FileVersion>& fs) {
  Files out;
  for (const auto& f : fs) out.emplace_back(f.fileId, f.version);
  return out;
}

// A command with every request flag, as validate registers them, with the
// given flags set on its command line.
DeployRequest build(const std::vector<std::pair<std::string, std::string>>& given) {
  // Each call makes its own command, but the flag descriptors and their variables are shared by
  // all calls. A value left by an earlier case must therefore not count in a later one.
  cmdline::Command c("validate");
  RegisterCommandFlag(validateFlag(), c);
  RegisterCommandFlag(includesFlag(), c);
  RegisterCommandFlag(zemFlag(), c);
  RegisterCommandFlag(gitCommitFlag(), c);
  RegisterCommandFlag(gitBranchFlag(), c);
  RegisterCommandFlag(gitTagFlag(), c);
  RegisterCommandFlag(rootFlag(), c);
  RegisterCommandFlag(detachedFlag(), c);
  for (const auto& [name, value] : given) {
    auto err = c.flags().lookup(name)->set(value);
    // err holds a message only when set refused the value. gtest evaluates the streamed part on
    // failure only, so *err is not read when it is empty.
    EXPECT_FALSE(err) << *err;
  }
  // Exceptions from getDeploy pass through to the caller; FailuresKeepTheirText depends on that.
  return getDeploy(c);
}

// One row: the flags to set and the parts of the request they must give. What a flag does not
// touch is expected at its default, such as {0, 0} for the main file and NotSet for the method.
struct BuildCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> flags;
  Files main;  // one (fileId, version)
  Files includes;
  // Branch, tag and commit all end in this one field. A branch wins over a tag and a tag over a
  // commit, so commit abc with tag v1 gives v1.
  std::string git;
  ds::DeployMethod method;
  std::vector<std::int64_t> agents;
  std::vector<std::string> tags;
};

TEST(GetDeploy, BuildsTheBodyFromTheGivenFlags) {
  const ds::DeployMethod none = ds::DeployMethod::NotSet;
  // Version -1 stands for the latest: "12" and "12:LATEST" both give {12, -1}, while "12:3" gives
  // {12, 3}. A tag filter without a method, or with ":random", is Tag; ":all" makes it TagAll.
  const std::vector<BuildCase> cases = {
      {"nothing given", {}, {{0, 0}}, {}, "", none, {}, {}},
      {"zem alone is the latest", {{"zem", "12"}}, {{12, -1}}, {}, "", none, {}, {}},
      {"latest in any case", {{"zem", "12:LATEST"}}, {{12, -1}}, {}, "", none, {}, {}},
      {"a version", {{"zem", "12:3"}}, {{12, 3}}, {}, "", none, {}, {}},
      {"includes in order", {{"includes", "1:3,3:latest"}}, {{0, 0}}, {{1, 3}, {3, -1}}, "", none, {}, {}},
      {"empty includes", {{"includes", ""}}, {{0, 0}}, {}, "", none, {}, {}},
      {"random", {{"validate", "random"}}, {{0, 0}}, {}, "", ds::DeployMethod::Random, {}, {}},
      {"all", {{"validate", "all"}}, {{0, 0}}, {}, "", ds::DeployMethod::All, {}, {}},
      {"agents", {{"validate", "agents=1,2"}}, {{0, 0}}, {}, "", ds::DeployMethod::Agents, {1, 2}, {}},
      {"pieces after a second = ignored",
       {{"validate", "agents=4=5"}},
       {{0, 0}},
       {},
       "",
       ds::DeployMethod::Agents,
       {4},
       {}},
      {"tag", {{"validate", "tag=eu"}}, {{0, 0}}, {}, "", ds::DeployMethod::Tag, {}, {"eu"}},
      {"tag random", {{"validate", "tag=eu:random"}}, {{0, 0}}, {}, "", ds::DeployMethod::Tag, {}, {"eu"}},
      {"tag all, names trimmed",
       {{"validate", "tag= eu , prod :all"}},
       {{0, 0}},
       {},
       "",
       ds::DeployMethod::TagAll,
       {},
       {"eu", "prod"}},
      {"empty tag names stay",
       {{"validate", "tag=a,,b"}},
       {{0, 0}},
       {},
       "",
       ds::DeployMethod::Tag,
       {},
       {"a", "", "b"}},
      {"commit", {{"git-commit", "abc"}}, {{0, 0}}, {}, "abc", none, {}, {}},
      {"branch over commit",
       {{"git-commit", "abc"}, {"git-branch", "main"}},
       {{0, 0}},
       {},
       "main",
       none,
       {},
       {}},
      {"tag over commit", {{"git-commit", "abc"}, {"git-tag", "v1"}}, {{0, 0}}, {}, "v1", none, {}, {}},
      {"branch over tag", {{"git-tag", "v1"}, {"git-branch", "main"}}, {{0, 0}}, {}, "main", none, {}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const ds::Deploy d = build(tc.flags).deploy;
    // The single main file is wrapped in a list so that the pair comparison used for the includes
    // serves it too.
    EXPECT_EQ(files({d.mainZEM}), tc.main);
    EXPECT_EQ(files(d.includes), tc.includes);
    EXPECT_EQ(d.gitSHA, tc.git);
    EXPECT_EQ(d.deployMethod, tc.method);
    std::vector<std::int64_t> agents;
    for (const auto& a : d.agents) agents.push_back(a.id);
    EXPECT_EQ(agents, tc.agents);
    EXPECT_EQ(std::vector<std::string>(d.filterTags.begin(), d.filterTags.end()), tc.tags);
  }
}

// Pins the exact text, key order included. Unset agents and deployStates are written as null but
// empty includes as [], and filterTags has no key at all while it is empty.
TEST(GetDeploy, BodyWritesEveryKeyButEmptyFilterTags) {
  EXPECT_EQ(build({{"zem", "12:3"}, {"root", "true"}, {"detached", "true"}}).body,
            R"({"zemGroupID":0,"gitSHA":"","deployMethod":0,"detached":true,"root":true,"status":0,)"
            R"("createdAt":null,"agents":null,"deployStates":null,"mainZEM":{"fileId":12,"name":"",)"
            R"("description":"","label":"","version":3,"source":"","sha":"","dir":"","gitSHA":"",)"
            R"("createdAt":null},"includes":[],"expireAt":null})");
  const std::string tagged = build({{"validate", "tag=eu:all"}}).body;
  EXPECT_NE(tagged.find(R"("deployMethod":5,)"), std::string::npos) << tagged;
  // The closing brace in the search text shows that filterTags, when present, is the last key of
  // the object.
  EXPECT_NE(tagged.find(R"(,"filterTags":["eu"]})"), std::string::npos) << tagged;
}

// Messages quote the piece exactly as it was split off. Tag names are trimmed but ids are not, so
// "1:3, 3:latest" fails on " 3" with its blank.
TEST(GetDeploy, FailuresKeepTheirText) {
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
      {{{"zem", ""}}, "input cannot be empty"},
      {{{"zem", "12:3:4"}}, R"("12:3:4" is not a valid file version format)"},
      {{{"zem", "x:3"}}, R"(bad format of file ID, parsing "x": invalid syntax)"},
      {{{"zem", "12:x"}}, R"(unexpected ID for version, parsing "x": invalid syntax)"},
      {{{"zem", "5:"}}, R"(unexpected ID for version, parsing "": invalid syntax)"},
      {{{"includes", "1:3, 3:latest"}}, R"(bad format of file ID, parsing " 3": invalid syntax)"},
      {{{"includes", "1:3,"}}, "input cannot be empty"},
      {{{"includes", "1,,2"}}, "input cannot be empty"},
      {{{"validate", "agents"}}, "please specify agent ID's to validate on."},
      {{{"validate", "agents=1, 2"}}, R"(not a valid agent ID, parsing " 2": invalid syntax)"},
      {{{"validate", "agents="}}, R"(not a valid agent ID, parsing "": invalid syntax)"},
      {{{"validate", "tag"}}, "please specify tag names to filter on (e.g. tag=prod:random)"},
      {{{"validate", "tag=eu:first"}}, R"("first" is not a valid deploy method for tag filter)"},
      {{{"validate", "tag=eu:all:x"}}, R"("all:x" is not a valid deploy method for tag filter)"},
      {{{"validate", "Random"}}, R"("Random" is not a valid validation method)"},
      {{{"validate", ""}}, R"("" is not a valid validation method)"},
      // The first failure in build order wins: the main file before the placement.
      {{{"validate", "bogus"}, {"zem", "x"}}, R"(bad format of file ID, parsing "x": invalid syntax)"},
  };
  for (const auto& [flags, message] : cases) {
    SCOPED_TRACE(message);
    // Only Error is accepted. Any other exception type leaves the loop and fails the test.
    try {
      build(flags);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(GetDeploy, FlagsNotRegisteredOnTheCommandDoNotCount) {
  // Neither a git flag nor the root flag is registered here, so getDeploy has to ask the command
  // which flags it has before it reads a variable.
  cmdline::Command deployFiles("deploy-files");
  RegisterCommandFlag(zemFlag(), deployFiles);
  RegisterCommandFlag(detachedFlag(), deployFiles);
  // The variables are shared: a value left in one by another command is no
  // flag given on this one.
  *gitBranchFlag().Val = "main";
  *rootFlag().Val = true;
  const ds::Deploy d = getDeploy(deployFiles).deploy;
  EXPECT_EQ(d.gitSHA, "");
  EXPECT_FALSE(d.root);
}

// A record as a group holds it. The name and the sha ("sha-5" for id 5) cannot come from a
// selector such as "5:3", so they tell a copied record from one built out of flags.
ds::FileVersion stored(std::int64_t id, std::int64_t version, std::string name) {
  ds::FileVersion f;
  f.fileId = id;
  f.version = version;
  f.name = std::move(name);
  f.sha = "sha-" + std::to_string(id);
  return f;
}

TEST(ManipulateDeployJson, MergesTheGroupsCurrentFiles) {
  ds::ZEMGroup group;
  group.mainZEM = stored(5, 3, "main.zem");
  group.includes = {stored(1, 2, "a.zem"), stored(2, 4, "b.zem"), stored(3, 1, "c.zem")};

  ds::Deploy given;
  // "2" names no version, so this include is {2, -1}, while the group holds version 4 of the same
  // file. The given one must win, and the file must not appear twice.
  given.includes = ds::List<ds::FileVersion>(std::vector<ds::FileVersion>{getFileVersion("2")});
  // The first argument lists the ids to remove. Of the group's includes 1, 2 and 3, file 2 is
  // already given and 3 is removed, so only 1 is added after the given one.
  const auto merged = ds::decode<ds::Deploy>(manipulateDeployJson({3}, group, given));
  // The group's main file whole, the given include first with its version,
  // then the group's others except the removed one.
  EXPECT_EQ(merged.mainZEM.name, "main.zem");
  EXPECT_EQ(merged.mainZEM.sha, "sha-5");
  EXPECT_EQ(files(merged.includes), (Files{{2, -1}, {1, 2}}));
  // The name exists only in the stored record, so the group's include was taken over with its
  // other fields.
  EXPECT_EQ(merged.includes[1].name, "a.zem");
  EXPECT_EQ(given.includes.size(), 1u) << "the caller's record is not changed";

  // A given main file stays; removing a given include drops nothing of it.
  given.mainZEM = getFileVersion("9:1");
  // Removing 2 takes out the group's copy only; the given {2, -1} stays in front. File 3 is not
  // removed this time, so both 1 and 3 follow. The given main file 9:1 takes the place of the
  // group's 5:3.
  const auto own = ds::decode<ds::Deploy>(manipulateDeployJson({2}, group, given));
  EXPECT_EQ(files({own.mainZEM}), (Files{{9, 1}}));
  EXPECT_EQ(files(own.includes), (Files{{2, -1}, {1, 2}, {3, 1}}));
}

}  // namespace
}  // namespace zelk::cmd
