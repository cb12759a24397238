// The ZEM group family: list, add, update, delete and inspect, the per-agent
// state, statistics, available agents and domain additions. The deployment
// commands are added by zemgroup_deploy.cpp.
#include "src/cli/cmd/zemgroup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/routing_rule.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/agent.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/deploy.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/family.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

constexpr std::string_view kTagsGrammar = "Only names or ids are supported for tags. name=prod,eu or id=1,2";

// The flags of the group commands alone.
struct GroupFlags {
  std::vector<std::string> tags;
  std::string domains;
  std::int64_t gitRepo = 0;
  std::string gitDir;
  std::string gitExclude;
  std::string gitMain;
  bool track = false;
  bool clearRR = false;
  bool clearGit = false;
  std::int64_t addDomain = 0;
  bool silent = false;
  bool errorsOnly = false;
};

GroupFlags& groupFlags() {
  static GroupFlags f;
  return f;
}

// The variable of --rr, shared with rr-validate.
std::int64_t& routingRuleValue() {
  static std::int64_t rr = 0;
  return rr;
}

// The values of the deploy request's flags that the group commands share.
bool rootValue() {
  return *rootFlag().Val;
}
const std::string& gitBranchValue() {
  return *gitBranchFlag().Val;
}
const std::string& gitTagValue() {
  return *gitTagFlag().Val;
}

std::string boolText(bool b) {
  return b ? "true" : "false";
}

// "(id)dir/name[version]"; a directory of "" or "/" adds nothing.
std::string fileCell(const ds::FileVersion& f) {
  std::string prefix = f.dir.empty() || f.dir == "/" ? std::string() : f.dir + "/";
  return fmt::format("({}){}{}[{}]", f.fileId, prefix, f.name, f.version);
}

std::size_t deployedStates(const ds::ZEMGroup& g) {
  std::size_t n = 0;
  for (const auto& st : g.agentStates) n += st.deployed ? 1 : 0;
  return n;
}

// "d/n (p%)": the share rounded by the format, an exact half to the even
// neighbour (1 of 8 gives 12%).
std::string totalDeployedCell(const ds::ZEMGroup& g) {
  if (!g.deployed || g.agentStates.empty()) return {};
  std::size_t done = deployedStates(g), all = g.agentStates.size();
  double share = static_cast<double>(done) / static_cast<double>(all) * 100;
  return fmt::format("{}/{} ({:.0f}%)", done, all, share);
}

std::string tagSetsCell(const ds::TagSet& sets) {
  std::vector<std::string> lines;
  for (const auto& set : sets) {
    std::string line = "[";
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (i) line += ',';
      line += fmt::format("{}({})", set[i].name, set[i].id);
    }
    lines.push_back(line + "]");
  }
  return joinLines(lines);
}

// The latest deployment among the deployed agent states; an absent time
// counts as the zero time, which shows as "N/A".
std::string lastDeployedCell(const ds::ZEMGroup& g) {
  if (!g.deployed || g.agentStates.empty()) return "N/A";
  ds::Time latest;
  for (const auto& st : g.agentStates) {
    if (!st.deployed) continue;
    ds::Time t = st.GetDeployedAt();
    if (latest.before(t)) latest = t;
  }
  return formatTime(latest);
}

bool rollingUpgradeOngoing(const ds::ZEMGroup& g) {
  for (const auto& st : g.agentStates) {
    if (st.rollingUpgrade != ds::ZGRollingUpgradeStatus::None) return true;
  }
  return false;
}

std::string mainZEMCell(const ds::ZEMGroup& g) {
  return g.mainZEM.fileId < 1 ? "[empty]" : fileCell(g.mainZEM);
}

// Cut to ten lines unless verbose.
std::string includesCell(const ds::ZEMGroup& g, bool verbose) {
  if (g.includes.empty()) return "[empty]";
  std::vector<std::string> lines;
  lines.reserve(g.includes.size());
  for (const auto& f : g.includes) lines.push_back(fileCell(f));
  return verbose ? joinLines(lines) : joinCapped(lines, 10);
}

std::string domainsCell(const ds::ZEMGroup& g) {
  std::vector<std::string> lines;
  for (const auto& d : g.domains) lines.push_back(fmt::format("({}){}", d.id, d.fqdn));
  return joinLines(lines);
}

std::string routingRuleCell(const ds::ZEMGroup& g) {
  return g.routingRules ? fmt::format("({}){}", g.routingRules->id, g.routingRules->name) : std::string();
}

