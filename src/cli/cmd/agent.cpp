// The agent family: list, inspect and every agent operation.
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/debug.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/zem_group.h"
#include "pkg/helpers/helpers.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/agent.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

// Deployment is recorded on the group, so each cell searches the agent states of all fetched
// groups. Only the agent ID is compared: a group is listed whatever its state on that agent is.
// The groups must have been fetched before, which the family's fetchForRows does.
std::string deployedGroupsCell(const ds::Agent& a) {
  std::vector<std::string> entries;
  for (const auto& g : deployedGroups()) {
    for (const auto& st : g.agentStates) {
      if (st.agentId == a.id) entries.push_back(fmt::format("[{}]", idName(g.id, g.name)));
    }
  }
  // At most ten entries go into the cell, so that an agent with many groups does not blow up the
  // table.
  return joinCapped(entries, 10);
}

std::string stateCell(const ds::Agent& a) {
  std::string text(ds::NodeStateText(a.state));
  // An agent can be in any state and have its routing stopped as well, so this is added to the
  // state text instead of replacing it.
  if (a.stopRouting) text += " (Stopped routing)";
  return text;
}

// Describes the agents for the shared verbs and for agentNode. The list and verbose keys name the
// record fields that the columns read, such as config.morvaneHost for "Morvane Host", so a new
// column needs its key there too. The update question is empty because this family registers no
// update verb.
const Family<ds::Agent>& agents() {
  static const Family<ds::Agent> f{
      .path = [](std::string_view id) { return calls().Agents(id); },
      .word = "agent",
      .missingTarget = "need at least a filter or Agent ID",
      .noMatch = "no matching agents found",
      .updateQuestion = {},
      .deleteQuestion = "Delete %d agent(s)?",
      .columns = nodeColumns<ds::Agent>(
          stateCell,
          {
              {"Morvane Host", [](const ds::Agent& a) { return a.config.morvaneHost; }},
              {"Morvane Port", [](const ds::Agent& a) { return std::to_string(a.config.morvanePort); }},
              {"Morvane Version", [](const ds::Agent& a) { return firstWord(a.morvaneVersion); }},
          },
          deployedGroupsCell,
          {
              {"Morvane State", &ds::Agent::morvaneState, Shown::Verbose},
              {"Agent Version", &ds::Agent::agentVersion, Shown::Verbose},
          }),
      .listKeys = nodeKeys(kNodeListKeys,
                           {"stopRouting", "config.morvaneHost", "config.morvanePort", "morvaneVersion"}),
      .verboseKeys = nodeKeys(kNodeVerboseKeys, {"morvaneState", "agentVersion"}),
      .ownerType = "privatetoken",
      .ownerColumns = false,
      .fetchForRows = [](const std::vector<const ds::Agent*>&) { fetchDeployedGroups(); },
  };
  return f;
}

std::vector<ds::Agent> getAgents(const std::vector<std::string>& args) {
  return resolveOrFail(agents(), args);
}

void featuresAgent(cmdline::Command&, const std::vector<std::string>& args) {
  auto list = getAgents(args);
  TableRows rows;
  for (const auto& a : list) {
    // One request per agent, on top of the one that resolved the list. The table is printed after
    // the last answer, so an exception on the way leaves no partial table.
    auto f = decodeBody<ds::Features>(apiRequest("GET", calls().AgentFeatures(std::to_string(a.id))));
    std::string available, used;
    for (const auto& q : f.qmods) {
      // Active modules appear in both columns: with "a" active and "b" not, available becomes "a b
      // " and used becomes "a ".
      available += q.name + " ";
      if (q.active) used += q.name + " ";
    }
    rows.push_back(
        {std::to_string(a.id), a.name, firstWord(a.morvaneVersion), available, used, f.morvaneFeatures});
  }
  ppTable({"Agent ID", "Agent Name", "Morvane Version", "Available QMODs", "Used QMODs", "Morvane Features"},
          rows);
}

