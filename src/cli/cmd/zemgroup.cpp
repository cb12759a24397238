// The ZEM group family: the group records with their standard verbs, and the
// per-agent state, statistics, available agents and domain additions. The
// deployment commands are added by zemgroup_deploy.cpp.
#include "src/cli/cmd/zemgroup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "src/cli/core/cells.h"
#include "src/cli/core/deploy.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/family.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

using ds::ZEMGroup;

constexpr std::string_view kTagsGrammar = "Only names or ids are supported for tags. name=prod,eu or id=1,2";

// The flags of the state and domains commands.
struct GroupFlags {
  // Sent by domainZEMGroup as the ID of the domain, after it has checked that --add was given; an
  // absent flag therefore does not send the 0.
  std::int64_t addDomain = 0;
  bool silent = false;
  bool errorsOnly = false;
};

// Static, because registerZemgroup hands out pointers to the members, and the flags are parsed
// after it has returned.
GroupFlags& groupFlags() {
  static GroupFlags f;
  return f;
}

// The variable of --rr, shared with rr-validate.
std::int64_t& routingRuleValue() {
  static std::int64_t rr = 0;
  return rr;
}

// "(id)dir/name[version]"; a directory of "" or "/" adds nothing.
std::string fileCell(const ds::FileVersion& f) {
  // With ID 7, name a.zem and version 2, the directory conf gives (7)conf/a.zem[2] and the
  // directory / gives (7)a.zem[2].
  std::string prefix = f.dir.empty() || f.dir == "/" ? std::string() : f.dir + "/";
  return fmt::format("({}){}{}[{}]", f.fileId, prefix, f.name, f.version);
}

// Counts for both the Total Deployed cell and the silent form of the state command, so the two
// agree on what a deployed agent is.
std::size_t deployedStates(const ds::ZEMGroup& g) {
  std::size_t n = 0;
  for (const auto& st : g.agentStates) n += st.deployed ? 1 : 0;
  return n;
}

// "d/n (p%)": the share rounded by the format, an exact half to the even
// neighbour (1 of 8 gives 12%).
std::string totalDeployedCell(const ds::ZEMGroup& g) {
  // An undeployed group gets an empty cell, and the test for no agent states also keeps the
  // division below from a zero divisor.
  if (!g.deployed || g.agentStates.empty()) return {};
  std::size_t done = deployedStates(g), all = g.agentStates.size();
  // The cast comes before the division, as integers would cut the share to 0 or 1. For 3 of 4 the
  // quotient is 0.75 and the cell reads 3/4 (75%).
  double share = static_cast<double>(done) / static_cast<double>(all) * 100;
  return fmt::format("{}/{} ({:.0f}%)", done, all, share);
}

std::string tagSetsCell(const ds::TagSet& sets) {
  std::vector<std::string> lines;
  for (const auto& set : sets) {
    // One bracketed line per set keeps the sets apart. A set without tags still gets its line, [].
    std::string line = "[";
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (i) line += ',';
      line += nameID(set[i].name, set[i].id);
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
    // An undeployed state is passed over even if it carries a time.
    if (!st.deployed) continue;
    ds::Time t = st.GetDeployedAt();
    if (latest.before(t)) latest = t;
  }
  return formatTime(latest);
}

bool rollingUpgradeOngoing(const ds::ZEMGroup& g) {
  for (const auto& st : g.agentStates) {
    // A status other than None counts whether or not that agent is marked as deployed.
    if (st.rollingUpgrade != ds::ZGRollingUpgradeStatus::None) return true;
  }
  return false;
}

std::string mainZEMCell(const ds::ZEMGroup& g) {
  // A file ID below 1 means that no main file is set.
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
  for (const auto& d : g.domains) lines.push_back(idName(d.id, d.fqdn));
  return joinLines(lines);
}

std::string routingRuleCell(const ds::ZEMGroup& g) {
  return g.routingRules ? idName(g.routingRules->id, g.routingRules->name) : std::string();
}

std::string gitBranchCell(const ds::ZEMGroup& g) {
  // This check has to precede the dereference of gitConfig, which may be absent.
  if (!g.HasGitRepo()) return {};
  const auto& git = *g.gitConfig;
  // Branch main with directory conf reads main(conf); without a directory it is just main.
  return git.dir.empty() ? git.branch : fmt::format("{}({})", git.branch, git.dir);
}

std::string gitExcludeCell(const ds::ZEMGroup& g) {
  if (!g.HasGitRepo()) return {};
  std::string out = g.gitConfig->exclude;
  // Puts one pattern on a line; out is a copy, so the group keeps its comma separated text.
  for (char& ch : out) {
    if (ch == ',') ch = '\n';
  }
  return out;
}

