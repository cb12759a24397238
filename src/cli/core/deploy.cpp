/*
 * Turns the request flags of a command into the body of a deploy request and prints the answers to
 * it as a table. The flag descriptors write what was parsed into one shared RequestFlags, so a
 * command must have registered and parsed its flags before getDeploy reads them. getDeploy takes
 * over just the flags that were given, parses them into a ds::Deploy and encodes it. For a file
 * deployment, manipulateDeployJson merges a copy of that struct with one group's files and encodes
 * it again.
 */
#include "src/cli/core/deploy.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "pkg/helpers/helpers.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/output.h"

namespace zelk::cmd {

namespace {

// One storage serves every command that registers these flags, so a value here does not tell
// whether the running command was given it; changedOn answers that.
struct RequestFlags {
  std::string zem;
  std::string includes;
  std::string validate;
  bool root = false;
  std::string gitCommit;
  std::string gitBranch;
  std::string gitTag;
  bool detached = false;
};

// The static is built on the first call, so a descriptor can take the address of a field at any
// time, and that address stays good until the process ends.
RequestFlags& requestFlags() {
  static RequestFlags f;
  return f;
}

// `wrap` is a format string with one {} for the parser's message. It is known only at run time,
// hence fmt::runtime in place of fmt's compile-time check.
std::int64_t parseInteger(std::string_view text, std::string_view wrap) {
  std::int64_t v = 0;
  if (auto err = cmdline::parseInt(text, v)) throw Error(fmt::format(fmt::runtime(wrap), *err));
  return v;
}

// For " prod " the first kept index is 1 and the last is 4, so 4 characters remain. The result is
// a view into the argument and lives no longer than its text.
std::string_view trimBlanks(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A flag that the command never registered has no entry and counts as not given, so getDeploy can
// ask for all of them on any command.
bool changedOn(cmdline::Command& c, std::string_view name) {
  auto* f = c.flags().lookup(name);
  return f && f->changed;
}

// A file without an ID shows its path alone when the caller allows it; any other gets its version
// in brackets, such as [21] or [latest].
std::string fileCell(const ds::FileVersion& f, bool localWithoutID) {
  if (localWithoutID && f.fileId == 0) return fileDirPrefix(f) + f.name;
  return fmt::format("{}[{}]", idName(f.fileId, fileDirPrefix(f) + f.name), parseVersion(f.version));
}

}  // namespace

// "tag=prod, eu:all" splits at "=" into the method "tag" and its argument; the names before the
// colon become the filters "prod" and "eu", and "all" after it selects TagAll. A failure can leave
// `d` partly filled, so a caller should drop it then, as getDeploy does by letting the error pass.
void setDeployPlacement(ds::Deploy& d, std::string_view value) {
  auto pieces = splitAll(value, '=');
  std::string_view method = pieces[0];
  const bool hasArg = pieces.size() > 1;
  if (method == "all") {
    d.deployMethod = ds::DeployMethod::All;
  } else if (method == "agents") {
    if (!hasArg) throw Error("please specify agent ID's to validate on.");
    d.deployMethod = ds::DeployMethod::Agents;
    for (std::string_view piece : splitAll(pieces[1], ',')) {
      ds::Agent a;
      a.id = parseInteger(piece, "not a valid agent ID, {}");
      d.agents.push_back(std::move(a));
    }
  } else if (method == "random") {
    d.deployMethod = ds::DeployMethod::Random;
  } else if (method == "tag") {
    if (!hasArg) throw Error("please specify tag names to filter on (e.g. tag=prod:random)");
    std::string_view arg = pieces[1];
    auto colon = arg.find(':');
    // Without a colon the position is npos, and substr then takes the whole argument as names.
    for (std::string_view name : splitAll(arg.substr(0, colon), ',')) {
      d.filterTags.emplace_back(trimBlanks(name));
    }
    // Tag is also what ":random" means, so below only "all" changes the method and "random" just
    // has to pass the check.
    d.deployMethod = ds::DeployMethod::Tag;
    if (colon != std::string_view::npos) {
      std::string_view kind = arg.substr(colon + 1);
      if (kind == "all") {
        d.deployMethod = ds::DeployMethod::TagAll;
      } else if (kind != "random") {
        throw Error(fmt::format("{} is not a valid deploy method for tag filter", quote(kind)));
      }
    }
  } else {
    throw Error(fmt::format("{} is not a valid validation method", quote(method)));
  }
}

const flagType<std::string>& zemFlag() {
  static const flagType<std::string> d{"v", "zem", "Main ZEM File ID:Version (e.g. 1:21, 1:latest)", "",
                                       &requestFlags().zem};
  return d;
}

const flagType<std::string>& includesFlag() {
  static const flagType<std::string> d{
      "i", "includes", "Comma separated file ID:Version for included files (e.g. 1:3, 3:latest)", "",
      &requestFlags().includes};
  return d;
}

// The default "random" does not reach setDeployPlacement, which getDeploy calls just for a flag
// that was given.
const flagType<std::string>& validateFlag() {
  static const flagType<std::string> d{
      "", "validate",
      "Validate method for ZEMGroup (random, agents=<ids,...>, all, tag=<names,...>[:random|all])", "random",
      &requestFlags().validate};
  return d;
}

const flagType<bool>& rootFlag() {
  static const flagType<bool> d{"", "root", "Mark as root deployment", false, &requestFlags().root};
  return d;
}

const flagType<std::string>& gitCommitFlag() {
  static const flagType<std::string> d{"", "git-commit", "Git commit to use for deployment.", "",
                                       &requestFlags().gitCommit};
  return d;
}

const flagType<std::string>& gitBranchFlag() {
  static const flagType<std::string> d{"", "git-branch", "Git branch to use for deployment.", "",
                                       &requestFlags().gitBranch};
  return d;
}

const flagType<std::string>& gitTagFlag() {
  static const flagType<std::string> d{"", "git-tag", "Git tag to use for deployment.", "",
                                       &requestFlags().gitTag};
  return d;
}

const flagType<bool>& detachedFlag() {
  static const flagType<bool> d{
      "d", "detached", "Detached deployment, use deploy-status to retrieve current deployment status.", false,
      &requestFlags().detached};
  return d;
}

void registerGitRefFlags(cmdline::Command& c) {
  RegisterCommandFlag(gitCommitFlag(), c);
  RegisterCommandFlag(gitBranchFlag(), c);
  RegisterCommandFlag(gitTagFlag(), c);
  // These names must match the descriptors above. The rule leaves at most one reference for
  // gitReference to find.
  c.markMutuallyExclusive({"git-commit", "git-branch", "git-tag"});
}

// "1:21" gives file 1 at version 21, while "3" and "3:Latest" both give file 3 at version -1.
ds::FileVersion getFileVersion(std::string_view selector) {
  if (selector.empty()) throw Error("input cannot be empty");
  auto pieces = splitAll(selector, ':');
  if (pieces.size() > 2) throw Error(fmt::format("{} is not a valid file version format", quote(selector)));
  ds::FileVersion f;
  f.fileId = parseInteger(pieces[0], "bad format of file ID, {}");
  f.version = -1;
  if (pieces.size() == 2) {
    if (helpers::ToLowerASCII(pieces[1]) != "latest")
      f.version = parseInteger(pieces[1], "unexpected ID for version, {}");
  }
  return f;
}

std::vector<ds::FileVersion> getFileVersions(std::string_view selectors) {
  std::vector<ds::FileVersion> out;
  // An empty text means no selectors; an empty selector is an error in getFileVersion.
  if (selectors.empty()) return out;
  for (std::string_view piece : splitAll(selectors, ',')) out.push_back(getFileVersion(piece));
  return out;
}

std::string parseVersion(std::int64_t version) {
  return version == -1 ? "latest" : std::to_string(version);
}

std::string gitReference(cmdline::Command& c) {
  auto& f = requestFlags();
  std::string ref = changedOn(c, "git-commit") ? f.gitCommit : std::string();
  if (changedOn(c, "git-branch")) {
    ref = f.gitBranch;
  } else if (changedOn(c, "git-tag")) {
    ref = f.gitTag;
  }
  return ref;
}

DeployRequest getDeploy(cmdline::Command& c) {
  auto& f = requestFlags();
  DeployRequest out;
  ds::Deploy& d = out.deploy;
  // Without --zem the main file keeps its default, and manipulateDeployJson reads a file ID of 0
  // as none given.
  if (changedOn(c, "zem")) d.mainZEM = getFileVersion(f.zem);
  d.includes =
      ds::List<ds::FileVersion>(getFileVersions(changedOn(c, "includes") ? f.includes : std::string()));
  d.gitSHA = gitReference(c);
  // Both tests are needed: --detached=false is given, yet must stay false.
  d.detached = changedOn(c, "detached") && f.detached;
  d.root = changedOn(c, "root") && f.root;
  if (changedOn(c, "validate")) setDeployPlacement(d, f.validate);
  // Encoded last, since the body is a snapshot: a later change to `deploy` does not reach it.
  out.body = ds::encode(d);
  return out;
}

std::string manipulateDeployJson(const std::set<std::int64_t>& removed, const ds::ZEMGroup& group,
                                 ds::Deploy deploy) {
  if (deploy.mainZEM.fileId == 0) deploy.mainZEM = group.mainZEM;
  std::set<std::int64_t> given;
  // Files are matched by ID alone, so a given version wins over the group's. With 3:5 given, a
  // group holding 3:1, 4:2 and 6:1, and 6 removed, the result is 3:5, 4:2.
  for (const auto& inc : deploy.includes) given.insert(inc.fileId);
  for (const auto& inc : group.includes) {
    if (given.contains(inc.fileId) || removed.contains(inc.fileId)) continue;
    deploy.includes.push_back(inc);
  }
  return ds::encode(deploy);
}

std::string fileDirPrefix(const ds::FileVersion& f) {
  if (f.dir.empty() || f.dir == "/") return {};
  return f.dir + "/";
}

void printDeployStatus(const std::vector<ds::Deploy>& deploys, bool withoutGroupColumn) {
  if (!state().jsonOutput) {
    std::fputs("Compiled on the following agents:\n", stdout);
  }
  std::vector<std::string> headers;
  // This test and the one in the row loop must agree, or the cells shift against their headers: 8
  // columns with the group, 7 without.
  if (!withoutGroupColumn) headers.emplace_back("ZEMGroup ID");
  headers.insert(headers.end(),
                 {"Agent ID", "MainZEM", "Includes", "Compile Time", "Status", "Error", "Timestamp"});
  TableRows rows;
  for (const auto& d : deploys) {
    // The file cells and the time belong to the deploy, so they are built once and repeated in the
    // row of each state. A deploy without states adds no row.
    const std::string main = fileCell(d.mainZEM, withoutGroupColumn);
    std::string includes;
    for (const auto& inc : d.includes) {
      // Several includes share one cell, one to a line; the test keeps a line break from leading
      // the cell.
      if (!includes.empty()) includes += '\n';
      includes += fileCell(inc, withoutGroupColumn);
    }
    const std::string created = formatTime(d.createdAt);
    for (const auto& st : d.deployStates) {
      TableRow row;
      if (!withoutGroupColumn) row.push_back(std::to_string(st.zemGroupID));
      row.insert(row.end(), {std::to_string(st.agentID), main, includes, st.compileTime.toString(),
                             std::string(ds::toString(st.status)), st.error, created});
      rows.push_back(std::move(row));
    }
  }
  ppTable(headers, rows);
}

}  // namespace zelk::cmd