// A stored certificate that does not cover an agent's base URL asks whether
// to go on; the certificate is fetched for that question.
CertificateChange certificateChange(const std::vector<ds::Agent>& list) {
  const auto& fl = fleetFlags();
  // Shared ownership, because the body callback below is returned to the caller and must still
  // find the certificate after this function has ended.
  auto cert = std::make_shared<ds::CertificateTLS>();
  // With --clear-cert nothing is fetched, and the callback encodes the default-constructed record
  // instead.
  if (!fl.clearCert)
    *cert = decodePlain<ds::CertificateTLS>(apiRequest("GET", calls().CertificatesTLS(fl.cert)));
  // The general question. It stands unless the loop below finds an agent whose base URL the
  // certificate does not cover.
  CertificateChange change{"Changes will take effect immediately. Are you sure?",
                           [cert] { return ds::encode(*cert); }};
  // Only certificates kept in the database, ACME ones included, are compared with the base URLs.
  // Clearing, or any other location type, returns with the general question.
  if (fl.clearCert || (cert->locationType != ds::CertificateLocation::Database &&
                       cert->locationType != ds::CertificateLocation::ACMEDB)) {
    return change;
  }
  for (const auto& a : list) {
    auto url = helpers::ParseURL(a.config.baseURL);
    // A base URL that cannot be parsed ends the operation for all the given agents, not just for
    // this one, and the message names the agent to look at.
    if (!url.error.empty()) {
      throw Error(fmt::format("could not parse hostname from baseURL: {}, for agent: {} Error: {}",
                              a.config.baseURL, nameID(a.name, a.id), url.error));
    }
    if (!cert->SupportHostname(url.host)) {
      change.question = fmt::format(
          "Certificate {} does not match BaseURL: {} for agent: {}. Are you certain you want to proceed?",
          nameID(cert->name, cert->id), a.config.baseURL, nameID(a.name, a.id));
      // The first mismatch settles the question, so it names one agent even when several are not
      // covered.
      break;
    }
  }
  return change;
}

// What fleetOperations needs to build the agent commands: texts, questions, and the API calls as
// member pointers. The family is given as a function and not called here. The statistics headers
// and cells have to match in number and order: one header, one cell with the agent ID.
const FleetNode<ds::Agent, ds::AgentDebug>& agentNode() {
  static const FleetNode<ds::Agent, ds::AgentDebug> n{
      .family = agents,
      .tags = VerbText{.shortHelp = "Set which tags one or more agents should have",
                       .longHelp =
                           "Set the complete tag list of one or more agents: a tag that an agent has and the "
                           "list lacks is\n"
                           "removed. Agents and tags are comma-separated lists of IDs; the filter can select "
                           "the agents."},
      .tagsQuestion = "Changing tags for an agent could result in ZEMGroups being undeployed, are you sure?",
      .certificate =
          VerbText{.shortHelp = "Assign a certificate for the agents baseURL",
                   .longHelp = "Assign the certificate that serves the TLS requests for the agents' base "
                               "URL."},
      .certificateChange = certificateChange,
      .certificatePath = &api::Calls::AgentCertificate,
      .transfer = VerbText{.shortHelp = "Transfer agents to/from private for a given organization.",
                           .longHelp = "Move one or more agents to or from private use of an organization."},
      .transferQuestion =
          "Transferring an agent to/from an organization might cause other organizations to lose "
          "access to it, are you sure?",
      .transferPath = &api::Calls::AgentTransfer,
      .metrics =
          VerbText{
              .shortHelp = "Get metrics (CPU/memory/network) from agents",
              .longHelp = "Show the resource metrics (CPU, memory, network) of the given agents as JSON."},
      .cpu = &api::Calls::AgentCPUStats,
      .mem = &api::Calls::AgentMemStats,
      .net = &api::Calls::AgentNetStats,
      .debug = VerbText{.shortHelp = "Get debug information for one or more agents",
                        .longHelp = "Show the debug information of one or more agents as JSON."},
      .debugPath = &api::Calls::DebugAgent,
      .stats =
          VerbText{.shortHelp = "Show statistics for agents",
                   .longHelp = "Show the statistics of agents: those that each agent is configured to filter "
                               "on."},
      .statsPath = [](std::string_view id, std::string_view agg) { return calls().AgentStats(id, agg); },
      .statsHeaders = {"Agent ID"},
      .statsCells =
          [](const ds::MorvaneStat& s) { return std::vector<std::string>{std::to_string(s.agentId)}; },
  };
  return n;
}

