// Start-up, command tree, failure reporting and the version and util commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>
#include <regex>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace {

using harness::Runner;

using harness::readFile;

TEST(Root, GroupWithoutHandlerPrintsHelpWithoutReadingConfig) {
  Runner r;
  // A configuration path that cannot be a file: loading it would be noticed.
  for (const auto& args : std::vector<std::vector<std::string>>{{"util"}, {"util", "bogus"}, {}}) {
    auto res = r.run(args, {.env = {{"HOME", std::nullopt}}});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.err, "") << res;
    EXPECT_NE(res.out.find("Usage:"), std::string::npos) << res;
  }
}

TEST(Root, UnknownCommandFails) {
  Runner r;
  auto res = r.run({"bogus"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "Error: unknown command \"bogus\" for \"zelk\"\nRun 'zelk --help' for usage.\n");

  auto near = r.run({"versoin"});
  EXPECT_EQ(near.status, 1);
  EXPECT_NE(near.err.find("Did you mean this?\n\tversion\n"), std::string::npos) << near;
}

TEST(Root, HelpOfAnUnknownTopicFails) {
  Runner r;
  auto res = r.run({"help", "bogus", "list"});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err.substr(0, res.err.find('\n') + 1), "Unknown help topic [`bogus` `list`]\n") << res;
  EXPECT_NE(res.err.find("Usage:\n  zelk [command]\n"), std::string::npos) << res;

  auto known = r.run({"help", "agent", "list"});
  EXPECT_EQ(known.status, 0) << known;
  EXPECT_EQ(known.err, "");
}

TEST(Root, JsonErrorsAreOneObjectPerTextOnStdout) {
  Runner r;
  auto res = r.run({"bogus", "-j"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.out,
            "{\"error\":\"Error: unknown command \\\"bogus\\\" for \\\"zelk\\\"\"}\n"
            "{\"error\":\"Run 'zelk --help' for usage.\"}\n");

  // A flag error: one line, no usage text.
  auto flag = r.run({"util", "doc", "--bogus", "-j"});
  EXPECT_EQ(flag.status, 1);
  EXPECT_EQ(flag.out, "{\"error\":\"Error: unknown flag: --bogus\"}\n");
  EXPECT_EQ(flag.err, "");

  // "<", ">" and "&" are escaped; the words after -- still switch errors to JSON.
  auto esc = r.run({"util", "doc", "a<b>&c", "d", "--", "-j"});
  EXPECT_EQ(esc.status, 1);
  EXPECT_EQ(esc.out, "{\"error\":\"Error: accepts 1 arg(s), received 3\"}\n");
  auto esc2 = r.run({"--json", "x<&>"});
  EXPECT_EQ(esc2.out.rfind("{\"error\":\"Error: unknown command \\\"x\\u003c\\u0026\\u003e\\\" for", 0), 0u)
      << esc2;
}

TEST(Root, OtherJsonSpellingsLeaveErrorsAsText) {
  Runner r;
  for (const char* j : {"--json=true", "-jy"}) {
    auto res = r.run({"util", "doc", j});
    EXPECT_EQ(res.status, 1) << j;
    EXPECT_EQ(res.out, "") << j;
    EXPECT_EQ(res.err.rfind("Error: ", 0), 0u) << res;
    EXPECT_NE(res.err.find("Usage:"), std::string::npos) << res;
  }
}

TEST(Root, HelpUnderJsonHasNoUsageSection) {
  Runner r;
  auto res = r.run({"agent", "--help", "-j"});
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.out.find("zelk agent list"), std::string::npos) << res;
  EXPECT_EQ(res.out.find("Usage:"), std::string::npos) << res;
}