using AgentNames = std::map<std::int64_t, std::string>;

// Every agent, without the filter query.
AgentNames fetchAgentNames() {
  // Keyed by ID, so that callers find a name without a request per agent.
  AgentNames names;
  for (auto& a : fetchAll<ds::Agent>(calls().Agents())) names.emplace(a.id, std::move(a.name));
  return names;
}

// The agents of the verbose listing's "Deployed To" cells.
AgentNames& listedAgents() {
  // Filled by fetchForRows in zemGroups() for a verbose listing and read by deployedToCell. It has
  // to be filled before that cell is built; an empty map would leave the cell empty.
  static AgentNames names;
  return names;
}

std::string deployedToCell(const ZEMGroup& g) {
  const auto& agents = listedAgents();
  std::vector<std::string> lines;
  for (const auto& st : g.agentStates) {
    if (!st.deployed) continue;
    // An agent missing from the map is left out of this cell, whereas stateZEMGroups shows its
    // bare ID.
    if (auto it = agents.find(st.agentId); it != agents.end()) {
      lines.push_back(idName(it->first, it->second));
    }
  }
  return joinLines(lines);
}

// A routing rule of ID 0 is none.
void setRoutingRule(ZEMGroup& g, std::int64_t id) {
  if (id != 0) {
    // emplace replaces a rule already there, so nothing but the ID is set and no stale name goes
    // along.
    g.routingRules.emplace().id = id;
  } else {
    g.routingRules.reset();
  }
}

// Sets a git setting of the body; without a repository there is none to
// set, and --git-repo, applied before the settings, makes one.
std::function<void(ZEMGroup&, const std::string&)> gitSetting(std::string ds::GitConfig::*member) {
  // The member pointer is captured by value, so one function serves the branch, tag, directory,
  // main file and exclude flags.
  return [member](ZEMGroup& g, const std::string& v) {
    if (g.gitConfig) (*g.gitConfig).*member = v;
  };
}

// Shown before the update question when a chosen group is deployed.
std::string deployedWarning(cmdline::Command& c, const std::vector<ZEMGroup>& groups) {
  // Also true for an empty list of groups, which then gives no warning.
  if (std::none_of(groups.begin(), groups.end(), [](const ZEMGroup& g) { return g.deployed; })) return {};
  std::string warning;
  // The two tests are independent, so an update with both --tags and --rr shows both lines.
  if (c.changed("tags") || c.changed("domains"))
    warning += "Changing domains/deployments can result in undeployed ZEMGroup.\n";
  if (c.changed("rr")) warning += "Changing routing rule can result in traffic not being routed correctly.\n";
  return warning;
}

