// The shared flag descriptors and the pre-run checks' counting rule.
#include <gtest/gtest.h>

#include <sstream>

#include "src/cli/core/core.h"
#include "src/cli/core/flags.h"

namespace {

using namespace zelk::cmd;

// Runs `update` of a small tree with the given words and reports the pre-run
// check's message (empty when it passed and the handler ran).
std::string check(cmdline::Handler preRun, const std::vector<std::string>& words) {
  // The state is shared by the whole process, so pairs left in filterMap by an earlier call would
  // mix with this one's.
  auto& s = state();
  s.filterMap.clear();
  cmdline::Command root("zelk");
  root.persistentFlags().addBool("json", "j", &s.jsonOutput, false, "json");
  root.persistentFlags().addBool("csv", "", &s.csvOutput, false, "csv");
  root.persistentFlags().addText("config", "c", &s.configPath, "", "config");
  auto& update = root.add("update", "update");
  // At most one argument, so a missing Tag ID passes here and is left for the pre-run check to
  // judge.
  update.args = cmdline::ArgRule::atMost(1);
  RegisterCommandFlag(filterFlag(), update);
  RegisterCommandFlag(yesFlag(), update);
  RegisterCommandFlag(acceptEmptyFlag(), update);
  RegisterCommandFlag(nameFlag(), update);
  update.preRun = std::move(preRun);
  // Tells a passed check from a refused one; the status of execute is not looked at.
  bool ran = false;
  update.run = [&](cmdline::Command&, const std::vector<std::string>&) -> cmdline::Status {
    ran = true;
    return std::nullopt;
  };
  cmdline::App app(root);
  std::ostringstream out, err;
  app.out = &out;
  app.err = &err;
  app.silenceUsage = true;
  std::vector<std::string> args{"update"};
  args.insert(args.end(), words.begin(), words.end());
  app.execute(args);
  if (ran) return "";
  std::string e = err.str();
  // Keeps the first line only. Without a line break find gives npos, and substr then takes
  // everything.
  return e.substr(0, e.find('\n'));
}

// What counts is that a flag was given, not that its value changed: "--csv=false" passes although
// false is the default. The root's persistent flags count too, while -f does not, however often it
// is given.
TEST(RequireFlags, CountsEveryGivenFlagButTheFilter) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const Case cases[] = {
      {{"1"}, "Error: no flags provided"},
      {{"1", "-f", "id=1"}, "Error: no flags provided"},
      {{"1", "-f", "id=1", "-f", "name=x"}, "Error: no flags provided"},
      {{"1", "-y"}, ""},
      {{"1", "--json"}, ""},
      {{"1", "-c", "x.yml"}, ""},
      {{"1", "--accept-empty", "-f", "id=1"}, ""},
      {{"1", "--name="}, ""},  // the default value counts
      {{"1", "--csv=false"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(requireFlags, c.words), c.want) << ::testing::PrintToString(c.words);
  }
}

// requireFlagsOrArgs takes any flag or an argument. requireFilterFlagOrArg wants the filter or an
// argument, so "-y" alone passes the first check and fails the second.
TEST(RequireFlags, TagVariants) {
  EXPECT_EQ(check(requireFlagsOrArgs, {}), "Error: need at least a filter or Tag ID");
  EXPECT_EQ(check(requireFlagsOrArgs, {"1"}), "");
  EXPECT_EQ(check(requireFlagsOrArgs, {"-f", "id=1"}), "");
  EXPECT_EQ(check(requireFlagsOrArgs, {"-y"}), "");
  EXPECT_EQ(check(requireFilterFlagOrArg, {"-y"}), "Error: need at least a filter or Tag ID");
  EXPECT_EQ(check(requireFilterFlagOrArg, {"3"}), "");
  EXPECT_EQ(check(requireFilterFlagOrArg, {"-f", "a=b"}), "");
}

TEST(FilterFlag, MapSyntax) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> want;
  };
  // With a single "=" the word is one pair, so "tags.name=EU,US" keeps its comma; "name=a,id=1"
  // has two and is split there. A repeated key takes the last value.
  const Case cases[] = {
      {{"-f", "tags.name=EU,US"}, {{"tags.name", "EU,US"}}},
      {{"-f", "name=a,id=1"}, {{"name", "a"}, {"id", "1"}}},
      {{"-f", "name=a", "-f", "id=1"}, {{"name", "a"}, {"id", "1"}}},
      {{"-f", "\"name=a b\""}, {{"name", "a b"}}},
      {{"-f", "name=a", "-f", "name=b"}, {{"name", "b"}}},
      {{"-f", "=,x="}, {{"", ""}, {"x", ""}}},
  };
  for (const auto& c : cases) {
    // requireFlags refuses a call with nothing but filters, yet parsing has already filled
    // filterMap by then, so the map can be read afterwards.
    EXPECT_EQ(check(requireFlags, c.words), "Error: no flags provided");
    EXPECT_EQ(state().filterMap, c.want) << ::testing::PrintToString(c.words);
  }
  EXPECT_EQ(
      check(requireFlags, {"-f", "name"}),
      "Error: invalid argument \"name\" for \"-f, --filter\" flag: name must be formatted as key=value");
  // The message quotes the whole word but names only the piece that has no "=".
  EXPECT_EQ(
      check(requireFlags, {"-f", "a=1,b,c=2"}),
      "Error: invalid argument \"a=1,b,c=2\" for \"-f, --filter\" flag: b must be formatted as key=value");
}

}  // namespace
