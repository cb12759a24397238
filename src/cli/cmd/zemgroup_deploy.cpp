// The deployment and rolling-upgrade subcommands of zemgroup: deploy (with
// its wait), deploy-files, deploy-status, deploylogs, rollback, undeploy,
// reload, validate, rr-validate, compile and rolling-upgrade.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "pkg/ds/deploy.h"
#include "pkg/ds/rolling_upgrade.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing_rule.h"
#include "pkg/ds/zem_group.h"
#include "src/cli/cmd/zemgroup.h"
#include "src/cli/cmd/zemgroup_deploy.h"
#include "src/cli/cmd/zemgroup_wait.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/deploy.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Each subcommand handler resolves its target groups, builds a request body from the flags and
// sends its controller requests one after another, then prints a table or the closing group list.
// Option values travel through one shared DeployFlags object: the flag descriptors point into it,
// command-line parsing fills it and the handlers read it back. Bad input is meant to fail and
// questions are meant to be asked before the first changing request, since a loop that stops
// halfway does not undo the groups already handled. The rolling-upgrade handlers take a single
// group ID straight from the argument instead of going through getZGs. registerZemgroupDeploy ties
// the handlers to their names, argument rules and flags.
struct DeployFlags {
  std::string wait;
  std::int64_t percentage = 0;
  std::string removeIncludes;
  std::string deleteLogs;
  std::int64_t deployLog = 0;
  std::string reloadAgents;
  std::string upgradeAgents;
  std::string interval;
  bool autoApply = true;
};

// Built on first use and alive until the program ends. Both matter because the descriptors below
// keep raw pointers to its fields.
DeployFlags& deployFlags() {
  static DeployFlags f;
  return f;
}

// One static descriptor serves both deploy and deploy-files, so either command writes the same
// variable. doDeployZEMGroup asks the command whether the flag was changed rather than testing for
// an empty text.
const flagType<std::string>& waitFlag() {
  static const flagType<std::string> d{"w", "wait", "Max time to wait for deployment to succeed", "",
                                       &deployFlags().wait};
  return d;
}

// The default 0 does not reach the wait: doDeployZEMGroup passes a percentage on only when the
// flag was given, and refuses it without --wait.
const flagType<std::int64_t>& percentageFlag() {
  static const flagType<std::int64_t> d{"p", "percentage",
                                        "Wait for minimum percentage of agents to have been deployed (per "
                                        "ZEMGroup). Used in combination with -w "
                                        "<timeout>",
                                        0, &deployFlags().percentage};
  return d;
}

// Registered on deploy-files only. The deploy command shares the handler body but has no merge
// step, so it does not ask about this flag.
const flagType<std::string>& removeIncludesFlag() {
  static const flagType<std::string> d{
      "", "remove-includes", "Comma separated file ID to remove included files from a ZEMGroup (e.g. 1,2,3)",
      "", &deployFlags().removeIncludes};
  return d;
}

const flagType<std::string>& deleteLogsFlag() {
  static const flagType<std::string> d{"d", "delete", "Delete specified deploylog(s) (e.g. 1,2,4).", "",
                                       &deployFlags().deleteLogs};
  return d;
}

const flagType<std::int64_t>& deployLogFlag() {
  static const flagType<std::int64_t> d{"l", "deploylog", "Deploy Log ID", 0, &deployFlags().deployLog};
  return d;
}

// Shares the long name "agents" with upgradeAgentsFlag() but has its own variable and an empty
// default. The two stay apart because they are registered on different commands, reload and
// rolling-upgrade create.
const flagType<std::string>& reloadAgentsFlag() {
  static const flagType<std::string> d{"a", "agents", "Comma separated agent IDs to reload ZEMGroup on.", "",
                                       &deployFlags().reloadAgents};
  return d;
}

const flagType<std::string>& upgradeAgentsFlag() {
  static const flagType<std::string> d{
      "", "agents", "Comma separated agent IDs or 'all' for all agents (e.g. 1,2,3 or all)", "all",
      &deployFlags().upgradeAgents};
  return d;
}

// An empty text means no interval was asked for; parseUpgradeInterval turns it into a default
// Duration without parsing it.
const flagType<std::string>& intervalFlag() {
  static const flagType<std::string> d{
      "", "interval", "Wait time after each agent completes before deploying the next (e.g. 30s, 1m, 5m)", "",
      &deployFlags().interval};
  return d;
}

const flagType<bool>& autoApplyFlag() {
  static const flagType<bool> d{"", "auto-apply",
                                "Automatically apply the rolling upgrade when all agents succeed", true,
                                &deployFlags().autoApply};
  return d;
}

