// The git repository family: the repositories from which the controller
// takes ZEM files for deployments. The authentication token is a secret:
// never a column, masked in inspect, sent as it is.
#include "pkg/ds/git_repo.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Describes git repository records to the shared family code and registers their list, add,
// update, delete and inspect verbs. gitRepos() builds one descriptor on first use, and both the
// registration and the update handler work from that object, so flags and messages stay in step.
// Only update leaves the standard path: its handler is swapped for updateGitRepo, which composes
// the request body itself.
const Family<ds::GitRepo>& gitRepos() {
  static const Family<ds::GitRepo> f{
      .path = [](std::string_view id) { return calls().GitRepos(id); },
      .word = "gitrepo",
      .missingTarget = "need at least a filter or GitRepo ID",
      .noMatch = "no matching GitRepos found",
      .updateQuestion = "Changing %d GitRepo(s), are you sure?",
      .deleteQuestion = "Delete %d GitRepo(s)?",
      .columns =
          {
              {"ID", &ds::GitRepo::id},
              {"Name", &ds::GitRepo::name},
              {"URL", &ds::GitRepo::url},
              {"Username", &ds::GitRepo::username},
              {"Created", &ds::GitRepo::createdAt, Shown::Verbose},
              {"Updated", &ds::GitRepo::updatedAt, Shown::Verbose},
          },
      .ownerType = "gitrepo",
      // The client checks no URL scheme: the controller decides.
      .flags =
          {
              bindField("", "git-url", "URL to git repository (starts with http://, https:// or ssh://).",
                        &ds::GitRepo::url),
              bindField("", "git-token", "Authentication token for the git repository.",
                        &ds::GitRepo::authToken),
              bindField("", "git-username", "Authentication username for the git repository.",
                        &ds::GitRepo::username),
              bindField("n", "name", "Name", &ds::GitRepo::name, std::string(), kUpdate),
          },
      .fromArgument = [](ds::GitRepo& r, const std::string& name) { r.name = name; },
      .addTakesEveryFlag = true,
  };
  return f;
}

// The body of an update holds the four texts, the fetched ones unless given.
void updateGitRepo(cmdline::Command& c, const std::vector<std::string>& args) {
  // The callback gets a fetched record and returns the body to send for it. It holds the command
  // by reference, so it must not outlive this call.
  updateWith<ds::GitRepo>(gitRepos(), c, args, [&c](const ds::GitRepo& fetched) {
    // Starts from a fresh record, so the fetched ID and timestamps are not copied into the body.
    ds::GitRepo body;
    body.name = fetched.name;
    body.url = fetched.url;
    // The token has to be carried over as well: without this line, an update that gives only
    // --name would leave it unset in the body.
    body.authToken = fetched.authToken;
    body.username = fetched.username;
    // Runs last so that given flags overwrite the fetched texts. With --git-url alone, the URL
    // changes while name, token and username go back as fetched.
    applyFlags(gitRepos(), c, kUpdate, body);
    return body;
  });
}

}  // namespace

void registerGitRepo(cmdline::Command&) {
  auto& group = topLevel("gitrepo");
  Verbs verbs = standardVerbs(
      group, gitRepos(),
      {
          .list = VerbText{.shortHelp = "List git repositories", .longHelp = "List all git repositories"},
          .add = VerbText{.use = "add [name]",
                          .shortHelp = "Add a git repository.",
                          .longHelp = "Add a new git repository to the system."},
          .update =
              VerbText{.use = "update [GitRepo-id,... | -f]",
                       .shortHelp = "Update one or more git repositories",
                       .longHelp = "Update an existing git repository. Use flags to specify what should be "
                                   "updated."},
          .del = VerbText{.use = "delete [gitRepo-id,... | -f]",
                          .shortHelp = "Delete a git repository.",
                          .longHelp = "Delete a git repository"},
          .inspect = VerbText{.shortHelp = "Inspect git repository",
                              .longHelp = "Inspect details of one or more git repositories (JSON output)."},
      });
  // Has to follow standardVerbs, which creates the update command whose handler is replaced here.
  verbs.update->run = handler(updateGitRepo);
}

}  // namespace zelk::cmd
