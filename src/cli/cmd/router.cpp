// The router family: list, inspect and every router operation, the routing
// trace and the health-probe table.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "pkg/ds/agent.h"
#include "pkg/ds/certificate.h"
#include "pkg/ds/debug.h"
#include "pkg/ds/router.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/zem_group.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/fleet_node.h"
#include "src/cli/core/statistics.h"

namespace zelk::cmd {

namespace {

// The trace's path flag.
std::string& tracePath() {
  // The --path flag writes into this string and traceRouters reads it. Being static, it is there
  // both when the flag is registered and when the command runs.
  static std::string path;
  return path;
}

// Only groups with routing rules route anything. Each entry ends with a line
// break and entries are joined by another, so an empty line parts them.
std::string deployedGroupsCell(const ds::Router& r) {
  // Reads the groups that the family's fetchForRows hook loads, so that hook has to run before the
  // rows are built.
  std::vector<std::string> entries;
  for (const auto& g : deployedGroups()) {
    if (!g.routingRules) continue;
    for (const auto& st : g.routerStates) {
      // Both IDs must match: the state has to belong to the group that carries it and to the
      // router of this row. A group adds one entry per matching state, and a router without any
      // gets an empty cell.
      if (st.zemGroupId == g.id && st.routerId == r.id)
        entries.push_back(fmt::format("[{}]\n", idName(g.id, g.name)));
    }
  }
  return joinLines(entries);
}

const Family<ds::Router>& routers() {
  // The update question is empty because registerRouter supplies no update verb. The fetchForRows
  // hook ignores the rows it is given and loads the groups needed by deployedGroupsCell.
  static const Family<ds::Router> f{
      .path = [](std::string_view id) { return calls().Routers(id); },
      .word = "router",
      .missingTarget = "need at least a filter or Router ID",
      .noMatch = "no matching routers found",
      .updateQuestion = {},
      .deleteQuestion = "Delete %d router(s)?",
      .columns = nodeColumns<ds::Router>(
          [](const ds::Router& r) { return std::string(ds::NodeStateText(r.state)); },
          {
              {"DNS", [](const ds::Router& r) { return cellText(r.config.dnsRouting); }},
              {"HTTP", [](const ds::Router& r) { return cellText(r.config.httpRouting); }},
              {"HTTPS", [](const ds::Router& r) { return cellText(r.config.httpsRouting); }},
          },
          deployedGroupsCell, {{"Router Version", &ds::Router::routerVersion, Shown::Verbose}}),
      .ownerType = "privatetoken",
      .ownerColumns = false,
      .fetchForRows = [](const std::vector<const ds::Router*>&) { fetchDeployedGroups(); },
  };
  return f;
}

// Only the certificate's ID is sent, read after the question; the
// controller deploys it as it is.
CertificateChange certificateChange(const std::vector<ds::Router>&) {
  // Returns the question together with a function that makes the request body. The chosen routers
  // play no part, so the question is the same whichever routers are picked.
  return {
      "Configuring certificate for a router will result in the certificate being deployed directly, are "
      "you sure?",
      [] {
        // The flags are looked up when the body is made and not when the question is put together.
        const auto& fl = fleetFlags();
        ds::CertificateTLS cert;
        // When the certificate is to be cleared, the --cert text is not parsed and the ID keeps
        // its default value in the body.
        if (!fl.clearCert) {
          // parseInt hands back an error text on failure and nothing on success. A certificate ID
          // that is not a number therefore throws here, and no body is produced.
          if (auto err = cmdline::parseInt(fl.cert, cert.id)) {
            throw Error(fmt::format("please specify certificate ID. Error: {}", *err));
          }
        }
        return ds::encode(cert);
      }};
}

// Holds what is particular to routers, that is texts, questions, API paths and statistics columns,
// for the shared fleet operations. Those get the data types through the template arguments.
const FleetNode<ds::Router, ds::RouterDebug>& routerNode() {
  static const FleetNode<ds::Router, ds::RouterDebug> n{
      .family = routers,
      .tags =
          VerbText{.shortHelp = "Set which tags one or more routers should have",
                   .longHelp = "Set the complete tag list of one or more routers: the given tags replace all "
                               "their tags.\n"
                               "Routers are chosen by a comma-separated list of IDs or by the filter."},
      .tagsQuestion = "Changing tags for an router could result in routing changes, are you sure?",
      .certificate =
          VerbText{.shortHelp = "Assign default certificate to the router",
                   .longHelp = "Assign the default certificate of the routers, which serves routing and "
                               "the management port."},
      .certificateChange = certificateChange,
      .certificatePath = &api::Calls::RouterCertificate,
      .transfer = VerbText{.shortHelp = "Transfer routers to/from private for a given organization.",
                           .longHelp = "Move one or more routers to or from private use of an organization."},
      .transferQuestion =
          "Transferring an router to/from an organization might cause other organizations to lose "
          "access to it, are you sure?",
      .transferPath = &api::Calls::RouterTransfer,
      .metrics =
          VerbText{.shortHelp = "Get metrics (CPU/memory/network) from routers",
                   .longHelp = "Show the resource metrics (CPU, memory, network) of the given routers as "
                               "JSON."},
      .cpu = &api::Calls::RouterCPUStats,
      .mem = &api::Calls::RouterMemStats,
      .net = &api::Calls::RouterNetStats,
      .debug = VerbText{.shortHelp = "Get debug information for one or more routers",
                        .longHelp = "Show the debug information of one or more routers as JSON."},
      .debugPath = &api::Calls::DebugRouter,
      .stats = VerbText{.shortHelp = "Show statistics for routers",
                        .longHelp = "Show the statistics of one or more routers."},
      .statsPath = [](std::string_view id, std::string_view agg) { return calls().RouterStats(id, agg); },
      .statsHeaders = {"Router ID", "Agent ID", "Domain ID"},
      .statsCells =
          [](const ds::MorvaneStat& s) {
            // These cells must match statsHeaders above in number and order: router, agent,
            // domain.
            return std::vector<std::string>{std::to_string(s.routerId), std::to_string(s.agentId),
                                            std::to_string(s.domainId)};
          },
  };
  return n;
}

// Sends one trace request and shows the answers as a table with a row for each. ds::RouterTrace
// serves as both request and answer, and the request fills in just the client IP, the domain and
// perhaps the path.
void traceRouters(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::RouterTrace request;
  // Both arguments are indexed without a check, which relies on the rule of exactly two arguments
  // set in registerRouter.
  request.clientIP = args[0];
  request.domainName = args[1];
  // The path is copied only if the user gave the flag; otherwise the field keeps its default in
  // the request.
  if (c.changed("path")) request.path = tracePath();
  auto answers = decodeBody<std::vector<ds::RouterTrace>>(
      apiRequest("POST", calls().RouterTrace(), ds::encode(request)));
  // The sort is stable, so answers with the same router name stay in the order in which the
  // controller sent them.
  std::stable_sort(answers.begin(), answers.end(), [](const ds::RouterTrace& a, const ds::RouterTrace& b) {
    return a.routerName < b.routerName;
  });
  // Headers and rows both depend on this one value. A row has 12 cells without verbose and 19 with
  // it, and the seven extra cells must follow the order of the seven extra headers.
  const bool verbose = state().verbose;
  std::vector<std::string> headers{"Router",     "ClientIP", "Domain",   "Path", "Agent", "Decision",
                                   "LookupTime", "URL",      "Location", "IPv4", "IPv6",  "Error"};
  if (verbose) {
    headers.insert(headers.end(),
                   {"Subdecision", "Match", "GeoCity", "GeoLat", "GeoLon", "HistoryTime", "Trace"});
  }
  TableRows rows;
  rows.reserve(answers.size());
  for (const auto& a : answers) {
    // The Decision column is filled from routeType; the finer subdecision appears only with
    // verbose.
    TableRow row{a.routerName,
                 a.clientIP,
                 a.domainName,
                 a.path,
                 nameID(a.agentName, a.agentId),
                 a.routeType,
                 a.lookupTime.toString(),
                 a.redirectURL,
                 a.location,
                 a.redirectIPv4,
                 a.redirectIPv6,
                 a.error};
    if (verbose) {
      // The steps are joined with bare commas into one cell, so a, b and c read a,b,c and an empty
      // trace gives an empty cell.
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
  // Shows one row per health probe of the chosen routers. The selection goes into the shared state
  // first, because shownRecords takes no selection argument of its own.
  auto& s = state();
  if (!args.empty()) {
    // The single argument is a comma-separated list: 1,2 puts 1 and 2 into the selected IDs. This
    // has to be done before shownRecords picks the records.
    for (std::string_view piece : splitIDs(args[0])) s.selectedIDs.insert(parseID(piece));
    s.showOnlySelected = true;
  }
  auto records = fetchList(routers());
  // The list holds pointers to routers, so `records` is kept in a variable and must stay unchanged
  // until the rows are built.
  auto list = shownRecords(records);
  // An empty result is an error only when the user narrowed the search by filter or ID and empty
  // results are not accepted. With no narrowing, a system without routers just prints an empty
  // table.
  if (list.empty() && (filterGiven(c) || !args.empty()) && !s.acceptEmpty) throw Error(routers().noMatch);
  const bool verbose = s.verbose;
  std::vector<std::string> headers{"Router", "Domain", "Agent", "State", "Utilization (Mbps)", "Score"};
  if (verbose) {
    headers.insert(headers.end(),
                   {"URL", "Healthy", "WindowSize", "Threshold", "Method", "Last Error", "AvgProbeTime"});
  }
  // Added after the optional columns so that Updated stays last in both forms, giving 7 columns,
  // or 14 with verbose. The rows below append their time at the same point.
  headers.emplace_back("Updated");
  TableRows rows;
  for (const ds::Router* r : list) {
    // A router without health entries adds no row, so the table can be empty even though routers
    // were found.
    for (const auto& h : r->routingHealth) {
      // The utilization is written with six decimals, so 12.5 reads 12.500000.
      TableRow row{nameID(r->name, r->id),
                   nameID(h.domainName, h.domainId),
                   nameID(h.agentName, h.agentId),
                   std::string(ds::NodeStateText(h.state)),
                   fmt::format("{:f}", h.utilizationMbps),
                   ds::formatFloatG(h.score)};
      if (verbose) {
        // These seven cells follow the order of the verbose headers above; a new one has to be
        // added in both places.
        row.insert(row.end(),
                   {h.url, std::to_string(h.healthy), std::to_string(h.windowSize),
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
  const auto atMostOne = cmdline::ArgRule::atMost(1);
  // No add or update text is given, only list, delete and inspect, which fits the empty update
  // question in routers().
  standardVerbs(
      router, routers(),
      {
          .list = VerbText{.shortHelp = "List routers in the system",
                           .longHelp = "List all routers with their status and addresses."},
          .del = VerbText{.shortHelp = "Delete an router that are in state Down",
                          .longHelp = "Delete routers that are in state Down. A router that restarts "
                                      "becomes available again by itself."},
          .inspect = VerbText{.shortHelp = "Inspect router details for one or more routers",
                              .longHelp = "Show the details of one or more routers as JSON."},
      });
  // Adds the operations described by routerNode to the same command, next to the verbs above.
  fleetOperations(router, routerNode());

  // One argument at most is allowed, since several routers are given as one comma-separated list,
  // which healthRouters splits.
  auto& health = subcommand(router, "health [router-id,... | -f]", {"health"}, "Show health probe status",
                            "Show the health-probe status for domains of one or more routers.", atMostOne,
                            healthRouters);
  selectionFlags(health);
  RegisterCommandFlag(verboseFlag(), health);

  // Exactly two arguments are required, and traceRouters depends on that when it reads the IP and
  // the domain by index.
  auto& trace =
      subcommand(router, "trace <ip> <domain>", {"tr"}, "Run a trace through routers",
                 "Run a trace with the given client IP towards the given domain, to see how the routers\n"
                 "would route such a request.",
                 cmdline::ArgRule::exact(2), traceRouters);
  RegisterCommandFlag(verboseFlag(), trace);
  // The long name must stay the same as the one traceRouters passes to c.changed, or a given path
  // would not be noticed.
  RegisterCommandFlag(flagType<std::string>{"p", "path", "URI path", "", &tracePath()}, trace);
}

}  // namespace zelk::cmd