std::string groupID(const ds::ZEMGroup& g) {
  return std::to_string(g.id);
}

// Gives compile, validate and rr-validate a fixed output order by ascending ID, whatever order
// getZGs returns. The stable sort keeps groups with equal IDs in the resolver's order.
std::vector<ds::ZEMGroup> groupsByID(const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ds::ZEMGroup& a, const ds::ZEMGroup& b) { return a.id < b.id; });
  return groups;
}

// "(%d)%s[%d]": file ID, name and the stored version number.
std::string storedFileCell(const ds::FileVersion& f) {
  return fmt::format("{}[{}]", idName(f.fileId, f.name), f.version);
}

// Joins the cells with a comma and a space, for example "(7)a[3], (9)b[1]". The caller chooses the
// text for an empty list: nothing in the deploy-log table, "-" in the rolling-upgrade table.
std::string storedFilesCell(const std::vector<ds::FileVersion>& files, std::string_view none) {
  if (files.empty()) return std::string(none);
  std::string out;
  for (const auto& f : files) {
    if (!out.empty()) out += ", ";
    out += storedFileCell(f);
  }
  return out;
}

// ---- deploy and deploy-files ----------------------------------------------

using MergeStep = std::function<std::string(const std::set<std::int64_t>&, const ds::ZEMGroup&, ds::Deploy)>;

// The set drops repeated IDs, so "4,4,7" gives {4, 7}. One piece that is not a number fails the
// whole text, before any group has been deployed.
std::set<std::int64_t> removedIncludes(const std::string& text) {
  std::set<std::int64_t> ids;
  for (std::string_view piece : splitIDs(text)) {
    std::int64_t id = 0;
    if (auto err = cmdline::parseInt(piece, id))
      throw Error(fmt::format("bad format of remove include file ID, {}", *err));
    ids.insert(id);
  }
  return ids;
}

// Common body of deploy and deploy-files. With an empty merge, every group gets the same req.body;
// with a merge step, each group gets a body of its own, computed from the removed IDs, the group
// and the requested deploy. Everything that can be rejected up front (flag combination, wait text,
// removal list, the question) comes before the PUT loop.
void doDeployZEMGroup(cmdline::Command& c, const std::vector<std::string>& args, const MergeStep& merge) {
  auto& f = deployFlags();
  auto groups = getZGs(args);
  if (c.changed("percentage") && !c.changed("wait"))
    throw Error(fmt::format("{} requires the flag {}", "p", "w"));
  DeployRequest req = getDeploy(c);

  // The wait is read before anything is deployed, so that a mistyped value
  // fails without leaving deployments behind.
  std::optional<ds::Duration> limit;
  if (c.changed("wait")) {
    limit = durationFromFlag(f.wait);
    // A waiting run always deploys detached, whatever the flags said, because the waiting is done
    // here through waitForDeployment.
    req.deploy.detached = true;
    // req.body is a separate encoded copy, so it has to be made again after the change to
    // req.deploy. Without this, a plain deploy would send the old detached value, while
    // deploy-files would send the new one because its merge step works from req.deploy.
    req.body = ds::encode(req.deploy);
  }

  std::set<std::int64_t> removed;
  // Testing merge first keeps a plain deploy from asking about a flag it does not register.
  if (merge && c.changed("remove-includes")) {
    removed = removedIncludes(f.removeIncludes);
    // Counts the pieces as typed, not the distinct IDs in the set.
    const auto count = splitIDs(f.removeIncludes).size();
    if (!state().yes && !yesOrNo(fmt::format("Are you sure to remove {} Include(s)?", count))) return;
  }

  const WaitClock clock = WaitClock::system();
  // Taken before the first PUT, so that the start time precedes every deployment this run
  // triggers.
  const WaitStart start = WaitStart::now(clock);
  std::vector<ds::Deploy> results;
  for (const auto& g : groups) {
    // MergeStep takes the Deploy by value, so each group starts from the unchanged req.deploy and
    // one group's merge cannot leak into the next.
    const std::string body = merge ? merge(removed, g, req.deploy) : req.body;
    results.push_back(decodeBody<ds::Deploy>(apiRequest("PUT", calls().ZEMGroupsDeploy(groupID(g)), body)));
  }
  // Without --wait the answers to the PUTs are the result. With it they are not printed, and the
  // wait reads fresh state through the callbacks below.
  if (!limit) {
    printDeployStatus(results, false);
    return;
  }

  const bool quiet = state().jsonOutput;
  // The wait logic gets its requests and its output as callbacks, so it needs no knowledge of the
  // API or of stdout. The lambdas capture nothing and reach the controller through the shared
  // calls() and apiRequest().
  DeployWait w{
      .groups = groups,
      .start = start,
      .limit = *limit,
      .percentage = c.changed("percentage") ? std::optional<std::int64_t>(f.percentage) : std::nullopt,
      .showProgress = !quiet,
      .compileState =
          [](std::int64_t id) {
            return decodeBody<ds::Deploy>(
                apiRequest("GET", calls().ZEMGroupsDeployStatus(std::to_string(id))));
          },
      .group =
          [](std::int64_t id) {
            return decodePlain<ds::ZEMGroup>(apiRequest("GET", calls().ZEMGroups(std::to_string(id))));
          },
      .write =
          [](std::string_view text) {
            // The carriage return that leads the line is ours; the group
            // names after it are the controller's.
            const std::string shown = '\r' + guarded(STDOUT_FILENO, std::string(text.substr(1)));
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            // A progress line may end without a newline, and buffered output would then stay
            // invisible until something else flushed it.
            std::fflush(stdout);
          },
  };
  const bool lineOpen = waitForDeployment(w, clock);
  // Ends an unfinished progress line so that the closing list starts on a line of its own. JSON
  // output gets no extra newline because progress was off.
  if (!quiet && lineOpen) std::fputs("\n", stdout);
  closingListZEMGroups(c);
}

