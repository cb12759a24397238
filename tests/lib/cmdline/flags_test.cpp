/*
 * Checks how flags are declared, parsed and stored in the variables bound to them. Most tests run
 * a command line on the sample Tree and compare its fields with the start state; a few build a
 * bare root command and App to try map and list flags with defaults or parsers of their own.
 * parseKeyValue is also called directly, to test the filter syntax apart from the command line.
 * The last tests cover the record of which flags were given, which is kept apart from the values
 * and renewed on each run.
 */
#include <gtest/gtest.h>

#include "tests/lib/cmdline/tree.h"

namespace cmdline {
namespace {

using testing::Tree;
using Strings = std::vector<std::string>;
using Pairs = std::map<std::string, std::string>;

// No run happens here: registering a flag already writes its default into the bound variable.
TEST(Flags, RegistrationSetsTheDefault) {
  Tree t;
  EXPECT_FALSE(t.json);
  EXPECT_FALSE(t.verbose);
  EXPECT_EQ(t.config, "");
  EXPECT_EQ(t.num, 0);
  EXPECT_EQ(t.limit, 10);
  EXPECT_EQ(t.name, "web");
}

// The separator depends on the text so far being non-empty, so a leading empty word leaves no
// trace: "" and "x" give "x".
std::string join(const Strings& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

// What a run changed from the start state, as "field=value" words (list
// elements separated by "|").
std::string changes(const Tree& t) {
  std::string out;
  auto add = [&](bool differs, const std::string& word) {
    if (differs) out += (out.empty() ? "" : " ") + word;
  };
  // The words follow the order of these calls, not of the command line, so -jy reads "yes json". A
  // value equal to its start value is not shown, and limit and filter are not looked at.
  add(t.name != "web", "name=" + t.name);
  add(t.num != 0, "num=" + std::to_string(t.num));
  add(t.verbose, "verbose");
  add(t.yes, "yes");
  add(t.json, "json");
  add(!t.tags.empty(), "tags=" + join(t.tags));
  add(!t.config.empty(), "config=" + t.config);
  add(!t.given.empty(), "args=" + join(t.given));
  return out;
}

// In a cluster, bool letters are read until a flag that takes a value claims the rest: -jn5 sets
// json and then num to 5. In -vy=false the value belongs to y alone, which was false already, so
// only "verbose" shows. In "agent -c list list" the first "list" is the config value and the
// second is the command.
TEST(Flags, SyntaxForms) {
  const std::pair<Strings, std::string> cases[] = {
      {{"agent", "list", "--name", "x"}, "name=x"},
      {{"agent", "list", "--name=x"}, "name=x"},
      {{"agent", "list", "--name="}, "name="},
      {{"agent", "list", "-n", "5"}, "num=5"},
      {{"agent", "list", "-n5"}, "num=5"},
      {{"agent", "list", "-n=5"}, "num=5"},
      {{"agent", "list", "-n", "-5"}, "num=-5"},
      {{"agent", "list", "--num=+5"}, "num=5"},
      {{"agent", "list", "-jy"}, "yes json"},
      {{"agent", "list", "-jn", "5"}, "num=5 json"},
      {{"agent", "list", "-jn5"}, "num=5 json"},
      {{"agent", "list", "-vy=false"}, "verbose"},
      // Flags before, between and after the subcommand words.
      {{"-j", "agent", "--name", "x", "list"}, "name=x json"},
      {{"agent", "-c", "list", "list"}, "config=list"},
      {{"--config=c.yml", "ag", "ls", "a1", "--verbose", "a2"}, "verbose config=c.yml args=a1|a2"},
      // A bool never takes the next word; a value flag always does.
      {{"agent", "list", "-v", "x"}, "verbose args=x"},
      {{"agent", "list", "--name", "-v"}, "name=-v"},
      {{"agent", "list", "--", "-v", "--name", "list"}, "args=-v|--name|list"},
      {{"agent", "list", "-", "x"}, "args=-|x"},
      // Each occurrence is one element, commas included.
      {{"agent", "list", "--tag", "a,b", "-t", "c", "-tc"}, "tags=a,b|c|c"},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tree t;
    ASSERT_EQ(t.run(args), 0) << t.err.str();
    // A matching field alone would not prove which command ran; the last log word does.
    ASSERT_EQ(t.log.back(), "list");
    EXPECT_EQ(changes(t), want);
  }
}

TEST(Flags, BoolSpellings) {
  const std::pair<const char*, bool> cases[] = {
      {"--verbose", true},        {"--verbose=true", true},   {"--verbose=1", true},
      {"--verbose=t", true},      {"--verbose=T", true},      {"--verbose=TRUE", true},
      {"--verbose=True", true},   {"--verbose=false", false}, {"--verbose=0", false},
      {"--verbose=f", false},     {"--verbose=F", false},     {"--verbose=FALSE", false},
      {"--verbose=False", false}, {"-v=false", false},
  };
  // Each line gives the flag twice, and the later occurrence decides.
  for (const auto& [word, want] : cases) {
    SCOPED_TRACE(word);
    Tree t;
    // Start from the opposite value so that every spelling shows its effect.
    ASSERT_EQ(t.run({"agent", "list", want ? "--verbose=false" : "-v", word}), 0) << t.err.str();
    EXPECT_EQ(t.verbose, want);
  }
}

// Letters already consumed drop out of the message: in -vxz the v is accepted, so the error quotes
// -xz. Numbers are decimal only, which is why 0x10 is a syntax error, while a number that is too
// large gets a message of its own. A quote inside the refused value is printed with a backslash.
TEST(Flags, ErrorsNameTheFlagAndTheValue) {
  const std::pair<Strings, std::string> cases[] = {
      {{"agent", "list", "--bogus"}, "unknown flag: --bogus"},
      {{"agent", "list", "--bogus=1"}, "unknown flag: --bogus"},
      {{"agent", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"agent", "list", "-vxz"}, "unknown shorthand flag: 'x' in -xz"},
      {{"agent", "list", "---x"}, "bad flag syntax: ---x"},
      {{"agent", "list", "--name"}, "flag needs an argument: --name"},
      {{"agent", "list", "-vn"}, "flag needs an argument: 'n' in -n"},
      {{"agent", "list", "-n", "x"},
       R"(invalid argument "x" for "-n, --num" flag: parsing "x": invalid syntax)"},
      {{"agent", "list", "-n", "0x10"},
       R"(invalid argument "0x10" for "-n, --num" flag: parsing "0x10": invalid syntax)"},
      {{"agent", "list", "--limit=99999999999999999999"},
       R"(invalid argument "99999999999999999999" for "--limit" flag: parsing "99999999999999999999": value out of range)"},
      {{"agent", "list", "--verbose=maybe"},
       R"(invalid argument "maybe" for "-v, --verbose" flag: parsing "maybe": invalid syntax)"},
      {{"agent", "list", "-f", "name"},
       R"(invalid argument "name" for "-f, --filter" flag: name must be formatted as key=value)"},
      {{"agent", "list", "-f", "a=1,\"b=2"},
       R"(invalid argument "a=1,\"b=2" for "-f, --filter" flag: parse error on line 1, column 9: extraneous or missing " in quoted-field)"},
      // A flag of another command is unknown here.
      {{"agent", "inspect", "-v"}, "unknown shorthand flag: 'v' in -v"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tree t;
    EXPECT_EQ(t.run(args), 1);
    // Taking the newline along proves that the error line ends there. Without a newline, npos + 1
    // wraps to 0, the substring is empty and the comparison fails.
    EXPECT_EQ(t.err.str().substr(0, t.err.str().find('\n') + 1), "Error: " + message + "\n");
    // Parsing fails before the first hook, so not even postParse is logged.
    EXPECT_TRUE(t.log.empty());
  }
}

// As the cases show, a text with one = is a single pair, commas included: "tags.name=EU,US" keeps
// "EU,US" whole. With more of them it is read as a CSV record, where quotes must enclose the whole
// field, as in "name=a,b" followed by id=2. A field is cut at its first =, so a=b=c gives "b=c".
// Of repeated keys the last one stays.
TEST(KeyValue, FilterSyntax) {
  const std::pair<const char*, Pairs> accepted[] = {
      {"tags.name=EU,US", {{"tags.name", "EU,US"}}},
      {"name=a,id=1", {{"name", "a"}, {"id", "1"}}},
      {"\"name=web\"", {{"name", "web"}}},
      {"\"name=a,b\",id=2", {{"name", "a,b"}, {"id", "2"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1,b=2,a=3", {{"a", "3"}, {"b", "2"}}},
      {"k=", {{"k", ""}}},
      {"=x,y=", {{"", "x"}, {"y", ""}}},
      {"\"a=\"\"q\"\"\",b=2", {{"a", "\"q\""}, {"b", "2"}}},
  };
  for (const auto& [value, want] : accepted) {
    SCOPED_TRACE(value);
    Pairs got;
    EXPECT_EQ(parseKeyValue(value, got), std::nullopt);
    EXPECT_EQ(got, want);
  }
  // The message starts with the refused text, so an empty one leaves a leading space. Columns
  // count from 1: in name="a,b" the stray quote is the sixth character. An unclosed quote is
  // reported just past the end, column 9 for the eight characters of a=1,"b=2.
  const std::pair<const char*, std::string> refused[] = {
      {"name", "name must be formatted as key=value"},
      {"", " must be formatted as key=value"},
      {"a=1,b=2,c", "c must be formatted as key=value"},
      {"name=\"a,b\",id=2", "parse error on line 1, column 6: bare \" in non-quoted-field"},
      {"\"a=1\"x,b=2", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"a=1,\"b=2", "parse error on line 1, column 9: extraneous or missing \" in quoted-field"},
  };
  for (const auto& [value, message] : refused) {
    SCOPED_TRACE(value);
    // A refusal must leave the map as it was. In "a=1,b=2,c" two good pairs precede the bad one,
    // so pairs may be stored only once the whole text is accepted.
    Pairs got{{"kept", "1"}};
    EXPECT_EQ(parseKeyValue(value, got), message);
    EXPECT_EQ(got, (Pairs{{"kept", "1"}}));
  }
}

// The first occurrence in a run discards the default and later ones add to it, so "old" is gone
// from both. Within the map a later pair overwrites an earlier one: a goes from 1 to 4.
TEST(Flags, RepeatedMapAndListReplaceTheDefaultThenAdd) {
  Command root("zelk");
  Pairs m;
  Strings l;
  root.flags().addMap("filter", "f", &m, {{"old", "1"}}, "f");
  root.flags().addList("tag", "t", &l, {"old"}, "t");
  // Without a handler the command would print its help instead of running.
  root.run = [](Command&, const Strings&) -> Status { return std::nullopt; };
  App app(root);
  ASSERT_EQ(app.execute({"-f", "a=1", "-f", "b=2,c=3", "--filter=a=4", "-t", "x", "-t", "y"}), 0);
  EXPECT_EQ(m, (Pairs{{"a", "4"}, {"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(l, (Strings{"x", "y"}));
}

TEST(Flags, CustomMapParser) {
  Command root("zelk");
  Pairs m;
  // The custom parser replaces the key=value rules entirely, so a bare "x" is accepted. The text
  // it returns becomes the end of the error message, and nullopt means success.
  root.flags().addMap("label", "", &m, {}, "l",
                      [](std::string_view v, Pairs& out) -> std::optional<std::string> {
                        if (v == "bad") return "no good";
                        out[std::string(v)] = "set";
                        return std::nullopt;
                      });
  root.run = [](Command&, const Strings&) -> Status { return std::nullopt; };
  std::ostringstream err;
  App app(root);
  app.err = &err;
  EXPECT_EQ(app.execute({"--label", "x"}), 0);
  EXPECT_EQ(m, (Pairs{{"x", "set"}}));
  EXPECT_EQ(app.execute({"--label", "bad"}), 1);
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')),
            R"(Error: invalid argument "bad" for "--label" flag: no good)");
}

// The record tells whether a flag was given, not whether its value differs from the default. The
// count of 3 is config, verbose and json, wherever on the line they stood.
TEST(Changed, LocalInheritedAndDefaultValues) {
  Tree t;
  ASSERT_EQ(t.run({"-c", "a.yml", "agent", "list", "--verbose=false", "-j", "--json", "x"}), 0)
      << t.err.str();
  EXPECT_TRUE(t.list->changed("verbose"));  // given with its default value
  EXPECT_TRUE(t.list->changed("json"));     // inherited from the root
  EXPECT_TRUE(t.list->changed("config"));
  EXPECT_FALSE(t.list->changed("csv"));
  EXPECT_FALSE(t.list->changed("yes"));
  // Asking about a name that no flag has gives false and does not fail.
  EXPECT_FALSE(t.list->changed("nonexistent"));
  EXPECT_EQ(t.list->changedCount(), 3);  // -j twice counts once

  Tree quiet;
  ASSERT_EQ(quiet.run({"agent", "list"}), 0);
  EXPECT_EQ(quiet.list->changedCount(), 0);
}

// Two runs share one Tree. The second forgets that verbose was given, and its first -f replaces
// the map left by the first run, so a=1 does not survive.
TEST(Changed, ResetBetweenRuns) {
  Tree t;
  ASSERT_EQ(t.run({"agent", "list", "-v", "-f", "a=1"}), 0);
  ASSERT_EQ(t.run({"agent", "list", "-f", "b=2"}), 0);
  EXPECT_FALSE(t.list->changed("verbose"));
  EXPECT_EQ(t.list->changedCount(), 1);
  EXPECT_EQ(t.filter, (Pairs{{"b", "2"}}));
}

TEST(Flags, OneVariableBoundOnManyCommands) {
  Tree t;
  // Set by hand so that the next line's effect shows: registering the flag again writes its
  // default over the shared variable.
  t.verbose = true;
  t.inspect->flags().addBool("verbose", "v", &t.verbose, false, "Verbose output");
  EXPECT_FALSE(t.verbose);
  ASSERT_EQ(t.run({"agent", "inspect", "-v", "7"}), 0) << t.err.str();
  EXPECT_TRUE(t.verbose);
  // The value is shared, but the record of being given belongs to each command's own flag.
  EXPECT_TRUE(t.inspect->changed("verbose"));
  EXPECT_FALSE(t.list->changed("verbose"));
}

// On "inspect" the name now means a text flag, so it takes "v" as its value and no argument is
// left. The root's bool flag would have left "v" for the handler and set t.json. The count of 1
// shows that the hidden flag is not counted as well.
TEST(Flags, LocalFlagShadowsAnInheritedOne) {
  Tree t;
  std::string own;
  t.inspect->flags().addText("json", "", &own, "", "own json");
  ASSERT_EQ(t.run({"agent", "inspect", "--json", "v"}), 0) << t.err.str();
  EXPECT_EQ(own, "v");
  EXPECT_FALSE(t.json);
  EXPECT_EQ(t.inspect->changedCount(), 1);
  EXPECT_TRUE(t.given.empty());
}

}  // namespace
}  // namespace cmdline