std::string gitBranchCell(const ds::ZEMGroup& g) {
  if (!g.HasGitRepo()) return {};
  const auto& git = *g.gitConfig;
  return git.dir.empty() ? git.branch : fmt::format("{}({})", git.branch, git.dir);
}

std::string gitExcludeCell(const ds::ZEMGroup& g) {
  if (!g.HasGitRepo()) return {};
  std::string out = g.gitConfig->exclude;
  for (char& ch : out) {
    if (ch == ',') ch = '\n';
  }
  return out;
}

using AgentNames = std::map<std::int64_t, std::string>;

// Every agent, without the filter query.
AgentNames fetchAgentNames() {
  AgentNames names;
  for (auto& a :
       decodeBody<std::vector<ds::Agent>>(apiRequest("GET", calls().Agents(), {}, {.skipFilter = true}))) {
    names.emplace(a.id, std::move(a.name));
  }
  return names;
}

std::string deployedToCell(const ds::ZEMGroup& g, const AgentNames& agents) {
  std::vector<std::string> lines;
  for (const auto& st : g.agentStates) {
    if (!st.deployed) continue;
    if (auto it = agents.find(st.agentId); it != agents.end()) {
      lines.push_back(fmt::format("({}){}", it->first, it->second));
    }
  }
  return joinLines(lines);
}