// Stop and resume share this path. The action becomes part of the request path, and the question
// carries a %d for the number of agents.
void routing(cmdline::Command& c, const std::vector<std::string>& args, std::string_view action,
             std::string_view question) {
  auto& s = state();
  auto list = getAgents(args);
  // With no agents there is neither a question nor a request; only the listing at the end runs.
  if (!list.empty()) {
    if (!s.yes) {
      std::fputs("Affected agents:\n", stdout);
      listAgents(c, args);
      std::fputs("\n", stdout);
      if (!yesOrNo(fillCount(question, list.size()))) return;
    }
    // The query tells the controller which agents are meant: with IDs, every
    // resolved agent, so that agents matched by the filter are included.
    if (!args.empty()) {
      // Agents 3 and 7 give "3,7"; the comma is written only once there is something before it.
      std::string ids;
      for (const auto& a : list) ids += (ids.empty() ? "" : ",") + std::to_string(a.id);
      // Replaces the whole filter map, so the ID list is the only condition left, also for
      // whatever reads the map after the PUT. Without arguments the user's own filter stays in
      // place.
      s.filterMap = {{"id", ids}};
    }
    // A single request covers all the agents. Its path holds just the action, which is why the
    // selection has to be in the filter by now.
    apiRequest("PUT", calls().AgentRouting(action));
  }
  listAgents(c, args);
}

void stopRoutingAgents(cmdline::Command& c, const std::vector<std::string>& args) {
  routing(c, args, "stop", "Stop routing traffic to %d agents?");
}

void resumeRoutingAgents(cmdline::Command& c, const std::vector<std::string>& args) {
  routing(c, args, "resume", "Resume routing traffic to %d agents?");
}

}  // namespace

// The arguments are not used: list gets only the family and the command. They are in the signature
// so that callers can pass on what they received.
void listAgents(cmdline::Command& c, const std::vector<std::string>&) {
  list(agents(), c);
}

void registerAgent(cmdline::Command&) {
  auto& agent = topLevel("agent");
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  // Only list, delete and inspect are given texts here; the operations agents share with other
  // fleet nodes come from fleetOperations below.
  standardVerbs(
      agent, agents(),
      {
          .list = VerbText{.shortHelp = "List agents in the system",
                           .longHelp = "List all agents with their status and cache-server versions."},
          .del = VerbText{.shortHelp = "Delete an agent that are in state Down",
                          .longHelp = "Delete agents that are in state Down. An agent that restarts becomes "
                                      "available again by itself."},
          .inspect = VerbText{.shortHelp = "Inspect agent details for one or more agents",
                              .longHelp = "Show the details of one or more agents as JSON."},
      });
  fleetOperations(agent, agentNode());

  selectionFlags(subcommand(agent, "features [agent-id,... | -f]", {},
                            "Get features information for one or more agents",
                            "Show the supported features of one or more agents.", atMostOne, featuresAgent));
  // Both routing commands change agents and ask first, and pass true to selectionFlags; features
  // only reads and leaves it out.
  selectionFlags(
      subcommand(agent, "stop-routing [agent-id,... | -f]", {"sr"}, "Stops routing traffic to agents",
                 "Stop routing traffic to the agents that match the filter.", atMostOne, stopRoutingAgents),
      true);
  selectionFlags(
      subcommand(agent, "resume-routing [agent-id,... | -f]", {"rr"}, "Resumes routing traffic to agents",
                 "Resume routing traffic to the agents that match the filter.", atMostOne,
                 resumeRoutingAgents),
      true);
}

}  // namespace zelk::cmd