// The empty MergeStep tests false, which selects the shared body and skips the include removal.
void deployZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  doDeployZEMGroup(c, args, {});
}

void deployFilesZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  doDeployZEMGroup(c, args, manipulateDeployJson);
}

// Asks once per group and prints a single table in the order getZGs returns, without the sorting
// that compile and validate do.
void deployStatusZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  std::vector<ds::Deploy> answers;
  for (const auto& g : getZGs(args)) {
    answers.push_back(decodeBody<ds::Deploy>(apiRequest("GET", calls().ZEMGroupsDeployStatus(groupID(g)))));
  }
  printDeployStatus(answers, false);
}

// ---- deploylogs and rollback ------------------------------------------------

// A deploy-log ID goes into the request path: only a positive decimal
// number is taken, so no piece can address another path.
void checkDeployLogID(std::string_view piece) {
  // The emptiness test is needed because all_of is true for an empty range. Checking the
  // characters first rules out signs, blanks and slashes, so "-5" and "1/2" fail before the number
  // is parsed.
  const bool digits = !piece.empty() &&
                      std::all_of(piece.begin(), piece.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  std::int64_t id = 0;
  // parseInt returns an error when it fails, so a true result here means failure; this catches
  // digit strings too long for 64 bits. The last test rejects "0" and "000".
  if (!digits || cmdline::parseInt(piece, id) || id <= 0) {
    throw Error(fmt::format("{} is not a valid deploylog ID", quote(piece)));
  }
}

// Lists the deploy logs of the groups, after deleting some of them if --delete was given. The list
// is fetched after the deletions, so it shows what is left. Answering no ends the command without
// a list.
void deployLogZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  if (c.changed("delete")) {
    const auto pieces = splitIDs(deployFlags().deleteLogs);
    // All pieces are checked before the question and before the first DELETE, so "1,2,x" fails
    // with nothing deleted.
    for (std::string_view piece : pieces) checkDeployLogID(piece);
    const std::string question =
        fmt::format("Delete {} DeployLog(s) for {} ZEMGroup(s)?", pieces.size(), groups.size());
    if (!state().yes && !yesOrNo(question)) return;
    // Every listed ID is sent for every group: two IDs and three groups make six requests.
    for (const auto& g : groups) {
      for (std::string_view piece : pieces)
        apiRequest("DELETE", calls().ZEMGroupsDeployLogs(groupID(g), piece));
    }
  }
  TableRows rows;
  for (const auto& g : groups) {
    auto logs =
        decodeBody<std::vector<ds::DeployLog>>(apiRequest("GET", calls().ZEMGroupsDeployLogs(groupID(g))));
    for (const auto& l : logs) {
      rows.push_back({std::to_string(l.id), std::to_string(l.zemGroupID), storedFileCell(l.mainZEM),
                      storedFilesCell(l.includes, ""), formatTime(l.createdAt)});
    }
  }
  ppTable({"DeployLog ID", "ZEMGroup ID", "MainZEM", "Includes", "Created"}, rows);
}