// The shared description of a group for the standard verbs and for getZGs, updateZEMGroup and the
// lists. The keys in listKeys and verboseKeys match fields that the columns read, so a column on a
// further field needs its key added too.
const Family<ZEMGroup>& zemGroups() {
  using S = Shown;
  static const Family<ZEMGroup> f{
      .path = [](std::string_view id) { return calls().ZEMGroups(id); },
      .word = "zemGroup",
      .missingTarget = "need at least a filter or ZEMGroup ID",
      .noMatch = "no matching ZEMGroups found",
      .updateQuestion = "Changing %d ZEMGroup(s) are you sure?",
      .deleteQuestion = "Delete %d ZEMGroup(s)?",
      .updateWarning = deployedWarning,
      .columns =
          {
              {"ID", &ZEMGroup::id},
              {"Name", &ZEMGroup::name},
              {"Root", &ZEMGroup::root},
              {"Deployed", &ZEMGroup::deployed},
              {"Total Deployed", totalDeployedCell},
              {"Tags", [](const ZEMGroup& g) { return tagSetsCell(g.tagSets); }},
              {"Track Latest", &ZEMGroup::trackLatest},
              {"Git", [](const ZEMGroup& g) { return cellText(g.HasGitRepo()); }},
              {"Last Deployed", lastDeployedCell},
              {"Rolling Upgrade", [](const ZEMGroup& g) { return cellText(rollingUpgradeOngoing(g)); }},
              {"MainZEM", mainZEMCell},
              {"Includes", [](const ZEMGroup& g) { return includesCell(g, state().verbose); }},
              {"Domains", domainsCell},
              {"RoutingRule", routingRuleCell},
              {"Git Branch", gitBranchCell, S::Verbose},
              {"Git Excl.", gitExcludeCell, S::Verbose},
              {"Git Repo ID",
               [](const ZEMGroup& g) {
                 return g.HasGitRepo() ? std::to_string(g.gitConfig->gitRepoId) : "N/A";
               },
               S::Verbose},
              {"Deployed To", deployedToCell, S::Verbose},
              {"Created", &ZEMGroup::createdAt, S::Verbose},
              {"Updated", &ZEMGroup::updatedAt, S::Verbose},
          },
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
      .ownerType = "zemgroup",
      .fetchForRows =
          [](const std::vector<const ZEMGroup*>&) {
            // The Deployed To column is verbose only, so a plain listing is spared the request for
            // the agents. One fetch serves the whole table.
            if (state().verbose) listedAgents() = fetchAgentNames();
          },
      // Applied when given, in this order: the domain IDs are checked before
      // the tag texts, and --git-repo makes the git settings that follow it.
      .flags =
          {
              bindFieldWith<ZEMGroup, std::string>(
                  "d", "domains", "Comma separated domain IDs",
                  [](ZEMGroup& g, const std::string& v) { g.domains = parseDomainList(v); }),
              bindFieldWith<ZEMGroup, std::vector<std::string>>(
                  "t", "tags", "Tags (e.g. -t name=prod,eu -t id=1,2)",
                  [](ZEMGroup& g, const std::vector<std::string>& v) { g.tagSets = parseTagSets(v); }),
              bindDescriptor<ZEMGroup, std::string>(
                  nameFlag(), [](ZEMGroup& g, const std::string& v) { g.name = v; }, kUpdate),
              bindDescriptor<ZEMGroup, bool>(rootFlag(), [](ZEMGroup& g, const bool& v) { g.root = v; }),
              bindDescriptor<ZEMGroup, std::int64_t>(zgRoutingRuleFlag(), setRoutingRule),
              bindField<ZEMGroup, bool>("", "track", "Track latest file changes (git/file-versions).",
                                        &ZEMGroup::trackLatest),
              bindFieldWith<ZEMGroup, std::int64_t>("g", "git-repo", "Git repository ID",
                                                    [](ZEMGroup& g, const std::int64_t& v) {
                                                      // An ID of 0 or below removes the whole
                                                      // configuration, with branch, directory and the
                                                      // rest. The git settings bound after this one then
                                                      // find no gitConfig and change nothing.
                                                      if (v <= 0) {
                                                        g.gitConfig.reset();
                                                        return;
                                                      }
                                                      // An existing configuration is kept, since emplace
                                                      // would wipe it: a group on repository 3 with branch
                                                      // main, given just --git-repo 4, ends with
                                                      // repository 4 and still branch main.
                                                      if (!g.gitConfig) g.gitConfig.emplace();
                                                      g.gitConfig->gitRepoId = v;
                                                    }),
              bindDescriptor<ZEMGroup, std::string>(gitBranchFlag(), gitSetting(&ds::GitConfig::branch)),
              bindDescriptor<ZEMGroup, std::string>(gitTagFlag(), gitSetting(&ds::GitConfig::branch)),
              bindFieldWith<ZEMGroup, std::string>("", "git-dir", "Git directory to use for deployment.",
                                                   gitSetting(&ds::GitConfig::dir)),
              bindFieldWith<ZEMGroup, std::string>(
                  "", "git-main",
                  "Main ZEM to use in the given git-repository and optionally the specified directory.",
                  gitSetting(&ds::GitConfig::mainZEM)),
              bindFieldWith<ZEMGroup, std::string>(
                  "", "git-exclude",
                  "Comma separated regular expressions of directories and files to exclude from the git "
                  "deployment.",
                  gitSetting(&ds::GitConfig::exclude)),
              clearFlag<ZEMGroup>("clear-rr", "Clear routing rules for the ZEMGroup",
                                  [](ZEMGroup& g) { g.routingRules.reset(); }),
              clearFlag<ZEMGroup>("clear-git", "Clear Git configuration for the ZEMGroup",
                                  [](ZEMGroup& g) { g.gitConfig.reset(); }),
          },
      // The domains travel as a list, empty without -d.
      .fromArgument =
          [](ZEMGroup& g, const std::string& name) {
            g.name = name;
            g.domains = ds::List<ds::Domain>::present();
          },
  };
  return f;
}

