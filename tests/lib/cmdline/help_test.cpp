/*
 * Pins the exact text that the command library prints and generates: help pages, Markdown pages
 * and the bash completion script. Each test builds its own Tree, so a flag hidden or a command
 * added in one test does not reach another. The expected help is held in raw string literals,
 * where column padding and blank lines count. Tests that need files write them into a TempDir, and
 * the completion tests run the generated script in a real bash through complete() and compare the
 * words it offers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/lib/cmdline/tree.h"

namespace cmdline {
namespace {

using testing::Tree;
namespace fs = std::filesystem;

// The persistent flags of the root as a subcommand's help shows them, after its own flags. The
// root lists the same flags under "Flags:" merged with -h, so tests of its help spell the block
// out. The second line of the --config text is indented to the description column.
constexpr const char* kGlobalFlags = R"(Global Flags:
  -c, --config string   configuration file
                        Could also be set via ZELK_CONFIG
      --csv             Output as CSV.
  -j, --json            Output as JSON.
)";

std::string help(Command& c) {
  std::ostringstream s;
  c.printHelp(s);
  return s.str();
}

TEST(Help, LeafCommand) {
  Tree t;
  // Flags are sorted by long name, whatever order the Tree registers them in, and the hidden
  // --secret is absent. A default is shown for --limit (10) and --name ("web"), but not for --num,
  // whose default is 0. The std::string wrapper is needed because two character pointers cannot be
  // joined with +.
  EXPECT_EQ(help(*t.list), std::string(R"(List agents

Usage:
  zelk agent list [flags]

Aliases:
  list, ls

Examples:
  zelk agent list -f name=web

Flags:
  -f, --filter stringToString   Filter based on attributes
  -h, --help                    help for list
      --limit int               Maximum rows (default 10)
      --name string             Agent name (default "web")
  -n, --num int                 Number
  -t, --tag stringArray         Tag to match
  -v, --verbose                 Verbose output
  -y, --yes                     Skip questions

)") + kGlobalFlags);
  // With no aliases and no example set, those sections vanish together with their headings. "<id>"
  // stays in the usage line, while "help for inspect" uses the bare name.
  EXPECT_EQ(help(*t.inspect), std::string(R"(Inspect agents

Usage:
  zelk agent inspect <id> [flags]

Flags:
  -h, --help   help for inspect

)") + kGlobalFlags);
}

TEST(Help, GroupCommand) {
  Tree t;
  // The agent command has no handler of its own, so its usage line reads "[command]" instead of
  // "[flags]". Children are sorted by name, which puts inspect before list although list was added
  // first, and the hidden purge is left out.
  EXPECT_EQ(help(*t.agent), std::string(R"(Handle agents

Usage:
  zelk agent [command]

Aliases:
  agent, ag, agents

Available Commands:
  inspect     Inspect agents
  list        List agents

Flags:
  -h, --help   help for agent

)") + kGlobalFlags + R"(
Use "zelk agent [command] --help" for more information about a command.
)");
}

TEST(Help, RootWithHelpAndCompletionCommands) {
  Tree t;
  // Must come before run(): the completion and help entries expected below exist only after this
  // call.
  t.app.addHelpAndCompletionCommands();
  ASSERT_EQ(t.run({"--help"}), 0);
  // The long help takes the place of the short "Zelk CLI". It ends in a line feed of its own, yet
  // just one blank line separates it from "Usage:".
  EXPECT_EQ(t.out.str(), R"(Zelk manages the fleet.

Use it well.

Usage:
  zelk [command]

Available Commands:
  agent       Handle agents
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command

Flags:
  -c, --config string   configuration file
                        Could also be set via ZELK_CONFIG
      --csv             Output as CSV.
  -h, --help            help for zelk
  -j, --json            Output as JSON.

Use "zelk [command] --help" for more information about a command.
)");
}

TEST(Help, HiddenFlagsAndTopicsWithoutCommands) {
  Tree t;
  // Visibility is read when the text is made, so hiding a flag after its registration still takes
  // effect.
  t.root.persistentFlags().lookup("csv")->hidden = true;
  // With neither a handler nor children, this command moves from "Available Commands" to
  // "Additional help topics", where it is listed by its full path, "zelk topic".
  t.root.add("topic", "A topic with no commands yet");
  t.root.add("secret", "Not listed").hidden = true;
  // usageString() starts at "Usage:" and leaves out the description that printHelp() puts first.
  EXPECT_EQ(t.root.usageString(), R"(Usage:
  zelk [command]

Available Commands:
  agent       Handle agents

Flags:
  -c, --config string   configuration file
                        Could also be set via ZELK_CONFIG
  -h, --help            help for zelk
  -j, --json            Output as JSON.

Additional help topics:
  zelk topic  A topic with no commands yet

Use "zelk [command] --help" for more information about a command.
)");
}

TEST(Help, FailedCommandPrintsItsUsageAfterTheError) {
  Tree t;
  ASSERT_EQ(t.run({"agent", "inspect", "-x"}), 1);
  // The usage is that of inspect, the command reached before parsing failed, not that of the root.
  // Taking it from usageString() keeps this test independent of the layout, which the tests above
  // pin.
  EXPECT_EQ(t.err.str(), "Error: unknown shorthand flag: 'x' in -x\n" + t.inspect->usageString() + "\n");
}

// Owns a fresh directory for one test. The destructor removes it with everything in it, so tests
// need not delete what they generate.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X characters in place, so the template has to be a
    // writable string.
    std::string tmpl = (fs::temp_directory_path() / "cmdline-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// A file that cannot be opened reads as empty text, so a missing page shows up as a failed
// comparison in the tests below.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Markdown, OnePagePerVisibleCommand) {
  Tree t;
  // The long help is what gives the page its "Synopsis" section.
  t.inspect->longHelp = "Shows one agent.";
  t.app.addHelpAndCompletionCommands();
  TempDir dir;
  ASSERT_EQ(genMarkdownTree(t.root, dir.path.string()), std::nullopt);

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path)) files.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  // A page is named after the command path joined with underscores: "zelk agent list" becomes
  // zelk_agent_list.md. The hidden purge gets no page, and neither does the help command, although
  // it was added above.
  EXPECT_EQ(files,
            (std::vector<std::string>{"zelk.md", "zelk_agent.md", "zelk_agent_inspect.md",
                                      "zelk_agent_list.md", "zelk_completion.md", "zelk_completion_bash.md",
                                      "zelk_completion_fish.md", "zelk_completion_zsh.md"}));
  EXPECT_EQ(readFile(dir.path / "zelk_agent_inspect.md"), R"(## zelk agent inspect

Inspect agents

### Synopsis

Shows one agent.

```
zelk agent inspect <id> [flags]
```

### Options

```
  -h, --help   help for inspect
```

### Options inherited from parent commands

```
  -c, --config string   configuration file
                        Could also be set via ZELK_CONFIG
      --csv             Output as CSV.
  -j, --json            Output as JSON.
```

### SEE ALSO

* [zelk agent](zelk_agent.md)	 - Handle agents

)");
  const std::string agent = readFile(dir.path / "zelk_agent.md");
  EXPECT_NE(agent.find("### Aliases\n\nagent, ag, agents\n\n"), std::string::npos);
  // The parent comes first, then the visible children by name. The separator starts with a tab,
  // which the raw literal above contains as a real character.
  EXPECT_NE(agent.find("### SEE ALSO\n\n* [zelk](zelk.md)\t - Zelk CLI\n"
                       "* [zelk agent inspect](zelk_agent_inspect.md)\t - Inspect agents\n"
                       "* [zelk agent list](zelk_agent_list.md)\t - List agents\n\n"),
            std::string::npos);
  EXPECT_EQ(agent.find("```\nzelk agent"), std::string::npos);  // no usage line without a handler
  EXPECT_NE(readFile(dir.path / "zelk_agent_list.md")
                .find("### Examples\n\n```\n  zelk agent list -f name=web\n```\n"),
            std::string::npos);
}

TEST(Markdown, MissingDirectoryIsAnError) {
  Tree t;
  TempDir dir;
  const std::string missing = (dir.path / "nope").string();
  auto err = genMarkdownTree(t.root, missing);
  ASSERT_TRUE(err);
  // The directory is not created on demand. The error names the inspect page because children are
  // written before their parents, in name order, and the first failure ends the run.
  EXPECT_EQ(err->message, "open " + missing + "/zelk_agent_inspect.md: no such file or directory");
}

TEST(BashCompletion, FileAndErrors) {
  Tree t;
  TempDir dir;
  const fs::path file = dir.path / "zelk.bash";
  ASSERT_EQ(genBashCompletionFile(t.root, file.string()), std::nullopt);
  std::ostringstream want;
  genBashCompletion(t.root, want);
  // The file must hold exactly what the stream version writes, so the two ways out cannot drift
  // apart.
  EXPECT_EQ(readFile(file), want.str());

  const std::string bad = (dir.path / "missing" / "zelk.bash").string();
  auto err = genBashCompletionFile(t.root, bad);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "open " + bad + ": no such file or directory");
}

// Runs the generated script in bash; the last of `words` (a bash array, split
// as bash splits the line) is the one being completed (written in double
// quotes when empty). `line`, when given, is the command line that bash
// passes beside the words, with the cursor at its end.
std::string complete(const fs::path& script, const std::string& words, const std::string& line = "") {
  // Both files sit beside the script, so the caller's TempDir removes them; each call overwrites
  // those of the one before.
  const fs::path driver = script.parent_path() / "driver", out = script.parent_path() / "out";
  std::string quoted = "'";
  // Inside single quotes bash has no escape, so each quote closes the string, adds an escaped
  // quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // bash reads the driver. Streaming a path writes it in double quotes. The driver sets the
  // variables bash would set, calls the completion function directly and prints the candidates
  // joined by spaces.
  std::ofstream(driver) << "source " << script << "\nCOMP_WORDS=(" << words
                        << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                        << (line.empty() ? "" : "COMP_LINE=" + quoted + "'\nCOMP_POINT=${#COMP_LINE}\n")
                        << "__zelk_complete\necho \"${COMPREPLY[*]}\"\n";
  const std::string cmd = "bash " + driver.string() + " > " + out.string();
  if (std::system(cmd.c_str()) != 0) return "bash failed";
  std::string s = readFile(out);
  // Drops the line feed that echo adds, so an empty candidate list comes back as "".
  return s.empty() ? s : s.substr(0, s.size() - 1);
}

TEST(BashCompletion, CompletesCommandsAndFlagsAtEveryLevel) {
  Tree t;
  TempDir dir;
  const fs::path file = dir.path / "zelk.bash";
  ASSERT_EQ(genBashCompletionFile(t.root, file.string()), std::nullopt);
  // Candidates are subcommands first, then the command's own flags, then inherited ones. In "zelk
  // -j agents l" the boolean -j takes no value, so "agents" is resolved as an alias and "l"
  // completes to list.
  const std::pair<const char*, const char*> cases[] = {
      {R"(zelk "")", "agent --config -c --csv --help -h --json -j"},
      {R"(zelk ag "")", "inspect list --help -h --config -c --csv --json -j"},
      {"zelk -j agents l", "list"},
      {R"(zelk -c agent "")", "agent --config -c --csv --help -h --json -j"},  // "agent" was the value of -c
      {"zelk agent ls --name x --l", "--limit"},
      {R"(zelk agent list --name "")", ""},  // a value: left to the shell
      {"zelk agent pu", ""},                 // hidden commands are not offered
  };
  for (const auto& [words, want] : cases) {
    SCOPED_TRACE(words);
    // No line is passed, so the script has to work from the word array alone.
    EXPECT_EQ(complete(file, words), want);
  }
}

// bash splits words at "=" and ":" as well, also inside flag values; the
// script must see the words as they were typed.
TEST(BashCompletion, JoinsWhatBashSplitsAtEqualsAndColons) {
  if (std::system("command -v bash > /dev/null") != 0) GTEST_SKIP() << "no bash to run the script in";
  Tree t;
  TempDir dir;
  const fs::path file = dir.path / "zelk.bash";
  ASSERT_EQ(genBashCompletionFile(t.root, file.string()), std::nullopt);
  const std::string agentWords = "inspect list --help -h --config -c --csv --json -j";
  struct Case {
    const char* line;
    const char* words;  // as bash splits the line
    // What bash should offer. For "zelk --config=/tmp/x agent l" the array has six entries and
    // COMP_CWORD is 5, yet the script must see four words: zelk, --config=/tmp/x, agent and l.
    std::string want;
  } cases[] = {
      {"zelk --config=/tmp/x agent l", "zelk --config = /tmp/x agent l", "list"},
      {"zelk -c /tmp/x agent l", "zelk -c /tmp/x agent l", "list"},
      {"zelk --config=/tmp/x agent ", R"(zelk --config = /tmp/x agent "")", agentWords},
      {"zelk --config=/tmp/x agent list --l", "zelk --config = /tmp/x agent list --l", "--limit"},
      // The value itself is left to bash's file name completion, which works
      // on the text after the "=".
      {"zelk --config=", "zelk --config =", ""},
      {"zelk --config=/tm", "zelk --config = /tm", ""},
      {"zelk --config=https://h:", "zelk --config = https : //h :", ""},
      // "=" and ":" inside a value, quotes around it.
      {"zelk --config=a=b agent l", "zelk --config = a = b agent l", "list"},
      {"zelk --config==x agent l", "zelk --config == x agent l", "list"},
      {"zelk -c /tmp/a=b agent l", "zelk -c /tmp/a = b agent l", "list"},
      {"zelk --config=https://h:8443 agent l", "zelk --config = https : //h : 8443 agent l", "list"},
      {"zelk --config='/tmp/a b' agent l", R"(zelk --config = "'/tmp/a b'" agent l)", "list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(complete(file, c.words, c.line), c.want);
  }
}

}  // namespace
}  // namespace cmdline