Table groupTable(const std::vector<const ds::ZEMGroup*>& groups) {
  const bool verbose = state().verbose;
  AgentNames agents;
  if (verbose) agents = fetchAgentNames();
  Table t;
  t.headers = {"ID",      "Name",         "Root",    "Deployed",      "Total Deployed",
               "Tags",    "Track Latest", "Git",     "Last Deployed", "Rolling Upgrade",
               "MainZEM", "Includes",     "Domains", "RoutingRule"};
  if (verbose) {
    t.headers.insert(t.headers.end(),
                     {"Git Branch", "Git Excl.", "Git Repo ID", "Deployed To", "Created", "Updated"});
  }
  Owners owners = ownershipHeaders("zemgroup");
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  t.rows.reserve(groups.size());
  for (const ds::ZEMGroup* g : groups) {
    TableRow row{std::to_string(g->id),    g->name,
                 boolText(g->root),        boolText(g->deployed),
                 totalDeployedCell(*g),    tagSetsCell(g->tagSets),
                 boolText(g->trackLatest), boolText(g->HasGitRepo()),
                 lastDeployedCell(*g),     boolText(rollingUpgradeOngoing(*g)),
                 mainZEMCell(*g),          includesCell(*g, verbose),
                 domainsCell(*g),          routingRuleCell(*g)};
    if (verbose) {
      row.push_back(gitBranchCell(*g));
      row.push_back(gitExcludeCell(*g));
      row.push_back(g->HasGitRepo() ? std::to_string(g->gitConfig->gitRepoId) : "N/A");
      row.push_back(deployedToCell(*g, agents));
      row.push_back(formatTime(g->createdAt));
      row.push_back(formatTime(g->updatedAt));
    }
    auto cells = addOwnersToOutput(owners.ownerships, g->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::ZEMGroup>& zemGroups() {
  static const Family<ds::ZEMGroup> f{
      .path = [](std::string_view id) { return calls().ZEMGroups(id); },
      .missingTarget = "need at least a filter or ZEMGroup ID",
      .noMatch = "no matching ZEMGroups found",
      .updateQuestion = "%sChanging %d ZEMGroup(s) are you sure?",
      .deleteQuestion = "Delete %d ZEMGroup(s)?",
      .listKeys = {"name",
                   "root",
                   "deployed",
                   "trackLatest",
                   "tagSets.id",
                   "tagSets.name",
                   "gitConfig.gitRepoId",
                   "agentStates.deployed",
                   "agentStates.deployedAt",
                   "agentStates.rollingUpgrade",
                   "mainZEM.fileId",
                   "mainZEM.dir",
                   "mainZEM.name",
                   "mainZEM.version",
                   "includes.fileId",
                   "includes.dir",
                   "includes.name",
                   "includes.version",
                   "domains.id",
                   "domains.fqdn",
                   "routingRules.id",
                   "routingRules.name"},
      .verboseKeys = {"gitConfig.branch", "gitConfig.dir", "gitConfig.exclude", "agentStates.agentId",
                      "createdAt", "updatedAt"},
      .table = groupTable,
  };
  return f;
}

// The fields that add and update send; every other field of the group
// stays empty, so deployment state, files and times never travel back.
struct GroupFields {
  std::string name;
  bool root = false;
  bool track = false;
  ds::List<ds::Domain> domains;
  ds::TagSet tagSets;
  std::int64_t routingRule = 0;
  std::int64_t gitRepo = 0;
  std::string gitMain;
  std::string gitRef;
  std::string gitDir;
  std::string gitExclude;
};

ds::ZEMGroup bodyRecord(GroupFields f) {
  ds::ZEMGroup g;
  g.name = std::move(f.name);
  g.root = f.root;
  g.trackLatest = f.track;
  g.domains = std::move(f.domains);
  g.tagSets = std::move(f.tagSets);
  if (f.routingRule != 0) g.routingRules.emplace().id = f.routingRule;
  if (f.gitRepo > 0) {
    auto& git = g.gitConfig.emplace();
    git.gitRepoId = f.gitRepo;
    git.branch = std::move(f.gitRef);
    git.dir = std::move(f.gitDir);
    git.mainZEM = std::move(f.gitMain);
    git.exclude = std::move(f.gitExclude);
  }
  return g;
}

// The body of update for one fetched group: a flag that was given wins,
// otherwise the group's current value.
ds::ZEMGroup updatedRecord(cmdline::Command& c, const ds::ZEMGroup& g) {
  const auto& fl = groupFlags();
  const auto& s = state();
  GroupFields f;
  f.name = c.changed("name") ? s.name : g.name;
  f.root = c.changed("root") ? rootValue() : g.root;
  if (c.changed("domains")) {
    f.domains = parseDomainList(fl.domains);
  } else {
    f.domains = ds::List<ds::Domain>::present();
    for (const auto& d : g.domains) f.domains.emplace_back().id = d.id;
  }
  if (c.changed("tags")) {
    f.tagSets = parseTagSets(fl.tags);
  } else {
    // The current sets by tag ID. An empty set stays empty: rebuilt as the
    // text "id=" it would be refused, and the group could not be updated.
    for (const auto& set : g.tagSets) {
      auto& kept = f.tagSets.emplace_back(ds::List<ds::Tag>::present());
      for (const auto& tag : set) kept.emplace_back().id = tag.id;
    }
  }
  if (!fl.clearRR)
    f.routingRule = c.changed("rr") ? routingRuleValue() : (g.routingRules ? g.routingRules->id : 0);
  f.track = c.changed("track") ? fl.track : g.trackLatest;
  const ds::GitConfig* git = g.gitConfig.get();
  if (!fl.clearGit) f.gitRepo = c.changed("git-repo") ? fl.gitRepo : (git ? git->gitRepoId : fl.gitRepo);
  f.gitMain = c.changed("git-main") || !git ? fl.gitMain : git->mainZEM;
  if (c.changed("git-tag")) {
    f.gitRef = gitTagValue();
  } else {
    f.gitRef = c.changed("git-branch") || !git ? gitBranchValue() : git->branch;
  }
  f.gitDir = c.changed("git-dir") || !git ? fl.gitDir : git->dir;
  f.gitExclude = c.changed("git-exclude") || !git ? fl.gitExclude : git->exclude;
  return bodyRecord(std::move(f));
}

void listZEMGroups(cmdline::Command& c, const std::vector<std::string>&) {
  listZEMGroupsWithZGs(c);
}

void addZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& fl = groupFlags();
  GroupFields f;
  f.name = args[0];
  f.domains = parseDomainList(fl.domains);
  f.tagSets = parseTagSets(fl.tags);
  f.root = rootValue();
  f.routingRule = routingRuleValue();
  f.gitRepo = fl.gitRepo;
  f.gitMain = fl.gitMain;
  f.gitRef = c.changed("git-tag") ? gitTagValue() : gitBranchValue();
  f.gitDir = fl.gitDir;
  f.gitExclude = fl.gitExclude;
  f.track = fl.track;
  add(zemGroups(), c, bodyRecord(std::move(f)));
}

void updateZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = zemGroups();
  auto& s = state();
  auto groups = getZGs(args);
  if (!s.yes) {
    bool anyDeployed = false;
    for (const auto& g : groups) anyDeployed = anyDeployed || g.deployed;
    std::string warning;
    if (anyDeployed && (c.changed("tags") || c.changed("domains"))) {
      warning += "Changing domains/deployments can result in undeployed ZEMGroup.\n";
    }
    if (anyDeployed && c.changed("rr"))
      warning += "Changing routing rule can result in traffic not being routed correctly.\n";
    if (!yesOrNo(fmt::format("{}Changing {} ZEMGroup(s) are you sure?", warning, groups.size()))) return;
  }
  for (const auto& g : groups) {
    apiRequest("PUT", f.path(std::to_string(g.id)), ds::encode(updatedRecord(c, g)));
  }
  closingListZEMGroups(c);
}

void deleteZEMGroups(cmdline::Command& c, const std::vector<std::string>& args) {
  remove(zemGroups(), c, args);
}

void inspectZEMGroup(cmdline::Command&, const std::vector<std::string>& args) {
  inspect(zemGroups(), args);
}

void stateZEMGroups(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ds::ZEMGroup& a, const ds::ZEMGroup& b) { return a.id < b.id; });
  if (c.changed("silent")) {
    // Only the exit status answers: 1 when a deployed group misses an agent.
    bool missing = false;
    for (const auto& g : groups) {
      if (g.deployed && deployedStates(g) < g.agentStates.size()) missing = true;
    }
    throw ExitStatus{missing ? 1 : 0};
  }
  std::vector<std::string> headers = {"ZEMGroup",    "Agent",      "Deployed", "Rolling Upgrade", "Error",
                                      "Last Failed", "Last Retry", "Retries",  "DeployedAt"};
  Owners owners = ownershipHeaders("zemgroup");
  headers.insert(headers.end(), owners.headers.begin(), owners.headers.end());
  AgentNames agents = fetchAgentNames();
  const bool errorsOnly = c.changed("error");
  TableRows rows;
  for (const auto& g : groups) {
    auto ownerCells = addOwnersToOutput(owners.ownerships, g.id);
    for (const auto& st : g.agentStates) {
      if (errorsOnly && st.deployed) continue;
      auto agent = agents.find(st.agentId);
      std::string error = st.error;
      std::erase(error, '\t');
      TableRow row{fmt::format("({}){}", g.id, g.name),
                   agent != agents.end() ? fmt::format("({}){}", agent->first, agent->second)
                                         : std::to_string(st.agentId),
                   boolText(st.deployed),
                   std::string(ds::toString(st.rollingUpgrade)),
                   std::move(error),
                   formatTime(st.lastFailed),
                   formatTime(st.lastRetry),
                   std::to_string(st.retries),
                   formatTime(st.deployedAt)};
      row.insert(row.end(), ownerCells.begin(), ownerCells.end());
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty() && filterGiven(c) && !state().acceptEmpty) throw Error("no matching ZEMGroups found");
  ppTable(headers, rows);
}