// The body of an update before the given flags apply: the fields that add
// sends, at the group's values, domains and tags by ID; deployment state,
// files and times never travel back. An empty tag set stays empty: rebuilt
// as the text "id=" it would be refused, and the group could not be updated.
ZEMGroup currentBody(const ZEMGroup& g) {
  // Starting from an empty record rather than a copy of g keeps the unsent fields out. In return,
  // a field added to ZEMGroup is not sent on update until it is copied here.
  ZEMGroup b;
  b.name = g.name;
  b.root = g.root;
  b.trackLatest = g.trackLatest;
  b.domains = ds::List<ds::Domain>::present();
  for (const auto& d : g.domains) b.domains.emplace_back().id = d.id;
  for (const auto& set : g.tagSets) {
    // The empty list is made first and the IDs are added to it, so a set with no tags still stands
    // as a list in its place.
    auto& kept = b.tagSets.emplace_back(ds::List<ds::Tag>::present());
    for (const auto& tag : set) kept.emplace_back().id = tag.id;
  }
  // The rule is rebuilt from its ID, so its name stays behind, and an ID of 0 leaves the body
  // without a rule.
  if (g.routingRules) setRoutingRule(b, g.routingRules->id);
  // Copied even if no repository is set, so that --git-repo finds the group's branch, directory
  // and exclusions to go with it. updateZEMGroup drops the settings later if there is still no
  // repository.
  if (g.gitConfig) {
    auto& git = b.gitConfig.emplace();
    git.gitRepoId = g.gitConfig->gitRepoId;
    git.branch = g.gitConfig->branch;
    git.dir = g.gitConfig->dir;
    git.mainZEM = g.gitConfig->mainZEM;
    git.exclude = g.gitConfig->exclude;
  }
  return b;
}

// Git settings without a repository are not sent, even where the group
// holds them.
void updateZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = zemGroups();
  updateWith<ZEMGroup>(f, c, args, [&](const ZEMGroup& g) {
    ZEMGroup body = currentBody(g);
    applyFlags(f, c, kUpdate, body);
    // Tested after the flags, because --git-repo and --clear-git can make or remove the
    // repository.
    if (!body.HasGitRepo()) body.gitConfig.reset();
    return body;
  });
}