// Unless --yes is set, first fetches the deploy logs in question and shows which files each group
// would return to. With --yes those GETs are skipped along with the question.
void rollbackZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  ds::DeployLog target;
  target.id = deployFlags().deployLog;
  if (!state().yes) {
    std::string blocks;
    for (const auto& g : groups) {
      // Changes target itself, so after the first group the value stays -1, and the body encoded
      // further down carries it too.
      if (target.id == 0) target.id = -1;  // the previous deployment
      auto logs = decodeBody<std::vector<ds::DeployLog>>(
          apiRequest("GET", calls().ZEMGroupsDeployLogs(groupID(g), std::to_string(target.id))));
      std::vector<std::string> lines;
      for (const auto& l : logs) {
        // The question's tabs are ours, the file names the controller's.
        lines.push_back(fmt::format("\t[MainZEM] {} Version: {}",
                                    idName(l.mainZEM.fileId, guarded(STDOUT_FILENO, l.mainZEM.name)),
                                    l.mainZEM.version));
        for (const auto& inc : l.includes) {
          lines.push_back(fmt::format("\t[Include] {} Version: {}",
                                      idName(inc.fileId, guarded(STDOUT_FILENO, inc.name)), inc.version));
        }
      }
      if (!blocks.empty()) blocks += '\n';
      blocks +=
          fmt::format("Rollback ZEMGroup({}) to the following files:\n{}", g.id, fmt::join(lines, "\n"));
    }
    // Only a positive ID names a particular deploylog; the -1 set above reads as "previous files".
    const std::string targetText =
        target.id > 0 ? fmt::format("deploylog with ID {}", target.id) : "previous files";
    if (!yesOrNo(fmt::format("{}\nRollback {} ZEMGroup(s) to {}?", blocks, groups.size(), targetText)))
      return;
  }
  // Encoded after the question because the loop above may have changed the ID. One body serves all
  // groups.
  const std::string body = ds::encode(target);
  for (const auto& g : groups)
    apiRequest("PUT", calls().ZEMGroupsRollback(groupID(g)), body, {.skipFilter = true});
  closingListZEMGroups(c);
}

// ---- reload, undeploy, validate, compile, rr-validate ----------------------

void reloadZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  std::string body;
  // Without --agents the body stays empty and the request names no agents.
  if (const std::string& ids = deployFlags().reloadAgents; !ids.empty()) {
    // Starts as a present list, as opposed to an absent one, and is then filled with agents that
    // carry only an ID. It is built once, before the first PUT, and sent unchanged to each group.
    ds::List<ds::Agent> agents = ds::List<ds::Agent>::present();
    for (std::string_view piece : splitIDs(ids)) {
      ds::Agent a;
      a.id = parseID(piece);
      agents.push_back(std::move(a));
    }
    body = ds::encode(agents);
  }
  for (const auto& g : groups) apiRequest("PUT", calls().ZEMGroupsReload(groupID(g)), body);
  closingListZEMGroups(c);
}

// The group count in the question is known only after resolving, so getZGs runs before the
// confirmation; the PUTs carry no body.
void undeployZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  if (!confirmed("Undeploy %d ZEMGroup(s)?", groups.size())) return;
  for (const auto& g : groups) apiRequest("PUT", calls().ZEMGroupsUndeploy(groupID(g)));
  closingListZEMGroups(c);
}

// validate and compile differ only in the endpoint, which the caller passes as a pointer to a
// member function of api::Calls. The request is built once from the flags and sent to each group
// in ID order.
void compileGroups(cmdline::Command& c, const std::vector<std::string>& args,
                   std::string (api::Calls::*path)(std::string_view) const) {
  auto groups = groupsByID(args);
  const DeployRequest req = getDeploy(c);
  std::vector<ds::Deploy> answers;
  for (const auto& g : groups) {
    // The parentheses around calls().*path are required, because a function call binds tighter
    // than the .* operator.
    answers.push_back(decodeBody<ds::Deploy>(apiRequest("PUT", (calls().*path)(groupID(g)), req.body)));
  }
  printDeployStatus(answers, true);
}

void validateZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  compileGroups(c, args, &api::Calls::ZEMGroupsValidate);
}

void compileZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  compileGroups(c, args, &api::Calls::ZEMGroupsCompile);
}