void morvaneStatsZEMGroups(cmdline::Command& c, const std::vector<std::string>&) {
  auto lists = getMorvaneStatsForArgs(
      [](std::string_view id, std::string_view agg) { return calls().ZEMGroupsStats(id, agg); }, c, {});
  std::vector<ds::MorvaneStat> all;
  for (auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  printStatsTable(c, {"ZEMGroup ID", "Domain ID", "Agent ID"}, all, [](const ds::MorvaneStat& st) {
    return std::vector<std::string>{std::to_string(st.zemGroupId), std::to_string(st.domainId),
                                    std::to_string(st.agentId)};
  });
}

void availableAgentsZEMGroups(cmdline::Command& c, const std::vector<std::string>& args) {
  auto available = decodeBody<std::vector<ds::Agent>>(
      apiRequest("GET", calls().ZEMGroupsAvailableAgents(api::pathSegment(args[0]))));
  auto& s = state();
  s.filterMap.clear();
  for (const auto& a : available) s.selectedIDs.insert(a.id);
  s.showOnlySelected = true;
  listAgents(c, args);
}

void domainZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  std::int64_t id = 0;
  if (auto err = cmdline::parseInt(args[0], id))
    throw Error(fmt::format("Could not parse arg as int, {}", *err));
  if (!c.changed("add")) {
    const auto* f = c.flag("add");
    throw Error(fmt::format("needs argument: --{}({})", f->name, f->usage));
  }
  ds::Domain d;
  d.id = groupFlags().addDomain;
  apiRequest("POST", calls().ZEMGroupsAddDomain(args[0]), ds::encode(d));
  auto& s = state();
  s.selectedIDs.insert(id);
  s.showOnlySelected = true;
  listZEMGroupsWithZGs(c);
}

