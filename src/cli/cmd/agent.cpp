// The agent family: list, inspect and every agent operation.
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/debug.h"
#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"
#include "pkg/ds/stats.h"
#include "pkg/helpers/helpers.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/family.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/cmd/agent.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

struct AgentFlags {
  std::int64_t org = 0;
  std::int64_t privateTokenID = 0;
  std::string tags;
  bool clearTags = false;
  std::string cert;
  bool clearCert = false;
};

AgentFlags& agentFlags() {
  static AgentFlags f;
  return f;
}


std::string deployedGroupsCell(const ds::Agent& a, const std::vector<ds::ZEMGroup>& groups) {
  std::vector<std::string> entries;
  for (const auto& g : groups) {
    for (const auto& st : g.agentStates) {
      if (st.agentId == a.id) entries.push_back(fmt::format("[({}){}]", g.id, g.name));
    }
  }
  return joinCapped(entries, 10);
}

Table agentTable(const std::vector<const ds::Agent*>& agents) {
  auto& s = state();
  std::vector<ds::Ownership> owners;
  if (config().getInt("accountType") == 1) owners = ownershipHeaders("privatetoken").ownerships;
  std::vector<ds::ZEMGroup> groups;
  if (s.verbose) {
    groups = decodeBody<std::vector<ds::ZEMGroup>>(apiRequest("GET", calls().ZEMGroups(), {}, true));
  }
  Table t;
  t.headers = {"ID", "Name", "Access Level", "State", "Morvane Host", "Morvane Port", "Morvane Version", "Tags",
               "TLS Certificate"};
  if (s.verbose) {
    t.headers.insert(t.headers.end(), {"Deployed ZEMGroups", "Morvane State", "Agent Version", "Last HB", "Uptime",
                                       "Created", "Updated"});
  }
  t.rows.reserve(agents.size());
  for (const ds::Agent* a : agents) {
    std::string state(ds::NodeStateText(a->state));
    if (a->stopRouting) state += " (Stopped routing)";
    TableRow row{std::to_string(a->id),
                 a->name,
                 accessLevelCell(a->accessLevel, a->privateTokenId, owners),
                 std::move(state),
                 a->config.morvaneHost,
                 std::to_string(a->config.morvanePort),
                 firstWord(a->morvaneVersion),
                 tagsCell(a->tags),
                 certificateCell(a->certificate)};
    if (s.verbose) {
      row.push_back(deployedGroupsCell(*a, groups));
      row.push_back(a->morvaneState);
      row.push_back(a->agentVersion);
      row.push_back(formatTime(a->lastHB));
      row.push_back(uptimeText(a->uptimeSeconds));
      row.push_back(formatTime(a->createdAt));
      row.push_back(formatTime(a->updatedAt));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Agent>& agents() {
  static const Family<ds::Agent> f{
      .path = [](std::string_view id) { return calls().Agents(id); },
      .missingTarget = "need at least a filter or Agent ID",
      .noMatch = "no matching agents found",
      .updateQuestion = {},
      .deleteQuestion = "Delete %d agent(s)?",
      .table = agentTable,
  };
  return f;
}

std::vector<ds::Agent> getAgents(const std::vector<std::string>& args) { return resolveOrFail(agents(), args); }

void inspectAgents(cmdline::Command&, const std::vector<std::string>& args) { inspect(agents(), args); }

void deleteAgent(cmdline::Command& c, const std::vector<std::string>& args) { remove(agents(), c, args); }

void featuresAgent(cmdline::Command&, const std::vector<std::string>& args) {
  auto list = getAgents(args);
  TableRows rows;
  for (const auto& a : list) {
    auto f = decodeBody<ds::Features>(apiRequest("GET", calls().AgentFeatures(std::to_string(a.id))));
    std::string available, used;
    for (const auto& q : f.qmods) {
      available += q.name + " ";
      if (q.active) used += q.name + " ";
    }
    rows.push_back({std::to_string(a.id), a.name, firstWord(a.morvaneVersion), available, used, f.morvaneFeatures});
  }
  ppTable({"Agent ID", "Agent Name", "Morvane Version", "Available QMODs", "Used QMODs", "Morvane Features"}, rows);
}

void debugAgent(cmdline::Command&, const std::vector<std::string>& args) {
  for (const auto& a : getAgents(args)) {
    auto d = decodeBody<ds::AgentDebug>(apiRequest("GET", calls().DebugAgent(std::to_string(a.id))));
    ppInspect(d);
  }
}

void morvaneStatsAgents(cmdline::Command& c, const std::vector<std::string>& args) {
  auto lists = getMorvaneStatsForArgs(
      [](std::string_view id, std::string_view agg) { return calls().AgentStats(id, agg); }, c, args);
  std::vector<ds::MorvaneStat> all;
  for (auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  printStatsTable(c, {"Agent ID"}, all, [](const ds::MorvaneStat& s) {
    return std::vector<std::string>{std::to_string(s.agentId)};
  });
}

void metricsAgents(cmdline::Command&, const std::vector<std::string>& args) {
  std::vector<std::int64_t> ids;
  for (const auto& r : getAgents(args)) ids.push_back(r.id);
  printMetrics(ids, &api::Calls::AgentCPUStats, &api::Calls::AgentMemStats, &api::Calls::AgentNetStats);
}

void assignCertificateAgent(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = agentFlags();
  auto list = getAgents(args);
  ds::CertificateTLS cert;
  if (!fl.clearCert) {
    try {
      cert = ds::decode<ds::CertificateTLS>(apiRequest("GET", calls().CertificatesTLS(fl.cert)));
    } catch (const ds::DecodeError& e) {
      throw Error(e.what());
    }
  }
  std::string question = "Changes will take effect immediately. Are you sure?";
  if (!fl.clearCert && (cert.locationType == ds::CertificateLocation::Database ||
                        cert.locationType == ds::CertificateLocation::ACMEDB)) {
    for (const auto& a : list) {
      auto url = helpers::ParseURL(a.config.baseURL);
      if (!url.error.empty()) {
        throw Error(fmt::format("could not parse hostname from baseURL: {}, for agent: {}({}) Error: {}",
                                a.config.baseURL, a.name, a.id, url.error));
      }
      if (!cert.SupportHostname(url.host)) {
        question = fmt::format(
            "Certificate {}({}) does not match BaseURL: {} for agent: {}({}). Are you certain you want to proceed?",
            cert.name, cert.id, a.config.baseURL, a.name, a.id);
        break;
      }
    }
  }
  if (!confirmed(question)) return;
  std::string body = ds::encode(cert);
  for (const auto& a : list) apiRequest("PUT", calls().AgentCertificate(std::to_string(a.id)), body);
  closingList(agents(), c);
}


void assignTagsAgent(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = agentFlags();
  std::string encoded = tagsAssignmentBody(fl.tags, fl.clearTags);
  if (!confirmed("Changing tags for an agent could result in ZEMGroups being undeployed, are you sure?"))
    return;
  auto list = getAgents(args);
  for (const auto& a : list) apiRequest("PUT", calls().Agents(std::to_string(a.id)), encoded);
  closingList(agents(), c);
}

void routing(cmdline::Command& c, const std::vector<std::string>& args, std::string_view action,
             std::string_view question) {
  auto& s = state();
  auto list = getAgents(args);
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
      std::string ids;
      for (const auto& a : list) ids += (ids.empty() ? "" : ",") + std::to_string(a.id);
      s.filterMap = {{"id", ids}};
    }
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

void transferAgents(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = agentFlags();
  auto list = getAgents(args);
  if (!c.changed("org")) throw Error("Organization ID must be specified.");
  if (!confirmed(
          "Transferring an agent to/from an organization might cause other organizations to lose access to "
          "it, are you sure?")) {
    return;
  }
  ds::Transfer body{.orgID = fl.org, .privateTokenID = c.changed("private-token-id") ? fl.privateTokenID : 0};
  std::string encoded = ds::encode(body);
  for (const auto& a : list) apiRequest("POST", calls().AgentTransfer(std::to_string(a.id)), encoded);
  closingList(agents(), c);
}

}  // namespace

void listAgents(cmdline::Command& c, const std::vector<std::string>&) { list(agents(), c); }

void registerAgent(cmdline::Command&) {
  auto& agent = topLevel("agent");
  auto& fl = agentFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);

  auto& ls = subcommand(agent, "list", {"ls", "l"}, "List agents in the system",
                 "List all agents with their status and cache-server versions.", cmdline::ArgRule::none(),
                 listAgents);
  RegisterCommandFlag(verboseFlag(), ls);
  selectionFlags(ls);

  auto& insp = subcommand(agent, "inspect [agent-id,... | -f]", {"i"}, "Inspect agent details for one or more agents",
                   "Show the details of one or more agents as JSON.", atMostOne, inspectAgents);
  selectionFlags(insp);
  useInspectUsage(insp);

  selectionFlags(subcommand(agent, "debug [agent-id,... | -f]", {}, "Get debug information for one or more agents",
                "Show the debug information of one or more agents as JSON.", atMostOne, debugAgent));
  selectionFlags(subcommand(agent, "features [agent-id,... | -f]", {}, "Get features information for one or more agents",
                "Show the supported features of one or more agents.", atMostOne, featuresAgent));
  selectionFlags(subcommand(agent, "metrics [agent-id,... | -f]", {"m", "metric"}, "Get metrics (CPU/memory/network) from agents",
                "Show the resource metrics (CPU, memory, network) of the given agents as JSON.", atMostOne,
                metricsAgents));
  selectionFlags(subcommand(agent, "delete [agent-id,... | -f]", {"d", "del", "rm"}, "Delete an agent that are in state Down",
                "Delete agents that are in state Down. An agent that restarts becomes available again by itself.",
                atMostOne, deleteAgent),
            true);

  auto& tags = subcommand(agent, "tags [agent-id,... | -f]", {"t", "tag"}, "Set which tags one or more agents should have",
                   "Set the complete tag list of one or more agents: a tag that an agent has and the list lacks is\n"
                   "removed. Agents and tags are comma-separated lists of IDs; the filter can select the agents.",
                   atMostOne, assignTagsAgent);
  RegisterCommandFlag(filterFlag(), tags);
  RegisterCommandFlag(flagType<std::string>{"t", "tags", "Comma separated tag IDs", "", &fl.tags}, tags);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear all tags for given entry", false, &fl.clearTags}, tags);
  RegisterCommandFlag(yesFlag(), tags);
  RegisterCommandFlag(acceptEmptyFlag(), tags);

  auto& cert = subcommand(agent, "certificate [agent-id,... | -f]", {"c", "cert"}, "Assign a certificate for the agents baseURL",
                   "Assign the certificate that serves the TLS requests for the agents' base URL.", atMostOne,
                   assignCertificateAgent);
  RegisterCommandFlag(filterFlag(), cert);
  RegisterCommandFlag(flagType<std::string>{"C", "cert", "certificate ID", "", &fl.cert}, cert);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear cert for given entry", false, &fl.clearCert}, cert);
  RegisterCommandFlag(yesFlag(), cert);
  RegisterCommandFlag(acceptEmptyFlag(), cert);

  auto& stats = subcommand(agent, "stats [-f]", {"s", "stat"}, "Show statistics for agents",
                    "Show the statistics of agents: those that each agent is configured to filter on.",
                    cmdline::ArgRule::none(), morvaneStatsAgents);
  RegisterCommandFlag(filterFlag(), stats);
  RegisterCommandFlag(aggregationFlag(), stats);
  RegisterCommandFlag(rawFlag(), stats);
  RegisterCommandFlag(verboseFlag(), stats);

  auto& transfer = subcommand(agent, "transfer [agent-id,... | -f]", {"i"},
                       "Transfer agents to/from private for a given organization.",
                       "Move one or more agents to or from private use of an organization.", atMostOne,
                       transferAgents);
  RegisterCommandFlag(filterFlag(), transfer);
  RegisterCommandFlag(flagType<std::int64_t>{"o", "org", "Organization ID", 0, &fl.org}, transfer);
  RegisterCommandFlag(flagType<std::int64_t>{"p", "private-token-id", "Private Token ID", 0, &fl.privateTokenID},
                      transfer);
  RegisterCommandFlag(yesFlag(), transfer);
  RegisterCommandFlag(acceptEmptyFlag(), transfer);

  selectionFlags(subcommand(agent, "stop-routing [agent-id,... | -f]", {"sr"}, "Stops routing traffic to agents",
                "Stop routing traffic to the agents that match the filter.", atMostOne, stopRoutingAgents),
            true);
  selectionFlags(subcommand(agent, "resume-routing [agent-id,... | -f]", {"rr"}, "Resumes routing traffic to agents",
                "Resume routing traffic to the agents that match the filter.", atMostOne, resumeRoutingAgents),
            true);
}

}  // namespace zelk::cmd