// Sends a rule holding only the ID from the shared --rr flag and collects one row per health
// entry. A group whose answer is an empty list adds no row and does not count as failed.
void validateRRZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  auto groups = groupsByID(args);
  ds::RoutingRules rule;
  rule.id = *zgRoutingRuleFlag().Val;
  const std::string body = ds::encode(rule);
  TableRows rows;
  bool failed = false;
  for (const auto& g : groups) {
    // One group's failure does not hide the others' results, and it is not
    // lost either: it is named on standard error and sets the exit status.
    std::vector<ds::RoutingHealth> health;
    // The try covers both the request and the decoding, and each handler moves on to the next
    // group. Errors other than these two types still end the whole command.
    try {
      health = ds::decode<std::vector<ds::RoutingHealth>>(
          apiRequest("POST", calls().ZEMGroupsValidateRouting(groupID(g)), body));
    } catch (const Error& e) {
      writeShown(stderr, fmt::format("rr-validate ZEMGroup {}: {}\n", g.id, e.message()));
      failed = true;
      continue;
    } catch (const ds::DecodeError&) {
      std::fputs(fmt::format("rr-validate ZEMGroup {}: Unknown error\n", g.id).c_str(), stderr);
      failed = true;
      continue;
    }
    for (const auto& h : health) {
      rows.push_back({nameID(g.name, g.id), nameID(h.routerName, h.routerId), nameID(h.agentName, h.agentId),
                      nameID(h.domainName, h.domainId), std::to_string(h.expectedStatus),
                      h.avgProbeTime.toString(), std::string(ds::NodeStateText(h.state)),
                      std::to_string(h.healthy), cellText(h.grace), h.lastError});
    }
  }
  ppTable({"ZEMGroup", "Router", "Agent", "Domain", "ExpectedStatus", "ProbeTime", "State", "Healhty",
           "Grace", "Error"},
          rows);
  // Thrown only after the table is printed, so the rows of the groups that succeeded are shown
  // even when the exit status is 1.
  if (failed) throw ExitStatus{1};
}

// ---- rolling upgrades --------------------------------------------------------

// The group argument goes into the request path: it must be a decimal ID.
std::int64_t upgradeGroup(const std::vector<std::string>& args) {
  // Relies on the exactly-one-argument rule set at registration, since args[0] is read unchecked.
  // Handlers that need only the check ignore the returned ID, but must still call this before
  // putting args[0] into a path.
  return parseID(args[0]);
}

// Prints one row per agent: six agent columns followed by five upgrade-wide columns that repeat on
// every row. The order of row and shared must match the eleven headings.
void printRollingUpgradeTable(const ds::RollingUpgrade& u) {
  std::string interval = u.interval.ns == 0 ? std::string("immediate") : u.interval.toString();
  // A paused upgrade is marked in the interval column, so one without an interval reads "immediate
  // (paused)".
  if (u.pausedAt) interval += " (paused)";
  const std::vector<std::string> shared{std::to_string(u.zemGroupID), storedFileCell(u.mainZEM),
                                        storedFilesCell(u.includes, "-"), interval, cellText(u.autoApply)};
  TableRows rows;
  for (const auto& a : u.agents) {
    TableRow row{
        std::to_string(a.agentID), std::to_string(a.position), std::string(ds::toString(a.status)), a.error,
        formatTime(a.startedAt),   formatTime(a.completedAt)};
    row.insert(row.end(), shared.begin(), shared.end());
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    // An upgrade without agents still gets one row, so that its group, files and interval are
    // visible. The 6 is the number of agent columns and has to change with them.
    TableRow row(6, "-");
    row.insert(row.end(), shared.begin(), shared.end());
    rows.push_back(std::move(row));
  }
  ppTable({"Agent ID", "Position", "Status", "Error", "Started", "Completed", "ZEMGroup ID", "MainZEM",
           "Includes", "Interval", "Auto Apply"},
          rows);
}

void statusRollingUpgradeZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  upgradeGroup(args);
  printRollingUpgradeTable(
      decodeBody<ds::RollingUpgrade>(apiRequest("GET", calls().ZEMGroupRollingUpgrade(args[0]))));
}

// Builds the upgrade from the flags, posts it, then shows the state by a separate status request
// instead of printing the answer to the POST. Agent and interval texts are parsed before the POST,
// so a bad value creates nothing.
void createRollingUpgradeZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  upgradeGroup(args);
  auto& f = deployFlags();
  ds::RollingUpgrade u;
  u.gitSHA = gitReference(c);
  // At least one source is needed, a main ZEM or a git reference; giving both is accepted and both
  // are sent.
  if (!c.changed("zem") && u.gitSHA.empty()) {
    throw Error("either --zem or a git ref (--git-commit, --git-branch, --git-tag) must be specified");
  }
  if (c.changed("zem")) u.mainZEM = getFileVersion(*zemFlag().Val);
  u.includes = ds::List<ds::FileVersion>(getFileVersions(*includesFlag().Val));
  u.agents = ds::List<ds::RollingUpgradeAgent>(parseUpgradeAgents(f.upgradeAgents));
  u.interval = parseUpgradeInterval(f.interval);
  u.autoApply = f.autoApply;
  // The raw answer is kept as text because handleAPIError below needs it if the decoded upgrade
  // turns out to have no group.
  const std::string answer = apiRequest("POST", calls().ZEMGroupRollingUpgrade(args[0]), ds::encode(u));
  const auto created = decodeBody<ds::RollingUpgrade>(answer);
  // An answer without a group is the controller's refusal in disguise.
  if (created.zemGroupID == 0) throw handleAPIError(std::string_view(), answer);
  statusRollingUpgradeZEMGroup(c, args);
}

void applyRollingUpgradeZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  const std::int64_t id = upgradeGroup(args);
  if (!state().yes && !yesOrNo(fmt::format("Apply rolling upgrade for ZEMGroup {}?", args[0]))) return;
  apiRequest("PUT", calls().ZEMGroupRollingUpgrade(args[0]));
  auto& s = state();
  // getZGs, which normally records the selection, is not used by this command. The ID is added by
  // hand so that the closing list covers this group.
  s.selectedIDs.insert(id);
  s.showOnlySelected = true;
  closingListZEMGroups(c);
}

void abortRollingUpgradeZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  upgradeGroup(args);
  if (!state().yes && !yesOrNo(fmt::format("Abort rolling upgrade for ZEMGroup {}?", args[0]))) return;
  // Read before the DELETE, because the request removes the upgrade and there would be nothing
  // left to show.
  auto u = decodeBody<ds::RollingUpgrade>(apiRequest("GET", calls().ZEMGroupRollingUpgrade(args[0])));
  apiRequest("DELETE", calls().ZEMGroupRollingUpgrade(args[0]));
  // The Aborted status is set locally for every agent, including those already finished. The other
  // columns show the state from just before the abort.
  for (auto& a : u.agents) a.status = ds::RollingUpgradeStatus::Aborted;
  printRollingUpgradeTable(u);
}

// Shared by pause, resume and next, which differ in the endpoint. The table comes from the answer
// to the POST, with no further GET. It does not check args[0] itself, so callers run upgradeGroup
// first.
void steerRollingUpgrade(const std::vector<std::string>& args,
                         std::string (api::Calls::*path)(std::string_view) const) {
  printRollingUpgradeTable(decodeBody<ds::RollingUpgrade>(apiRequest("POST", (calls().*path)(args[0]))));
}

void pauseRollingUpgradeZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  upgradeGroup(args);
  steerRollingUpgrade(args, &api::Calls::ZEMGroupRollingUpgradePause);
}

void resumeRollingUpgradeZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  upgradeGroup(args);
  steerRollingUpgrade(args, &api::Calls::ZEMGroupRollingUpgradeResume);
}

void nextRollingUpgradeZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  upgradeGroup(args);
  // Unlike pause and resume, this step starts a deployment, so it asks first unless --yes is set.
  if (!state().yes &&
      !yesOrNo(fmt::format("Deploy to next agent in rolling upgrade for ZEMGroup {}?", args[0]))) {
    return;
  }
  steerRollingUpgrade(args, &api::Calls::ZEMGroupRollingUpgradeNext);
}

}  // namespace

// Turns the --agents text into slots whose position is the place in the list, counted from 0:
// "5,2,9" gives agent 5 at 0, agent 2 at 1 and agent 9 at 2. The typed order is kept and repeated
// IDs are not merged.
std::vector<ds::RollingUpgradeAgent> parseUpgradeAgents(std::string_view agents) {
  std::vector<ds::RollingUpgradeAgent> slots;
  // An empty result stands for all agents. Only the exact text "all" counts; inside a list such as
  // "1,all" it fails as an invalid agent ID.
  if (agents.empty() || agents == "all") return slots;
  for (std::string_view piece : splitIDs(agents)) {
    ds::RollingUpgradeAgent a;
    if (auto err = cmdline::parseInt(piece, a.agentID))
      throw Error(fmt::format("invalid agent ID: {}", *err));
    // Has to be read before the push_back, while the size still equals the index of the new slot.
    a.position = static_cast<std::int64_t>(slots.size());
    slots.push_back(std::move(a));
  }
  return slots;
}