constexpr const char* kZemgroupLong =
    "Handle ZEMGroup such as listing, add, delete or update.\n\n"
    "Examples:\n"
    "\t# List all ZEMGroups\n"
    "\tzelk zemgroup list\n\n"
    "\t# List ZEMGroups whose name starts with web\n"
    "\tzelk zemgroup list -f name=web*\n\n"
    "\t# Inspect a ZEMGroup\n"
    "\tzelk zemgroup inspect 1\n\n"
    "\t# Add a root ZEMGroup for the agents that carry tags 1 and 2\n"
    "\tzelk zemgroup add mygroup -t id=1,2 --root\n\n"
    "\t# Add a ZEMGroup for the agents tagged prod and eu, or tagged staging\n"
    "\tzelk zemgroup add mygroup -t name=prod,eu -t name=staging\n\n"
    "\t# Rename a ZEMGroup and make it a non-root deployment\n"
    "\tzelk zemgroup update 1 -n newname --root=false\n\n"
    "\t# Set the routing rule of a ZEMGroup\n"
    "\tzelk zemgroup update 1 --rr 2\n\n"
    "\t# Remove the routing rule of a ZEMGroup\n"
    "\tzelk zemgroup update 1 --clear-rr\n\n"
    "\t# Add a ZEMGroup whose files come from a git repository\n"
    "\tzg add gitgroup -t id=1 -d 1,2 --git-branch main --git-repo 1 --git-main main.zem\n\n"
    "\t# Remove the git configuration of a ZEMGroup\n"
    "\tzelk zemgroup update 1 --clear-git\n\n"
    "\t# Delete a ZEMGroup\n"
    "\tzelk zemgroup delete 1\n\n"
    "\t# Validate a root deployment of file 1, version 3\n"
    "\tzelk zemgroup validate 1 --zem 1:3 --root=true\n\n"
    "\t# Compile a ZEMGroup with the latest main file and include files\n"
    "\tzelk zemgroup compile 1 --zem 1:latest --includes 2:latest,3:4\n\n"
    "\t# Deploy a main file and include files\n"
    "\tzelk zemgroup deploy 1 --zem 1:latest --includes 2:latest,3:4\n\n"
    "\t# Deploy and wait up to 60 seconds for every agent\n"
    "\tzelk zemgroup deploy 1 -w 60s\n\n"
    "\t# Deploy and wait up to 60 seconds for half of the agents\n"
    "\tzelk zemgroup deploy 1 -w 60s -p 50\n\n"
    "\t# Deploy a new main file, keeping the include files\n"
    "\tzelk zemgroup deploy-files 1 --zem 1:latest\n\n"
    "\t# Deploy new include files, keeping the main file\n"
    "\tzelk zemgroup deploy-files 1 --includes 2:latest,3:4\n\n"
    "\t# Remove include files 2 and 3 from a deployment\n"
    "\tzelk zemgroup deploy-files 1 --remove-includes 2,3\n\n"
    "\t# Roll back to the files deployed before\n"
    "\tzelk zemgroup rollback 1\n\n"
    "\t# Roll back to the files of deploy log 10\n"
    "\tzelk zemgroup rollback 1 -l 10\n\n"
    "\t# List the deploy logs of a ZEMGroup\n"
    "\tzelk zemgroup deploylogs 1\n\n"
    "\t# Delete deploy logs 1 and 2\n"
    "\tzelk zemgroup deploylogs 1 -d 1,2\n\n"
    "\t# Show the statistics of every ZEMGroup with their descriptions\n"
    "\tzelk zemgroup stats -v\n\n"
    "\t# Validate the health check of routing rule 1 for a ZEMGroup\n"
    "\tzelk zemgroup rr-validate 1 --rr 1\n\n"
    "\t# Show the state of a ZEMGroup on its agents\n"
    "\tzelk zemgroup state 1\n\n"
    "\t# Show the status of the last deployment\n"
    "\tzelk zemgroup deploy-status 1\n\n"
    "\t# Create a rolling upgrade over agents 1, 2 and 3, 30 seconds apart\n"
    "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest --agents 1,2,3 --interval 30s\n\n"
    "\t# Create a rolling upgrade over every agent, 5 minutes apart\n"
    "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest --interval 5m\n\n"
    "\t# Create a rolling upgrade without a wait between agents\n"
    "\tzelk zemgroup rolling-upgrade create 1 --zem 1:latest\n\n"
    "\t# Show the status of a rolling upgrade\n"
    "\tzelk zemgroup rolling-upgrade status 1\n\n"
    "\t# Apply a rolling upgrade to every agent now\n"
    "\tzelk zemgroup rolling-upgrade apply 1\n\n"
    "\t# Abort a rolling upgrade\n"
    "\tzelk zemgroup rolling-upgrade abort 1";

}  // namespace