// Builds one row per pair of group and agent state, or with --silent answers through the exit
// status alone. Owners and agent names are fetched once, before the rows.
void stateZEMGroups(cmdline::Command& c, const std::vector<std::string>& args) {
  auto groups = getZGs(args);
  // Rows follow group IDs whatever order the groups came in; within a group the agent states keep
  // their order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ds::ZEMGroup& a, const ds::ZEMGroup& b) { return a.id < b.id; });
  if (c.changed("silent")) {
    // Only the exit status answers: 1 when a deployed group misses an agent.
    bool missing = false;
    for (const auto& g : groups) {
      // A deployed group with 3 of 4 states deployed gives 1. An undeployed group is not counted
      // against the result, nor is a deployed one without agent states, where 0 < 0 is false.
      if (g.deployed && deployedStates(g) < g.agentStates.size()) missing = true;
    }
    // Thrown for success as well, so the table code below is not reached in either case.
    throw ExitStatus{missing ? 1 : 0};
  }
  std::vector<std::string> headers = {"ZEMGroup",    "Agent",      "Deployed", "Rolling Upgrade", "Error",
                                      "Last Failed", "Last Retry", "Retries",  "DeployedAt"};
  Owners owners = ownershipHeaders("zemgroup");
  // The owner headers go at the end, and each row appends its owner cells at the end too; the two
  // must stay in step or the columns shift.
  headers.insert(headers.end(), owners.headers.begin(), owners.headers.end());
  AgentNames agents = fetchAgentNames();
  const bool errorsOnly = c.changed("error");
  TableRows rows;
  for (const auto& g : groups) {
    // Ownership belongs to the group, so the cells are worked out once and copied into the row of
    // each agent.
    auto ownerCells = addOwnersToOutput(owners.ownerships, g.id);
    for (const auto& st : g.agentStates) {
      // --error goes by the deployed mark, not by the error text: an agent that is not deployed is
      // shown even with an empty error, and a deployed one with an error text is skipped.
      if (errorsOnly && st.deployed) continue;
      auto agent = agents.find(st.agentId);
      std::string error = st.error;
      std::erase(error, '\t');
      // An agent that is not in the map still gets a row, with its bare ID in place of ID and
      // name.
      TableRow row{idName(g.id, g.name),
                   agent != agents.end() ? idName(agent->first, agent->second) : std::to_string(st.agentId),
                   cellText(st.deployed),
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
  // Rows are counted, not groups, so --error also arrives here with 0 when the groups found are
  // deployed on each of their agents.
  checkNoMatch(c, rows.size(), zemGroups().noMatch);
  ppTable(headers, rows);
}

void morvaneStatsZEMGroups(cmdline::Command& c, const std::vector<std::string>&) {
  auto lists = getMorvaneStatsForArgs(
      [](std::string_view id, std::string_view agg) { return calls().ZEMGroupsStats(id, agg); }, c, {});
  std::vector<ds::MorvaneStat> all;
  // Joins the separate lists into one table. The group stays known, as each series carries its own
  // zemGroupId.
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
  // A filter left in the state would be added to the request of the agent listing and could hide
  // available agents.
  s.filterMap.clear();
  for (const auto& a : available) s.selectedIDs.insert(a.id);
  s.showOnlySelected = true;
  listAgents(c, args);
}

void domainZEMGroup(cmdline::Command& c, const std::vector<std::string>& args) {
  std::int64_t id = 0;
  // Stops text that is not a number before args[0] goes into the request path, and yields the ID
  // that the closing list selects.
  if (auto err = cmdline::parseInt(args[0], id))
    throw Error(fmt::format("Could not parse arg as int, {}", *err));
  // The test is on the flag being given, and the error is put together from the flag's own name
  // and help text, so it follows a change in registerZemgroup.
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

}  // namespace

// One descriptor for the group flags and for rr-validate, so name, help text and variable cannot
// drift apart.
const flagType<std::int64_t>& zgRoutingRuleFlag() {
  static const flagType<std::int64_t> d{"", "rr", "Routing-rule ID", 0, &routingRuleValue()};
  return d;
}

// Each text becomes one set, so -t name=prod,eu -t id=1,2 gives two: one with two tags that carry
// names, one with two that carry IDs. The first text outside the grammar ends the parse with an
// Error.
ds::TagSet parseTagSets(const std::vector<std::string>& texts) {
  ds::TagSet sets;
  for (std::string_view text : texts) {
    auto eq = text.find('=');
    // Without an equals sign eq is npos and this takes the whole text, which is why the test below
    // checks eq separately.
    std::string_view kind = text.substr(0, eq);
    // "id" or "name" without "=" names no tags at all: refused like any
    // other text outside the grammar.
    if ((kind != "id" && kind != "name") || eq == std::string_view::npos)
      throw Error(std::string(kTagsGrammar));
    std::string_view list = text.substr(eq + 1);
    // Ends the list at a second equals sign: name=a=b is read as name=a. Without one, find gives
    // npos and the list stays whole.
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
  // Empty text, as in -d "", is answered before splitIDs and gives an empty list that is still
  // present, so an update can take away the group's domains.
  if (text.empty()) return domains;
  for (std::string_view piece : splitIDs(text)) domains.emplace_back().id = parseID(piece);
  return domains;
}

// zemGroups() has internal linkage, so this function and the two after it are how other source
// files resolve and list groups.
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
  auto& fl = groupFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  auto verbs = standardVerbs(
      zg, zemGroups(),
      {
          .list = VerbText{.shortHelp = "List ZEMGroups", .longHelp = "List ZEMGroups in the system."},
          .add = VerbText{.shortHelp = "Add new ZEMGroup", .longHelp = "Add a new zemGroup to the system."},
          .update = VerbText{.use = "update [ZEMGroup-id,... | -f]",
                             .shortHelp = "Update a zemGroup",
                             .longHelp = "Update an existing zemGroup."},
          .del = VerbText{.shortHelp = "Remove a ZEMGroup",
                          .longHelp = "Remove one or more zemGroups that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect a ZEMGroup's details",
                              .longHelp = "Show all related information for a ZEMGroup (JSON output)."},
      });
  // Both flags write gitConfig.branch through gitSetting, so given together one value would
  // overwrite the other. The same holds for update below.
  verbs.add->markMutuallyExclusive({"git-branch", "git-tag"});
  // Set after standardVerbs so that updateZEMGroup is what runs: it rebuilds the group through
  // currentBody and removes git settings without a repository before sending.
  verbs.update->run = handler(updateZEMGroup);
  verbs.update->markMutuallyExclusive({"git-branch", "git-tag"});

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
  selectionFlags(st);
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

  // The argument is the group, and the domain comes with --add: domains 4 --add 9 adds domain 9 to
  // group 4 and then lists group 4.
  auto& dom =
      subcommand(zg, "domains [zemGroup-id | -a]", {"domain", "domains"}, "Add a domain to a ZEMGroup",
                 "Perform add operation to an existing ZEMGroup domain list.", cmdline::ArgRule::exact(1),
                 domainZEMGroup);
  RegisterCommandFlag(
      flagType<std::int64_t>{"a", "add", "Add domain to an existing ZEMGroups domain list", 0, &fl.addDomain},
      dom);
}

}  // namespace zelk::cmd