TEST(Root, ProgramNameFollowsTheLinkName) {
  Runner r;
  auto res = r.run({"agent", "--help"}, {.programName = "ctl"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_NE(res.out.find("\tctl agent list\n"), std::string::npos) << res;
  EXPECT_EQ(res.out.find("zelk agent"), std::string::npos) << res;
  auto util = r.run({"util", "--help"}, {.programName = "ctl"});
  EXPECT_NE(util.out.find("  ctl util [command]"), std::string::npos) << util;

  // Fixed texts keep the word as written.
  auto bash = r.run({"util", "bash-completion", "--help"}, {.programName = "ctl"});
  EXPECT_NE(bash.out.find("./zelk or zelk"), std::string::npos) << bash;
  EXPECT_NE(bash.out.find("ctl util bash-completion"), std::string::npos) << bash;
}

TEST(Root, ArgumentRules) {
  Runner r;
  auto res = r.run({"util", "doc"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err.substr(0, res.err.find('\n')), "Error: accepts 1 arg(s), received 0");
}

TEST(Version, PrintsFourLinesWhateverTheArguments) {
  Runner r;
  auto res = r.run({"version", "extra", "words"});
  EXPECT_EQ(res.status, 0) << res;
  std::regex want(
      "Version: 7\\.6\\.0\nRevision: [0-9a-f]{40}\nToolchain version: [^\n]+\nOS/Arch: linux/[a-z0-9]+\n");
  EXPECT_TRUE(std::regex_match(res.out, want)) << res.out;
}

TEST(Util, DocWritesOnePagePerCommandIntoAnExistingDirectory) {
  Runner r;
  std::string dir = r.tmpDir() + "/docs";
  auto missing = r.run({"util", "doc", dir});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Error: ", 0), 0u);

  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  auto res = r.run({"util", "doc", dir});
  EXPECT_EQ(res.status, 0) << res;
  std::string page = readFile(dir + "/zelk_util_doc.md");
  EXPECT_NE(page.find("Generate markdown documentation pages at <path>"), std::string::npos) << page;
  EXPECT_FALSE(readFile(dir + "/zelk.md").empty());
}

TEST(Util, BashCompletionWritesTheScript) {
  Runner r;
  std::string file = r.tmpDir() + "/zelk.bash";
  auto res = r.run({"util", "bash-completion", file});
  EXPECT_EQ(res.status, 0) << res;
  std::string script = readFile(file);
  EXPECT_NE(script.find("complete"), std::string::npos);
  EXPECT_NE(script.find("agent"), std::string::npos);

  auto bad = r.run({"util", "bash-completion", r.tmpDir() + "/no/such/dir/file"});
  EXPECT_EQ(bad.status, 1);
}

// The script of both commands in a real bash, which passes "--config=/tmp/x"
// split at the "=": the words after it still lead to agent's subcommands.
TEST(Util, BashCompletionSeesFlagValuesGivenWithEquals) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash to run the script in";
  Runner sh("/bin/bash");
  const std::string file = sh.tmpDir() + "/zelk.bash";
  const std::string complete =
      "; COMP_LINE='zelk --config=/tmp/x agent l'; COMP_POINT=${#COMP_LINE}; "
      "COMP_WORDS=(zelk --config = /tmp/x agent l); COMP_CWORD=5; __zelk_complete; echo \"${COMPREPLY[*]}\"";
  const std::string loads[] = {"source <(\"$0\" completion bash)",
                               "\"$0\" util bash-completion " + file + " && source " + file};
  for (const std::string& load : loads) {
    auto res = sh.run({"-c", load + complete, harness::zelkBinary()});
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, "list\n") << load;
  }
}

// Output that cannot be written is a failure, whether the write fails at
// the closing flush or half-way through a large table; a reader that went
// away ends the output quietly.
TEST(Root, WriteErrorOnStandardOutputFails) {
  // The shell puts the client's standard output where the case says.
  Runner sh("/bin/bash");
  harness::FakeController fc;
  harness::writeSession(sh, fc);
  std::string many = "[";
  for (int i = 1; i <= 2000; ++i)
    many += (i > 1 ? "," : "") + fmt::format(R"({{"id":{},"name":"a{}"}})", i, i);
  fc.on("GET", "/api/v1/agents", 200, R"([{"id":1,"name":"a1"}])");
  fc.on("GET", "/api/v1/agents?name=many", 200, many + "]");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string full = "Error: write error: No space left on device\n";
  const Case cases[] = {
      {{"agent", "list"}, full},
      {{"agent", "list", "--csv", "-f", "name=many"}, full},
      {{"--help"}, full},
      // Under -j the error line goes where the output went.
      {{"agent", "list", "-j"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", harness::zelkBinary()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = sh.run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.err, c.err) << res;
  }
  // A reader that is gone: the pipe's end closed before the client writes.
  auto gone = sh.run({"-c", "trap '' PIPE; \"$0\" \"$@\" | exec <&-; exit ${PIPESTATUS[0]}",
                      harness::zelkBinary(), "agent", "list", "-f", "name=many"});
  EXPECT_EQ(gone.status, 0) << gone;
  EXPECT_EQ(gone.err, "") << gone;
}

// Started with standard descriptors closed (a service, a cron job), the
// client never lets a file or socket take their place: output to a closed
// standard output fails as writing to it does, and nothing the client says
// on standard error can reach the connection to the controller.
TEST(Root, ClosedStandardDescriptorsAreNeverTakenOver) {
  Runner sh("/bin/bash");
  harness::FakeController fc;
  harness::writeSession(sh, fc);
  fc.on("GET", "/api/v1/tags", 200, R"([{"id":1,"name":"t1"}])");
  // Enough agents that the table leaves in several writes.
  std::vector<std::string> agents;
  for (int i = 1; i <= 2000; ++i) agents.push_back(fmt::format(R"({{"id":{},"name":"a{}"}})", i, i));
  fc.on("GET", "/api/v1/agents", 200, "[" + fmt::format("{}", fmt::join(agents, ",")) + "]");
  const std::string badFd = "Error: write error: Bad file descriptor\n";
  const std::vector<std::vector<std::string>> closedStdout = {
      {"version"}, {"tags", "list"}, {"agent", "list"}, {"agent", "list", "--csv"}};
  for (const auto& args : closedStdout) {
    std::vector<std::string> line = {"-c", "exec \"$0\" \"$@\" >&-", harness::zelkBinary()};
    line.insert(line.end(), args.begin(), args.end());
    auto res = sh.run(line);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.err, badFd) << res;
  }

  // All three closed, and a renewal whose write-back fails and says so on
  // standard error: the session comes from the environment, and the
  // configuration's folder does not exist.
  fc.clearRecords();
  fc.allowRefresh("refresh-env");
  const std::string future = std::to_string(std::time(nullptr) + 86400);
  auto res = sh.run({"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", harness::zelkBinary(), "-c",
                     sh.home() + "/missing/config.yml", "tags", "list"},
                    {.env = {{"MORVANE_CONTROLLER_CLI_ENDPOINT", fc.url()},
                             {"MORVANE_CONTROLLER_CLI_ACCESSTOKEN", "access-env"},
                             {"MORVANE_CONTROLLER_CLI_REFRESHTOKEN", "refresh-env"},
                             {"MORVANE_CONTROLLER_CLI_ACCESSEXPIRE", "1"},
                             {"MORVANE_CONTROLLER_CLI_REFRESHEXPIRE", future}}});
  EXPECT_EQ(res.status, 1) << res;
  const auto requests = fc.requests();
  ASSERT_EQ(requests.size(), 2u) << res;
  EXPECT_EQ(requests[0].method + " " + requests[0].target(), "POST /api/v1/auth/refresh");
  EXPECT_EQ(requests[1].method + " " + requests[1].target(), "GET /api/v1/tags");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-token-2");
  EXPECT_TRUE(fc.missing().empty());
}

// A program name that holds a blank (a link named "my ctl") names the root
// command whole, in every text that names it.
TEST(Root, ProgramNameWithABlankIsTheWholeName) {
  Runner r;
  harness::FakeController fc;
  harness::writeSession(r, fc);
  fc.on("GET", "/api/v1/tags", 200, "[]");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;  // found in standard output, or in standard error when the status is 1
  };
  const Case cases[] = {
      {{"bogus"}, 1, "Error: unknown command \"bogus\" for \"my ctl\"\nRun 'my ctl --help' for usage.\n"},
      {{"logout", "--bogus"}, 1, "Usage:\n  my ctl logout [flags]\n"},
      {{"help", "bogus"}, 1, "Usage:\n  my ctl [command]\n"},
      {{"--help"}, 0, "Usage:\n  my ctl [command]\n"},
      {{"agent", "--help"}, 0, "\tmy ctl agent list\n"},
      {{"util", "--help"}, 0, "Usage:\n  my ctl util [command]\n"},
      {{"help"}, 0, "Use \"my ctl [command] --help\""},
      {{"completion", "bash"}, 0, "complete -o default -F __my_ctl_complete 'my ctl'\n"},
  };
  for (const auto& c : cases) {
    auto res = r.run(c.args, {.programName = "my ctl"});
    EXPECT_EQ(res.status, c.status) << res;
    const std::string& shown = c.status == 1 ? res.err : res.out;
    EXPECT_NE(shown.find(c.text), std::string::npos) << c.args[0] << "\n" << res;
    EXPECT_EQ((res.out + res.err).find("my logout"), std::string::npos) << res;
  }
  ASSERT_EQ(r.run({"tags", "list"}, {.programName = "my ctl"}).status, 0);
  EXPECT_EQ(fc.requests("GET", "/api/v1/tags").at(0).header("User-Agent"), "my ctl/7.6.0");
}

}  // namespace