const flagType<std::int64_t>& zgRoutingRuleFlag() {
  static const flagType<std::int64_t> d{"", "rr", "Routing-rule ID", 0, &routingRuleValue()};
  return d;
}

ds::TagSet parseTagSets(const std::vector<std::string>& texts) {
  ds::TagSet sets;
  for (std::string_view text : texts) {
    auto eq = text.find('=');
    std::string_view kind = text.substr(0, eq);
    // "id" or "name" without "=" names no tags at all: refused like any
    // other text outside the grammar.
    if ((kind != "id" && kind != "name") || eq == std::string_view::npos)
      throw Error(std::string(kTagsGrammar));
    std::string_view list = text.substr(eq + 1);
    list = list.substr(0, list.find('='));
    auto& set = sets.emplace_back(ds::List<ds::Tag>::present());
    for (std::string_view piece : splitIDs(list)) {
      auto& tag = set.emplace_back();
      if (kind == "id") {
        tag.id = parseID(piece);
      } else {
        tag.name = std::string(piece);
      }
    }
  }
  return sets;
}

ds::List<ds::Domain> parseDomainList(std::string_view text) {
  auto domains = ds::List<ds::Domain>::present();
  if (text.empty()) return domains;
  for (std::string_view piece : splitIDs(text)) domains.emplace_back().id = parseID(piece);
  return domains;
}

std::vector<ds::ZEMGroup> getZGs(const std::vector<std::string>& args) {
  return resolveOrFail(zemGroups(), args);
}

void listZEMGroupsWithZGs(cmdline::Command& c) {
  list(zemGroups(), c);
}

void closingListZEMGroups(cmdline::Command& c) {
  closingList(zemGroups(), c);
}

