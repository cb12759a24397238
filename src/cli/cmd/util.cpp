/*
 * Writes two kinds of files derived from the command tree: markdown pages and a bash completion
 * script. registerUtil hangs both commands under util, and each handler passes the tree's root and
 * its one path argument to a generator.
 */
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {

namespace {

// Started from c itself, the output would cover just the running subcommand.
cmdline::Command& treeRoot(cmdline::Command& c) {
  return *c.root();
}

void docRun(cmdline::Command& c, const std::vector<std::string>& args) {
  // The generator returns its failure, which becomes an Error here.
  if (auto err = cmdline::genMarkdownTree(treeRoot(c), args[0])) throw Error(err->message);
}

void runBashCompl(cmdline::Command& c, const std::vector<std::string>& args) {
  if (auto err = cmdline::genBashCompletionFile(treeRoot(c), args[0])) throw Error(err->message);
}

}  // namespace

void registerUtil(cmdline::Command&) {
  auto& util = topLevel("util");
  auto& doc = util.add("doc <path>", "Generate markdown documentation pages at <path>");
  doc.args = cmdline::ArgRule::exact(1);
  doc.run = handler(docRun);

  auto& bash = util.add("bash-completion [path]", "Creates bash completion file.",
                        "Creates a bash completion file at the given path.\n"
                        "Completions only work with the prefix with which the script is created\n"
                        "(e.g. ./zelk or zelk). Move the file to the bash completion script folder,\n"
                        "usually /etc/bash_completion.d/.");
  bash.args = cmdline::ArgRule::exact(1);
  bash.run = handler(runBashCompl);
}

}  // namespace zelk::cmd