// An empty text is accepted and gives the default Duration. Otherwise the text follows the same
// rules as --wait, and a failure is rethrown with a prefix that says which value was wrong.
ds::Duration parseUpgradeInterval(std::string_view interval) {
  if (interval.empty()) return {};
  try {
    return durationFromFlag(interval);
  } catch (const Error& e) {
    throw Error(fmt::format("invalid interval: {}", e.message()));
  }
}

// Each subcommand() call returns the new command, to which its flags are then attached. The
// descriptors are shared objects, so registering one on several commands makes them all write the
// same variable; a handler may only rely on flags registered for its own command.
void registerZemgroupDeploy(cmdline::Command& zg) {
  // Several groups still make one argument, as in "1,2,3". Zero arguments must be allowed because
  // the groups can come from the filter instead.
  const auto atMost1 = cmdline::ArgRule::atMost(1);
  // The rolling-upgrade handlers read args[0] without a length check and depend on this rule.
  const auto exactly1 = cmdline::ArgRule::exact(1);

  auto& deploy =
      subcommand(zg, "deploy [zemGroup-id,... | -f]", {"dep"}, "Deploy a ZEMGroup",
                 "Deploy a specified ZEMGroup on all agents where matching tags.", atMost1, deployZEMGroup);
  RegisterCommandFlag(detachedFlag(), deploy);
  RegisterCommandFlag(validateFlag(), deploy);
  RegisterCommandFlag(includesFlag(), deploy);
  RegisterCommandFlag(zemFlag(), deploy);
  registerGitRefFlags(deploy);
  selectionFlags(deploy);
  RegisterCommandFlag(waitFlag(), deploy);
  RegisterCommandFlag(percentageFlag(), deploy);

  auto& files =
      subcommand(zg, "deploy-files [zemGroup-id,... | -f]", {"dep-files"}, "Deploy files to a ZEMGroup",
                 "Deploy specific files and/or main ZEM to a ZEMGroup without the need of specifying all "
                 "files and main ZEM.",
                 atMost1, deployFilesZEMGroup);
  RegisterCommandFlag(detachedFlag(), files);
  RegisterCommandFlag(validateFlag(), files);
  RegisterCommandFlag(includesFlag(), files);
  RegisterCommandFlag(removeIncludesFlag(), files);
  RegisterCommandFlag(zemFlag(), files);
  // The second argument is true for deploy-files, rollback and undeploy, the commands here that
  // take the selection flags and may ask a question.
  selectionFlags(files, true);
  RegisterCommandFlag(waitFlag(), files);
  RegisterCommandFlag(percentageFlag(), files);

  auto& status = subcommand(
      zg, "deploy-status [zemGroup-id,... | -f]", {"dep-status", "status"}, "Deploy status for a ZEMGroup",
      "Deploy status for a specified ZEMGroup, showing status of last triggered deployment.", atMost1,
      deployStatusZEMGroup);
  selectionFlags(status);

  auto& logs = subcommand(zg, "deploylogs [zemGroup-id", {"dl"}, "Deploy logs for a given ZEMGroup",
                          "Manage all deploy logs for a given ZEMGroup.", atMost1, deployLogZEMGroup);
  // This command gets no selection flags, so --yes is registered separately for the delete
  // question.
  RegisterCommandFlag(deleteLogsFlag(), logs);
  RegisterCommandFlag(yesFlag(), logs);

  auto& rollback =
      subcommand(zg, "rollback [zemGroup-id,... | -f]", {"rlb"}, "Rollback a ZEMGroup",
                 "Rollback to the previous deployed files, or to a specific deploylog file set, for a "
                 "specified ZEMGroup.",
                 atMost1, rollbackZEMGroup);
  selectionFlags(rollback, true);
  RegisterCommandFlag(deployLogFlag(), rollback);

  auto& undeploy = subcommand(zg, "undeploy [zemGroup-id,... | -f]", {"undep"}, "Undeploy a ZEMGroup",
                              "Undeploy a specified ZEMGroup on all agents where matching tags.", atMost1,
                              undeployZEMGroup);
  selectionFlags(undeploy, true);

  auto& reload =
      subcommand(zg, "reload [zemGroup-id,... | -f]", {"r", "re"}, "Reload a ZEMGroup on servers",
                 "Reload a specified ZEMGroup on all agents where it is deployed.", atMost1, reloadZEMGroup);
  selectionFlags(reload);
  RegisterCommandFlag(reloadAgentsFlag(), reload);

  auto& validate = subcommand(zg, "validate [zemGroup-id,... | -f]", {}, "Validate a ZEMGroup",
                              "Validates and compiles a specific ZEMGroup.", atMost1, validateZEMGroup);
  selectionFlags(validate);
  RegisterCommandFlag(validateFlag(), validate);
  RegisterCommandFlag(includesFlag(), validate);
  RegisterCommandFlag(zemFlag(), validate);
  registerGitRefFlags(validate);
  RegisterCommandFlag(rootFlag(), validate);

  auto& rr = subcommand(zg, "rr-validate [zemGroup-id,... | -f]", {},
                        "Validate an routing rule health check for a ZEMGroup",
                        "Validates an routing rule health check for one or more ZEMGroups on the routers.",
                        atMost1, validateRRZEMGroup);
  selectionFlags(rr);
  RegisterCommandFlag(zgRoutingRuleFlag(), rr);

  auto& compile =
      subcommand(zg, "compile [zemGroup-id,... | -f]", {}, "Compile a ZEMGroup",
                 "Compiles a specific ZEMGroup without validating its placement.", atMost1, compileZEMGroup);
  selectionFlags(compile);
  RegisterCommandFlag(validateFlag(), compile);
  RegisterCommandFlag(includesFlag(), compile);
  RegisterCommandFlag(zemFlag(), compile);
  registerGitRefFlags(compile);

  // Only a parent for the commands below: it has an empty handler, and the nested commands are
  // added to ru rather than to zg.
  auto& ru =
      subcommand(zg, "rolling-upgrade", {"ru", "rolling-upgrade"}, "Manage rolling upgrades for ZEMGroups",
                 "Manage rolling upgrades for ZEMGroups. Rolling upgrades allow you to deploy\n"
                 "new ZEM files to agents one at a time. The interval specifies the wait time\n"
                 "after each agent completes before deploying the next.",
                 cmdline::ArgRule::any(), {});
  auto& create =
      subcommand(ru, "create [zemGroup-id]", {"c"}, "Create a rolling upgrade for a ZEMGroup",
                 "Create a rolling upgrade for a ZEMGroup with specific files and agents.\n"
                 "The rolling upgrade deploys files one agent at a time, waiting for each agent\n"
                 "to complete before starting the next. If --agents is not specified, defaults to all "
                 "agents.",
                 exactly1, createRollingUpgradeZEMGroup);
  RegisterCommandFlag(zemFlag(), create);
  RegisterCommandFlag(includesFlag(), create);
  // The reload command has a flag of the same name with different storage; this one defaults to
  // "all", which parseUpgradeAgents turns into an empty slot list.
  RegisterCommandFlag(upgradeAgentsFlag(), create);
  RegisterCommandFlag(intervalFlag(), create);
  RegisterCommandFlag(autoApplyFlag(), create);
  registerGitRefFlags(create);

  auto& apply = subcommand(ru, "apply [zemGroup-id]", {"a"}, "Apply a rolling upgrade to all agents",
                           "Apply the rolling upgrade files to all agents immediately and remove the\n"
                           "rolling upgrade configuration.",
                           exactly1, applyRollingUpgradeZEMGroup);
  RegisterCommandFlag(yesFlag(), apply);
  auto& abort = subcommand(ru, "abort [zemGroup-id]", {"abort"}, "Abort a rolling upgrade",
                           "Abort a rolling upgrade and remove the rolling upgrade configuration.\n"
                           "Changes that have already been deployed will be reverted.",
                           exactly1, abortRollingUpgradeZEMGroup);
  RegisterCommandFlag(yesFlag(), abort);
  subcommand(ru, "status [zemGroup-id]", {"s", "stat"}, "Show rolling upgrade status",
             "Show the current status of a rolling upgrade for a ZEMGroup.", exactly1,
             statusRollingUpgradeZEMGroup);
  subcommand(ru, "pause [zemGroup-id]", {"p"}, "Pause a rolling upgrade",
             "Pause a rolling upgrade. No further agents will be deployed until the\n"
             "rolling upgrade is resumed. The remaining interval between agents is preserved.",
             exactly1, pauseRollingUpgradeZEMGroup);
  subcommand(ru, "resume [zemGroup-id]", {"r"}, "Resume a paused rolling upgrade",
             "Resume a paused rolling upgrade. Agent timestamps are shifted forward so the\n"
             "remaining inter-agent interval is preserved.",
             exactly1, resumeRollingUpgradeZEMGroup);
  auto& next = subcommand(ru, "next [zemGroup-id]", {"n"}, "Force deployment of the next pending agent",
                          "Deploy to the next pending agent immediately, without waiting for the\n"
                          "remaining interval to elapse.",
                          exactly1, nextRollingUpgradeZEMGroup);
  RegisterCommandFlag(yesFlag(), next);
}

}  // namespace zelk::cmd