void registerZemgroup(cmdline::Command&) {
  auto& zg = topLevel("zemgroup");
  zg.longHelp = kZemgroupLong;
  auto& fl = groupFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  const flagType<std::vector<std::string>> tags{
      "t", "tags", "Tags (e.g. -t name=prod,eu -t id=1,2)", {}, &fl.tags};
  const flagType<std::string> domains{"d", "domains", "Comma separated domain IDs", "", &fl.domains};
  const flagType<std::int64_t> gitRepo{"g", "git-repo", "Git repository ID", 0, &fl.gitRepo};
  const flagType<std::string> gitDir{"", "git-dir", "Git directory to use for deployment.", "", &fl.gitDir};
  const flagType<std::string> gitExclude{
      "", "git-exclude",
      "Comma separated regular expressions of directories and files to exclude from the git deployment.", "",
      &fl.gitExclude};
  const flagType<std::string> gitMain{
      "", "git-main", "Main ZEM to use in the given git-repository and optionally the specified directory.",
      "", &fl.gitMain};
  const flagType<bool> track{"", "track", "Track latest file changes (git/file-versions).", false, &fl.track};

  auto& ls = subcommand(zg, "list", {"ls", "l"}, "List ZEMGroups", "List ZEMGroups in the system.",
                        cmdline::ArgRule::none(), listZEMGroups);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& add = subcommand(zg, "add [Name]", {"a"}, "Add new ZEMGroup", "Add a new zemGroup to the system.",
                         cmdline::ArgRule::exact(1), addZEMGroup);
  RegisterCommandFlag(tags, add);
  RegisterCommandFlag(domains, add);
  RegisterCommandFlag(rootFlag(), add);
  RegisterCommandFlag(zgRoutingRuleFlag(), add);
  RegisterCommandFlag(gitRepo, add);
  RegisterCommandFlag(gitBranchFlag(), add);
  RegisterCommandFlag(gitTagFlag(), add);
  RegisterCommandFlag(gitDir, add);
  RegisterCommandFlag(gitExclude, add);
  RegisterCommandFlag(gitMain, add);
  RegisterCommandFlag(track, add);
  add.markMutuallyExclusive({"git-branch", "git-tag"});

  auto& del = subcommand(zg, "delete [zemGroup-id,... | -f]", {"d", "del", "rm"}, "Remove a ZEMGroup",
                         "Remove one or more zemGroups that are not in use.", atMostOne, deleteZEMGroups);
  RegisterCommandFlag(filterFlag(), del);
  RegisterCommandFlag(acceptEmptyFlag(), del);
  RegisterCommandFlag(yesFlag(), del);

  auto& upd = subcommand(zg, "update [ZEMGroup-id,... | -f]", {"u"}, "Update a zemGroup",
                         "Update an existing zemGroup.", atMostOne, updateZEMGroup);
  upd.preRun = requireFlags;
  RegisterCommandFlag(tags, upd);
  RegisterCommandFlag(domains, upd);
  RegisterCommandFlag(nameFlag(), upd);
  RegisterCommandFlag(rootFlag(), upd);
  RegisterCommandFlag(zgRoutingRuleFlag(), upd);
  RegisterCommandFlag(filterFlag(), upd);
  RegisterCommandFlag(acceptEmptyFlag(), upd);
  RegisterCommandFlag(
      flagType<bool>{"", "clear-rr", "Clear routing rules for the ZEMGroup", false, &fl.clearRR}, upd);
  RegisterCommandFlag(
      flagType<bool>{"", "clear-git", "Clear Git configuration for the ZEMGroup", false, &fl.clearGit}, upd);
  RegisterCommandFlag(yesFlag(), upd);
  RegisterCommandFlag(gitRepo, upd);
  RegisterCommandFlag(gitBranchFlag(), upd);
  RegisterCommandFlag(gitTagFlag(), upd);
  RegisterCommandFlag(gitDir, upd);
  RegisterCommandFlag(gitMain, upd);
  RegisterCommandFlag(track, upd);
  RegisterCommandFlag(gitExclude, upd);
  upd.markMutuallyExclusive({"git-branch", "git-tag"});

  auto& insp =
      subcommand(zg, "inspect [zemGroup-id,... | -f]", {"i"}, "Inspect a ZEMGroup's details",
                 "Show all related information for a ZEMGroup (JSON output).", atMostOne, inspectZEMGroup);
  RegisterCommandFlag(filterFlag(), insp);
  RegisterCommandFlag(acceptEmptyFlag(), insp);
  useInspectUsage(insp);

  // No name or alias of the deployment commands equals one of the group
  // commands, so the order between the two halves never decides a match.
  registerZemgroupDeploy(zg);

  statsCommand(
      zg,
      VerbText{.shortHelp = "Show statistics for ZEMGroups",
               .longHelp = "Show statistics for one or more ZEMGroups. The statistics shown are the\n"
                           "filtered statistics that each agent has been configured to filter out."},
      morvaneStatsZEMGroups);

  auto& st = subcommand(
      zg, "state [zemGroup-id,... | -f]", {"deploymentstate"}, "Show state of the ZEMGroup(s) on agents.",
      "Show deployment state of the specified ZEMGroup(s) on agents.", atMostOne, stateZEMGroups);
  RegisterCommandFlag(filterFlag(), st);
  RegisterCommandFlag(acceptEmptyFlag(), st);
  RegisterCommandFlag(
      flagType<bool>{"s", "silent",
                     "Execute given command and only return exit code to display status (command "
                     "errors will still be written to stdout).",
                     false, &fl.silent},
      st);
  RegisterCommandFlag(flagType<bool>{"e", "error", "Only show errors.", false, &fl.errorsOnly}, st);

  subcommand(zg, "available [zemGroup-id]", {"avail"}, "Available agents for a ZEMGroup",
             "Available agents will list the agents where a ZEMGroup can be deployed.",
             cmdline::ArgRule::exact(1), availableAgentsZEMGroups);

  auto& dom =
      subcommand(zg, "domains [zemGroup-id | -a]", {"domain", "domains"}, "Add a domain to a ZEMGroup",
                 "Perform add operation to an existing ZEMGroup domain list.", cmdline::ArgRule::exact(1),
                 domainZEMGroup);
  RegisterCommandFlag(
      flagType<std::int64_t>{"a", "add", "Add domain to an existing ZEMGroups domain list", 0, &fl.addDomain},
      dom);
}

}  // namespace zelk::cmd
