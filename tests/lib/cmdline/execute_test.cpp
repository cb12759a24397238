/*
 * Runs command lines through a sample command tree and checks what happens around the handler:
 * argument rules, hooks, flag groups, help, usage text and suggestions. A test builds a Tree,
 * changes its commands or hooks, calls run for the exit code, and then reads the output streams,
 * the arguments the handler got and the log. The log gains a word at each step reached, so its
 * contents show where a refused run stopped. Pieces stands in for the error stream where the
 * division into separate writes matters.
 */
#include <gtest/gtest.h>

#include "tests/lib/cmdline/tree.h"

namespace cmdline {
namespace {

using testing::Pieces;
using testing::Tree;
using Strings = std::vector<std::string>;

// A failed run may print usage after its error, so tests compare the first line alone. Without a
// newline, find gives npos and the whole text is kept.
std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

// The counting rules report how many arguments came, while none() quotes the first surplus word
// and the full command path: for "x y" and "z" only "x y" is named.
TEST(ArgRules, Messages) {
  struct Case {
    ArgRule rule;
    Strings args;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {ArgRule::any(), {"a", "b", "c"}, ""},
      {ArgRule::exact(1), {"a"}, ""},
      {ArgRule::exact(1), {}, "accepts 1 arg(s), received 0"},
      {ArgRule::exact(1), {"a", "b"}, "accepts 1 arg(s), received 2"},
      {ArgRule::atMost(1), {"a"}, ""},
      {ArgRule::atMost(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {ArgRule::atLeast(2), {"a", "b"}, ""},
      {ArgRule::atLeast(2), {"a"}, "requires at least 2 arg(s), only received 1"},
      {ArgRule::none(), {}, ""},
      {ArgRule::none(), {"x y", "z"}, R"(unknown command "x y" for "zelk agent list")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.error);
    Tree t;
    // The rule is replaced before the run, on the one command that the line selects.
    t.list->args = c.rule;
    Strings args = {"agent", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.error.empty()) {
      EXPECT_EQ(t.run(args), 0) << t.err.str();
      // The handler gets the positional words alone, unchanged and in order, without the command
      // words.
      EXPECT_EQ(t.given, c.args);
    } else {
      EXPECT_EQ(t.run(args), 1);
      EXPECT_EQ(firstLine(t.err.str()), "Error: " + c.error);
      EXPECT_EQ(t.log, Strings{"postParse"});  // the rule comes before the pre-run check
    }
  }
}

// A handler runs last, after postParse and, where the command has one, preRun. An unknown word
// below "agent" is no error: the command has no handler, so its help is shown with exit code 0. At
// the root the same mistake is refused, as UnknownCommand shows.
TEST(Execute, OrderOfSteps) {
  const std::pair<Strings, Strings> cases[] = {
      {{"agent", "list"}, {"postParse", "preRun", "list"}},
      {{"agent", "inspect", "1"}, {"postParse", "inspect"}},
      // Help and commands without handler skip the hook and everything after it.
      {{"agent", "list", "--help"}, {}},
      {{"agent", "list", "-h", "x"}, {}},
      {{"agent"}, {}},
      {{"agent", "bogus", "words"}, {}},
      {{}, {}},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Tree t;
    EXPECT_EQ(t.run(args), 0);
    EXPECT_EQ(t.log, want);
    EXPECT_EQ(t.err.str(), "");
  }
}

TEST(Execute, CommandWithoutHandlerPrintsItsHelp) {
  Tree t;
  ASSERT_EQ(t.run({"agent", "bogus"}), 0);
  // The expected help comes from a second Tree that never ran, so a run that altered the help text
  // would be noticed.
  EXPECT_EQ(t.out.str(), [] {
    Tree u;
    std::ostringstream s;
    u.agent->printHelp(s);
    return s.str();
  }());
  // The search stops at the last word that names a command; "bogus" is left over and does not
  // change the selection.
  EXPECT_EQ(t.app.selected(), t.agent);
}

// Although -h stands first, the whole line is parsed before help is considered, so the bad flag
// wins and nothing reaches the output stream.
TEST(Execute, ParseErrorsComeBeforeHelp) {
  Tree t;
  EXPECT_EQ(t.run({"agent", "list", "-h", "--bogus"}), 1);
  EXPECT_EQ(firstLine(t.err.str()), "Error: unknown flag: --bogus");
  EXPECT_EQ(t.out.str(), "");
}

// The required flag "name" is missing too, yet the pre-run's error is the one reported, which
// fixes the order of the two checks. The replaced hook writes no log word, so only "postParse"
// remains. The second part shows that a handler's error text is printed without escaping.
TEST(Execute, PreRunAndHandlerErrors) {
  Tree t;
  t.list->preRun = [](Command&, const Strings&) -> Status { return Error{"no flags provided"}; };
  t.list->markRequired("name");
  EXPECT_EQ(t.run({"agent", "list"}), 1);
  EXPECT_EQ(firstLine(t.err.str()), "Error: no flags provided");
  EXPECT_EQ(t.log, Strings{"postParse"});

  Tree u;
  u.inspect->run = [](Command&, const Strings&) -> Status { return Error{"boom <&>"}; };
  EXPECT_EQ(u.run({"agent", "inspect"}), 1);
  EXPECT_EQ(firstLine(u.err.str()), "Error: boom <&>");
}

TEST(Execute, ErrorLineAndUsageAreSeparateWrites) {
  Tree t;
  Pieces pieces;
  std::ostream err(&pieces);
  // The app keeps a plain pointer to the stream, so err and the buffer behind it must outlive the
  // runs.
  t.app.err = &err;
  ASSERT_EQ(t.run({"agent", "inspect", "--bogus"}), 1);
  ASSERT_EQ(pieces.parts.size(), 2u);
  EXPECT_EQ(pieces.parts[0], "Error: unknown flag: --bogus\n");
  EXPECT_EQ(pieces.parts[1], t.inspect->usageString() + "\n");

  // The same buffer serves the second run; without clearing, the first run's two writes would
  // still be counted.
  pieces.parts.clear();
  t.app.silenceUsage = true;
  ASSERT_EQ(t.run({"agent", "inspect", "--bogus"}), 1);
  EXPECT_EQ(pieces.parts, Strings{"Error: unknown flag: --bogus\n"});
}

// With nothing from the usage function, help shrinks to the description and its blank line. A
// function set on the root reaches "list" by inheritance.
TEST(Execute, EmptyRootUsageFunctionSilencesEveryUsage) {
  Tree t;
  t.root.usageFunc = [](Command&, std::ostream&) {};
  ASSERT_EQ(t.run({"agent", "list", "--help"}), 0);
  EXPECT_EQ(t.out.str(), "List agents\n\n");
  EXPECT_EQ(t.list->usageString(), "");
}

// The function found on an ancestor receives the command that was asked about, not the one it was
// set on: asking "list" runs the function of "agent" and prints "agent:list".
TEST(Execute, UsageFunctionNearestAncestorWins) {
  Tree t;
  t.root.usageFunc = [](Command& c, std::ostream& o) { o << "root:" << c.name(); };
  t.agent->usageFunc = [](Command& c, std::ostream& o) { o << "agent:" << c.name(); };
  EXPECT_EQ(t.list->usageString(), "agent:list");
  EXPECT_EQ(t.agent->usageString(), "agent:agent");
  // A custom usage may delegate to what its parent would use.
  t.inspect->usageFunc = [](Command& c, std::ostream& o) {
    o << "+";
    // The lookup must begin at the parent. Starting at c would find this same function again and
    // recurse without end. The command passed on is still c, hence "+agent:inspect".
    c.parent()->effectiveUsageFunc()(c, o);
  };
  EXPECT_EQ(t.inspect->usageString(), "+agent:inspect");
}

// Missing required flags are listed by name, not in marking order: "name" is marked before "limit"
// but printed after it. An exclusive group is printed as it was marked, [yes verbose], while the
// flags set appear as [verbose yes]. The last case breaks two rules at once and shows that
// required flags are checked before one-required groups.
TEST(Groups, RequiredExclusiveOneRequired) {
  struct Case {
    void (*setup)(Command&);
    Strings flags;
    std::string error;
  };
  const Case cases[] = {
      {[](Command& c) { c.markRequired("name"); }, {"--name=web"}, ""},
      {[](Command& c) {
         c.markRequired("name");
         c.markRequired("limit");
       },
       {},
       R"(required flag(s) "limit", "name" not set)"},
      {[](Command& c) {
         c.markMutuallyExclusive({"yes", "verbose"});
       },
       {"-y"},
       ""},
      {[](Command& c) {
         c.markMutuallyExclusive({"yes", "verbose"});
       },
       {"-vy"},
       "if any flags in the group [yes verbose] are set none of the others can be; [verbose yes] were all "
       "set"},
      {[](Command& c) {
         c.markMutuallyExclusive({"json", "csv"});
       },
       {"--csv", "-j"},
       "if any flags in the group [json csv] are set none of the others can be; [csv json] were all set"},
      {[](Command& c) {
         c.markOneRequired({"name", "tag"});
       },
       {"-t", "x"},
       ""},
      {[](Command& c) {
         c.markOneRequired({"name", "tag"});
       },
       {"-v"},
       "at least one of the flags in the group [name tag] is required"},
      {[](Command& c) {
         c.markRequired("num");
         c.markOneRequired({"name", "tag"});
       },
       {},
       R"(required flag(s) "num" not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Tree t;
    c.setup(*t.list);
    Strings args = {"agent", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    if (c.error.empty()) {
      EXPECT_EQ(t.run(args), 0) << t.err.str();
    } else {
      EXPECT_EQ(t.run(args), 1);
      EXPECT_EQ(firstLine(t.err.str()), "Error: " + c.error);
      // Group checks come after the pre-run and before the handler, so a pre-run hook can see a
      // flag set that is refused later.
      EXPECT_EQ(t.log, (Strings{"postParse", "preRun"}));
    }
  }
}

// The leading -j is passed over when the command word is looked up. The unknown word ends the run
// before postParse, so the log stays empty.
TEST(UnknownCommand, SuggestionAndPointerToHelp) {
  Tree t;
  t.app.addHelpAndCompletionCommands();
  Pieces pieces;
  std::ostream err(&pieces);
  t.app.err = &err;
  t.app.silenceUsage = true;  // the pointer to help is written all the same
  EXPECT_EQ(t.run({"-j", "agnet", "list"}), 1);
  EXPECT_EQ(pieces.parts,
            (Strings{"Error: unknown command \"agnet\" for \"zelk\"\n\nDid you mean this?\n\tagent\n\n",
                     "Run 'zelk --help' for usage.\n"}));
  EXPECT_TRUE(t.log.empty());

  // "COMPLETON" is one inserted letter from "completion" once case is ignored. "hlp" is just as
  // close to "help" and still gets no suggestion.
  const std::pair<const char*, std::string> cases[] = {
      {"a", "\n\nDid you mean this?\n\tagent\n"},               // a prefix
      {"COMPLETON", "\n\nDid you mean this?\n\tcompletion\n"},  // case is ignored
      {"hlp", ""},                                              // the help command is never suggested
      {"xyz", ""},
  };
  for (const auto& [word, suggestion] : cases) {
    SCOPED_TRACE(word);
    Tree u;
    u.app.addHelpAndCompletionCommands();
    EXPECT_EQ(u.run({word}), 1);
    // A suggestion ends in its own newline, so the one added here makes a blank line; with no
    // suggestion it merely ends the error line.
    EXPECT_EQ(u.err.str(), "Error: unknown command \"" + std::string(word) + "\" for \"zelk\"" + suggestion +
                               "\n" + "Run 'zelk --help' for usage.\n");
  }
}

// Both commands answer to "ls", and the one registered earlier gets it; the later one stays
// reachable as "show". The path is built from names, not from the words typed, so "agents ls"
// still reads "zelk agent list".
TEST(Commands, AliasesAndFirstRegisteredWins) {
  Tree t;
  Command& dup = t.agent->add("show", "Show");
  dup.aliases = {"ls", "show"};
  dup.run = t.handler("show");
  EXPECT_EQ(t.agent->find("ls"), t.list);
  EXPECT_EQ(t.agent->find("show"), &dup);
  EXPECT_EQ(t.agent->find("nothing"), nullptr);
  ASSERT_EQ(t.run({"agents", "ls"}), 0);
  EXPECT_EQ(t.log.back(), "list");
  EXPECT_EQ(t.list->commandPath(), "zelk agent list");
  EXPECT_EQ(t.inspect->name(), "inspect");
}

// The topic words resolve through aliases, as "ag" does here, and no words at all mean the root.
// An unknown topic fails with its own message, which lacks the usual "Error: " prefix.
TEST(HelpCommand, PrintsTheHelpOfTheNamedCommand) {
  Tree t;
  t.app.addHelpAndCompletionCommands();
  std::ostringstream want;
  t.list->printHelp(want);
  ASSERT_EQ(t.run({"help", "ag", "list"}), 0);
  EXPECT_EQ(t.out.str(), want.str());

  Tree u;
  u.app.addHelpAndCompletionCommands();
  std::ostringstream rootHelp;
  u.root.printHelp(rootHelp);
  ASSERT_EQ(u.run({"help"}), 0);
  EXPECT_EQ(u.out.str(), rootHelp.str());

  Tree v;
  v.app.addHelpAndCompletionCommands();
  ASSERT_EQ(v.run({"help", "bogus"}), 1);
  EXPECT_EQ(v.err.str(), "Unknown help topic [`bogus`]\n" + v.root.usageString());
}

// The scripts are checked loosely, for the program's name and one command name. Each shell is a
// subcommand that takes no arguments, which is why the surplus word is reported against "zelk
// completion bash".
TEST(CompletionCommand, PrintsScripts) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    Tree t;
    t.app.addHelpAndCompletionCommands();
    ASSERT_EQ(t.run({"completion", shell}), 0) << t.err.str();
    EXPECT_NE(t.out.str().find("zelk"), std::string::npos);
    EXPECT_NE(t.out.str().find("inspect"), std::string::npos);
  }
  Tree t;
  t.app.addHelpAndCompletionCommands();
  EXPECT_EQ(t.run({"completion", "bash", "extra"}), 1);
  EXPECT_EQ(firstLine(t.err.str()), R"(Error: unknown command "extra" for "zelk completion bash")");
}

// Swapped neighbours cost two edits, not one, so "agnet" is 2 away from "agent". "kitten" needs k
// to s, e to i and an added g, which makes 3. Against an empty word the distance is the other's
// length.
TEST(Levenshtein, Distances) {
  EXPECT_EQ(levenshtein("", ""), 0);
  EXPECT_EQ(levenshtein("agent", ""), 5);
  EXPECT_EQ(levenshtein("agnet", "agent"), 2);
  EXPECT_EQ(levenshtein("kitten", "sitting"), 3);
}

}  // namespace
}  // namespace cmdline
