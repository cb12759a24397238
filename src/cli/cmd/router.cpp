// The router family: list, inspect and every router operation, the routing
// trace and the health-probe table.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/debug.h"
#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"
#include "pkg/ds/router.h"
#include "pkg/ds/stats.h"
#include "src/cli/core/family.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

struct RouterFlags {
  std::int64_t org = 0;
  std::int64_t privateTokenID = 0;
  std::string tags;
  bool clearTags = false;
  std::string cert;
  bool clearCert = false;
  std::string path;  // trace
};

RouterFlags& routerFlags() {
  static RouterFlags f;
  return f;
}


// Only groups with routing rules route anything. Each entry ends with a line
// break and entries are joined by another, so an empty line parts them.
std::string deployedGroupsCell(const ds::Router& r, const std::vector<ds::ZEMGroup>& groups) {
  std::vector<std::string> entries;
  for (const auto& g : groups) {
    if (!g.routingRules) continue;
    for (const auto& st : g.routerStates) {
      if (st.zemGroupId == g.id && st.routerId == r.id) entries.push_back(fmt::format("[({}){}]\n", g.id, g.name));
    }
  }
  std::string cell;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) cell += '\n';
    cell += entries[i];
  }
  return cell;
}

Table routerTable(const std::vector<const ds::Router*>& routers) {
  const bool verbose = state().verbose;
  // Only the owner marks of private tokens are used, no owner columns.
  std::vector<ds::Ownership> owners = ownershipHeaders("privatetoken").ownerships;
  std::vector<ds::ZEMGroup> groups;
  if (verbose) groups = decodeBody<std::vector<ds::ZEMGroup>>(apiRequest("GET", calls().ZEMGroups(), {}, true));
  Table t;
  t.headers = {"ID", "Name", "Access Level", "State", "DNS", "HTTP", "HTTPS", "Tags", "TLS Certificate"};
  if (verbose) {
    t.headers.insert(t.headers.end(),
                     {"Deployed ZEMGroups", "Router Version", "Last HB", "Uptime", "Created", "Updated"});
  }
  auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };
  t.rows.reserve(routers.size());
  for (const ds::Router* r : routers) {
    TableRow row{std::to_string(r->id),
                 r->name,
                 accessLevelCell(r->accessLevel, r->privateTokenId, owners),
                 std::string(ds::NodeStateText(r->state)),
                 boolText(r->config.dnsRouting),
                 boolText(r->config.httpRouting),
                 boolText(r->config.httpsRouting),
                 tagsCell(r->tags),
                 certificateCell(r->certificate)};
    if (verbose) {
      row.push_back(deployedGroupsCell(*r, groups));
      row.push_back(r->routerVersion);
      row.push_back(formatTime(r->lastHB));
      row.push_back(uptimeText(r->uptimeSeconds));
      row.push_back(formatTime(r->createdAt));
      row.push_back(formatTime(r->updatedAt));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::Router>& routers() {
  static const Family<ds::Router> f{
      .path = [](std::string_view id) { return calls().Routers(id); },
      .missingTarget = "need at least a filter or Router ID",
      .noMatch = "no matching routers found",
      .updateQuestion = {},
      .deleteQuestion = "Delete %d router(s)?",
      .table = routerTable,
  };
  return f;
}

std::vector<ds::Router> getRouters(const std::vector<std::string>& args) { return resolveOrFail(routers(), args); }

void listRouters(cmdline::Command& c, const std::vector<std::string>&) { list(routers(), c); }

void inspectRouters(cmdline::Command&, const std::vector<std::string>& args) { inspect(routers(), args); }

void deleteRouter(cmdline::Command& c, const std::vector<std::string>& args) { remove(routers(), c, args); }

void metricsRouters(cmdline::Command&, const std::vector<std::string>& args) {
  std::vector<std::int64_t> ids;
  for (const auto& r : getRouters(args)) ids.push_back(r.id);
  printMetrics(ids, &api::Calls::RouterCPUStats, &api::Calls::RouterMemStats, &api::Calls::RouterNetStats);
}


void assignTagsRouter(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = routerFlags();
  std::string encoded = tagsAssignmentBody(fl.tags, fl.clearTags);
  if (!confirmed("Changing tags for an router could result in routing changes, are you sure?")) return;
  auto list = getRouters(args);
  for (const auto& r : list) apiRequest("PUT", calls().Routers(std::to_string(r.id)), encoded);
  closingList(routers(), c);
}

void debugRouter(cmdline::Command&, const std::vector<std::string>& args) {
  for (const auto& r : getRouters(args)) {
    auto d = decodeBody<ds::RouterDebug>(apiRequest("GET", calls().DebugRouter(std::to_string(r.id))));
    ppInspect(d);
  }
}

void morvaneStatsRouters(cmdline::Command& c, const std::vector<std::string>&) {
  auto lists = getMorvaneStatsForArgs(
      [](std::string_view id, std::string_view agg) { return calls().RouterStats(id, agg); }, c, {});
  std::vector<ds::MorvaneStat> all;
  for (auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  printStatsTable(c, {"Router ID", "Agent ID", "Domain ID"}, all, [](const ds::MorvaneStat& s) {
    return std::vector<std::string>{std::to_string(s.routerId), std::to_string(s.agentId),
                                    std::to_string(s.domainId)};
  });
}

// Only the certificate's ID is sent; the controller deploys it as it is.
void assignCertificateRouter(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = routerFlags();
  auto list = getRouters(args);
  if (!confirmed(
          "Configuring certificate for a router will result in the certificate being deployed directly, are "
          "you sure?")) {
    return;
  }
  ds::CertificateTLS cert;
  if (!fl.clearCert) {
    if (auto err = cmdline::parseInt(fl.cert, cert.id)) {
      throw Error(fmt::format("please specify certificate ID. Error: {}", *err));
    }
  }
  std::string body = ds::encode(cert);
  for (const auto& r : list) apiRequest("PUT", calls().RouterCertificate(std::to_string(r.id)), body);
  closingList(routers(), c);
}

void transferRouters(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& fl = routerFlags();
  auto list = getRouters(args);
  if (!c.changed("org")) throw Error("Organization ID must be specified.");
  if (!confirmed(
          "Transferring an router to/from an organization might cause other organizations to lose access to "
          "it, are you sure?")) {
    return;
  }
  ds::Transfer body{.orgID = fl.org, .privateTokenID = c.changed("private-token-id") ? fl.privateTokenID : 0};
  std::string encoded = ds::encode(body);
  for (const auto& r : list) apiRequest("POST", calls().RouterTransfer(std::to_string(r.id)), encoded);
  closingList(routers(), c);
}

void traceRouters(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::RouterTrace request;
  request.clientIP = args[0];
  request.domainName = args[1];
  if (c.changed("path")) request.path = routerFlags().path;
  auto answers =
      decodeBody<std::vector<ds::RouterTrace>>(apiRequest("POST", calls().RouterTrace(), ds::encode(request)));
  std::stable_sort(answers.begin(), answers.end(),
                   [](const ds::RouterTrace& a, const ds::RouterTrace& b) { return a.routerName < b.routerName; });
  const bool verbose = state().verbose;
  std::vector<std::string> headers{"Router",     "ClientIP", "Domain",   "Path", "Agent", "Decision",
                                   "LookupTime", "URL",      "Location", "IPv4", "IPv6",  "Error"};
  if (verbose) {
    headers.insert(headers.end(), {"Subdecision", "Match", "GeoCity", "GeoLat", "GeoLon", "HistoryTime", "Trace"});
  }
  TableRows rows;
  rows.reserve(answers.size());
  for (const auto& a : answers) {
    TableRow row{a.routerName,
                 a.clientIP,
                 a.domainName,
                 a.path,
                 fmt::format("{}({})", a.agentName, a.agentId),
                 a.routeType,
                 a.lookupTime.toString(),
                 a.redirectURL,
                 a.location,
                 a.redirectIPv4,
                 a.redirectIPv6,
                 a.error};
    if (verbose) {
      std::string steps;
      for (std::size_t i = 0; i < a.trace.size(); ++i) {
        if (i) steps += ',';
        steps += a.trace[i];
      }
      row.insert(row.end(), {a.subdecision, a.routeMatch, a.clientGeoCity, ds::formatFloatG(a.clientGeoLat),
                             ds::formatFloatG(a.clientGeoLon), a.historyTime.toString(), std::move(steps)});
    }
    rows.push_back(std::move(row));
  }
  ppTable(headers, rows);
}

// Router IDs given as the argument narrow the table to those routers.
void healthRouters(cmdline::Command& c, const std::vector<std::string>& args) {
  auto& s = state();
  std::set<std::int64_t> ids;
  if (!args.empty()) {
    for (std::string_view piece : splitIDs(args[0])) ids.insert(parseID(piece));
  }
  auto list = fetchList(routers());
  if (!args.empty()) std::erase_if(list, [&](const ds::Router& r) { return !ids.contains(r.id); });
  if (list.empty() && (filterGiven(c) || !args.empty()) && !s.acceptEmpty) throw Error("no matching routers found");
  if (!s.filterMap.contains("sort")) {
    std::stable_sort(list.begin(), list.end(), [](const ds::Router& a, const ds::Router& b) { return a.id < b.id; });
  }
  const bool verbose = s.verbose;
  std::vector<std::string> headers{"Router", "Domain", "Agent", "State", "Utilization (Mbps)", "Score"};
  if (verbose) {
    headers.insert(headers.end(),
                   {"URL", "Healthy", "WindowSize", "Threshold", "Method", "Last Error", "AvgProbeTime"});
  }
  headers.emplace_back("Updated");
  TableRows rows;
  for (const auto& r : list) {
    for (const auto& h : r.routingHealth) {
      TableRow row{fmt::format("{}({})", r.name, r.id),
                   fmt::format("{}({})", h.domainName, h.domainId),
                   fmt::format("{}({})", h.agentName, h.agentId),
                   std::string(ds::NodeStateText(h.state)),
                   fmt::format("{:f}", h.utilizationMbps),
                   ds::formatFloatG(h.score)};
      if (verbose) {
        row.insert(row.end(), {h.url, std::to_string(h.healthy), std::to_string(h.windowSize),
                               std::to_string(h.threshold), h.method, h.lastError, h.avgProbeTime.toString()});
      }
      row.push_back(formatTime(h.updatedAt));
      rows.push_back(std::move(row));
    }
  }
  ppTable(headers, rows);
}

}  // namespace

void registerRouter(cmdline::Command&) {
  auto& router = topLevel("router");
  auto& fl = routerFlags();
  const auto atMostOne = cmdline::ArgRule::atMost(1);

  auto& ls = subcommand(router, "list", {"ls", "l"}, "List routers in the system",
                 "List all routers with their status and addresses.", cmdline::ArgRule::none(), listRouters);
  RegisterCommandFlag(verboseFlag(), ls);
  selectionFlags(ls);

  auto& insp = subcommand(router, "inspect [router-id,... | -f]", {"i"}, "Inspect router details for one or more routers",
                   "Show the details of one or more routers as JSON.", atMostOne, inspectRouters);
  selectionFlags(insp);
  useInspectUsage(insp);

  selectionFlags(subcommand(router, "delete [router-id,... | -f]", {"d", "del", "rm"}, "Delete an router that are in state Down",
                "Delete routers that are in state Down. A router that restarts becomes available again by itself.",
                atMostOne, deleteRouter),
            true);
  selectionFlags(subcommand(router, "metrics [router-id,... | -f]", {"m", "metric"},
                "Get metrics (CPU/memory/network) from routers",
                "Show the resource metrics (CPU, memory, network) of the given routers as JSON.", atMostOne,
                metricsRouters));

  auto& tags = subcommand(router, "tags [router-id,... | -f]", {"t", "tag"}, "Set which tags one or more routers should have",
                   "Set the complete tag list of one or more routers: the given tags replace all their tags.\n"
                   "Routers are chosen by a comma-separated list of IDs or by the filter.",
                   atMostOne, assignTagsRouter);
  selectionFlags(tags);
  RegisterCommandFlag(flagType<std::string>{"t", "tags", "Comma separated tag IDs", "", &fl.tags}, tags);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear all tags for given entry", false, &fl.clearTags}, tags);
  RegisterCommandFlag(yesFlag(), tags);

  selectionFlags(subcommand(router, "debug [router-id,... | -f]", {}, "Get debug information for one or more routers",
                "Show the debug information of one or more routers as JSON.", atMostOne, debugRouter));

  auto& stats = subcommand(router, "stats [-f]", {"s", "stat"}, "Show statistics for routers",
                    "Show the statistics of one or more routers.", cmdline::ArgRule::none(), morvaneStatsRouters);
  RegisterCommandFlag(filterFlag(), stats);
  RegisterCommandFlag(aggregationFlag(), stats);
  RegisterCommandFlag(rawFlag(), stats);
  RegisterCommandFlag(verboseFlag(), stats);

  auto& cert = subcommand(router, "certificate [router-id,... | -f]", {"c", "cert"}, "Assign default certificate to the router",
                   "Assign the default certificate of the routers, which serves routing and the management port.",
                   atMostOne, assignCertificateRouter);
  selectionFlags(cert);
  RegisterCommandFlag(flagType<std::string>{"C", "cert", "certificate ID", "", &fl.cert}, cert);
  RegisterCommandFlag(flagType<bool>{"", "clear", "Clear cert for given entry", false, &fl.clearCert}, cert);
  RegisterCommandFlag(yesFlag(), cert);

  auto& health = subcommand(router, "health [router-id,... | -f]", {"health"}, "Show health probe status",
                     "Show the health-probe status for domains of one or more routers.", atMostOne, healthRouters);
  selectionFlags(health);
  RegisterCommandFlag(verboseFlag(), health);

  auto& trace = subcommand(router, "trace <ip> <domain>", {"tr"}, "Run a trace through routers",
                    "Run a trace with the given client IP towards the given domain, to see how the routers\n"
                    "would route such a request.",
                    cmdline::ArgRule::exact(2), traceRouters);
  RegisterCommandFlag(verboseFlag(), trace);
  RegisterCommandFlag(flagType<std::string>{"p", "path", "URI path", "", &fl.path}, trace);

  auto& transfer = subcommand(router, "transfer [router-id,... | -f]", {"i"},
                       "Transfer routers to/from private for a given organization.",
                       "Move one or more routers to or from private use of an organization.", atMostOne,
                       transferRouters);
  RegisterCommandFlag(filterFlag(), transfer);
  RegisterCommandFlag(acceptEmptyFlag(), transfer);
  RegisterCommandFlag(flagType<std::int64_t>{"o", "org", "Organization ID", 0, &fl.org}, transfer);
  RegisterCommandFlag(flagType<std::int64_t>{"p", "private-token-id", "Private Token ID", 0, &fl.privateTokenID},
                      transfer);
  RegisterCommandFlag(yesFlag(), transfer);
}

}  // namespace zelk::cmd
