// The routing rules: what the traffic routers apply when they steer clients
// to cache nodes (DNS and HTTP answers, the order of the routing types, the
// external routes and excluded domains, history pinning, DNS answer shape)
// and the health check of the endpoints.
#include <fmt/format.h>

#include "pkg/ds/zem_group.h"
#include "pkg/ds/routing_rule.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/health_check.h"

namespace zelk::cmd {

namespace {

struct Values {
  std::string lookupOrder;
  std::string extRoutes;
  std::string excludeDomains;
  bool dns = false;
  bool http = false;
  StringMap headers;
  std::string historyTTL;
  bool historySkipUtil = false;
  bool debugHeaders = false;
  std::string debugHeader;
  std::string retryAfter;
  std::string dnsRecordTTL;
  std::int64_t dnsReplies = 0;
  std::int64_t ipv4MinMask = 0;
  std::int64_t ipv6MinMask = 0;
  bool clearExtRoutes = false;
  bool clearExcludeDomains = false;
  bool clearHealthHeaders = false;
  bool clearHeaders = false;
};
Values v;

const flagType<std::string> kLookupOrder{"", "lookup-order",
                                         "Comma separated order of routing types for node "
                                         "selection(History,Tags,GeoIP,Random,External,LeastUtilized,Plugin:<"
                                         "id>,ASN:<id>,CIDR:<id>,Geolocation:<id>,"
                                         "RegExp:<id>,Reject:<id>)",
                                         "", &v.lookupOrder};
const flagType<std::string> kExtRoutes{"", "extroutes", "Comma separated external route IDs", "",
                                       &v.extRoutes};
const flagType<std::string> kExcludeDomains{
    "e", "exclude-domains", "Domains to exclude for health checks and routing", "", &v.excludeDomains};
const flagType<bool> kDNS{"", "dns", "Enable DNS routing", true, &v.dns};
const flagType<bool> kHTTP{"", "http", "Enable HTTP redirect routing", true, &v.http};
const flagType<StringMap> kHeaders{"", "headers", "HTTP router response headers", {}, &v.headers};
const flagType<std::string> kHistoryTTL{"", "history-ttl", "History TTL before endpoint lookup happen again",
                                        "5s", &v.historyTTL};
const flagType<bool> kHistorySkipUtil{
    "", "history-skip-util",
    "Keep clients pinned to their history endpoint even when it exceeds the utilization threshold", false,
    &v.historySkipUtil};
const flagType<bool> kDebugHeaders{"", "debug-headers", "Add debug headers to HTTP redirects", false,
                                   &v.debugHeaders};
const flagType<std::string> kDebugHeader{
    "", "debug-header", "Only respond with debug headers if this header exists in the request.", "",
    &v.debugHeader};
const flagType<std::string> kRetryAfter{"", "retry-after", "Retry-after header duration", "5s",
                                        &v.retryAfter};
const flagType<std::string> kDNSRecordTTL{"", "dns-record-ttl", "DNS Record TTL", "60s", &v.dnsRecordTTL};
const flagType<std::int64_t> kDNSReplies{"", "dns-replies", "Define how many DNS records will be replied", 1,
                                         &v.dnsReplies};
const flagType<std::int64_t> kIPv4MinMask{"", "ipv4-min-mask", "Minimum IPv4 mask for DNS replies", 0,
                                          &v.ipv4MinMask};
const flagType<std::int64_t> kIPv6MinMask{"", "ipv6-min-mask", "Minimum IPv6 mask for DNS replies", 0,
                                          &v.ipv6MinMask};
const flagType<bool> kClearExtRoutes{"", "clear-extroutes", "Clear all external routes for the routing rule",
                                     false, &v.clearExtRoutes};
const flagType<bool> kClearExcludeDomains{"", "clear-exclude-domains",
                                          "Clear all exclude domains for the routing rule", false,
                                          &v.clearExcludeDomains};
const flagType<bool> kClearHealthHeaders{
    "", "clear-health-headers", "Clear health headers for the routing rule", false, &v.clearHealthHeaders};
const flagType<bool> kClearHeaders{"", "clear-headers", "Clear HTTP router response headers", false,
                                   &v.clearHeaders};

// Double-quoted with backslash escapes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Records that carry only the IDs of a comma-separated list; a piece that is
// no decimal integer ends the command with the integer parser's message.
template <class R>
ds::List<R> recordsFromIDs(std::string_view ids) {
  ds::List<R> out = ds::List<R>::present();
  for (std::string_view piece : splitIDs(ids)) {
    R r;
    r.id = parseID(piece);
    out.push_back(std::move(r));
  }
  return out;
}

ds::MapStringString headerMap(const StringMap& given) {
  ds::MapStringString m = ds::MapStringString::present();
  m.insert(given.begin(), given.end());
  return m;
}

std::string joined(const std::vector<std::string>& cells, std::string_view sep) {
  std::string out;
  for (const auto& c : cells) {
    if (!out.empty()) out += sep;
    out += c;
  }
  return out;
}

// The ZEM groups whose embedded rule is this one, "(id)name" per line.
std::string zemGroupsCell(const std::vector<ds::ZEMGroup>& groups, std::int64_t ruleID) {
  std::vector<std::string> cells;
  for (const auto& g : groups) {
    if (g.routingRules && g.routingRules->id == ruleID) cells.push_back(fmt::format("({}){}", g.id, g.name));
  }
  return joined(cells, "\n");
}

Table routingRuleTable(const std::vector<const ds::RoutingRules*>& rules) {
  const bool verbose = state().verbose;
  std::vector<ds::ZEMGroup> groups;
  if (verbose)
    groups = decodeBody<std::vector<ds::ZEMGroup>>(apiRequest("GET", calls().ZEMGroups(), {}, true));
  Table t;
  t.headers = {"ID", "Name", "DNS", "HTTP", "Order", "Debug Headers", "ExternalRoutes"};
  if (verbose) {
    t.headers.insert(t.headers.end(), {"Exclude Domains", "Debug Header", "ZEMGroups", "Headers",
                                       "HistoryTTL", "Hist. Skip Util", "Created", "Updated"});
  }
  Owners owners = ownershipHeaders("routingrules");
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
  for (const ds::RoutingRules* r : rules) {
    std::vector<std::string> ext;
    for (const auto& e : r->externalRoutes) ext.push_back(fmt::format("({}){}", e.id, e.name));
    TableRow row{
        std::to_string(r->id), r->name,          yes(r->dns), yes(r->http), joined(r->lookupOrder, "\n"),
        yes(r->debugHeaders),  joined(ext, "\n")};
    if (verbose) {
      std::vector<std::string> domains, headers;
      for (const auto& d : r->excludeDomains) domains.push_back(fmt::format("({}){}", d.id, d.fqdn));
      for (const auto& [name, value] : r->headers) headers.push_back(fmt::format("{}: {} ", name, value));
      row.insert(row.end(), {joined(domains, ", "), r->debugHeader, zemGroupsCell(groups, r->id),
                             joined(headers, "\n"), r->historyTTL.toString(), yes(r->historySkipUtil),
                             formatTime(r->createdAt), formatTime(r->updatedAt)});
    }
    auto cells = addOwnersToOutput(owners.ownerships, r->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::RoutingRules>& routingRules() {
  static const Family<ds::RoutingRules> f{
      .path = [](std::string_view id) { return calls().RoutingRules(id); },
      .missingTarget = "need at least a filter or RoutingRule ID",
      .noMatch = "no matching routingRules found",
      .updateQuestion = "Update %d routing rule(s)? These changes will take immediate effect",
      .deleteQuestion = "Delete %d routingRule(s)?",
      .table = routingRuleTable,
  };
  return f;
}

void addRoutingRule(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::RoutingRules r;
  r.name = args[0];
  r.dns = v.dns;
  r.http = v.http;
  r.debugHeaders = v.debugHeaders;
  r.debugHeader = v.debugHeader;
  r.headers = headerMap(v.headers);
  r.dnsNoOfReplies = v.dnsReplies;
  r.ipv4MinMask = v.ipv4MinMask;
  r.ipv6MinMask = v.ipv6MinMask;
  r.historySkipUtil = v.historySkipUtil;
  applyHealthCheckFlags(nullptr, r.healthCheck);
  // Sent as typed: the controller judges the types of a new rule.
  r.lookupOrder = ds::List<ds::RoutingType>::present();
  if (v.lookupOrder.empty()) {
    r.lookupOrder.emplace_back("Random");
  } else {
    for (std::string_view piece : splitIDs(v.lookupOrder)) r.lookupOrder.emplace_back(piece);
  }
  if (c.changed(kExtRoutes.Long)) r.externalRoutes = recordsFromIDs<ds::ExternalRoute>(v.extRoutes);
  if (c.changed(kExcludeDomains.Long)) r.excludeDomains = recordsFromIDs<ds::Domain>(v.excludeDomains);
  r.retryAfterHeader = durationFromFlag(v.retryAfter, "retry after");
  r.dnsRecordTTL = durationFromFlag(v.dnsRecordTTL, "DNS record TTL");
  r.historyTTL = durationFromFlag(v.historyTTL, "history TTL");
  applyHealthCheckInterval(nullptr, r.healthCheck);
  applyHealthCheckTimeout(nullptr, r.healthCheck);
  add(routingRules(), c, r);
}

// The given flags, in the order that decides which of several faults is
// reported; a clear flag wins over the value given with it.
void applyUpdate(cmdline::Command& c, ds::RoutingRules& r) {
  const auto given = [&c](std::string_view name) { return c.changed(name); };
  if (given("name")) r.name = state().name;
  if (given(kDNS.Long)) r.dns = v.dns;
  if (given(kHTTP.Long)) r.http = v.http;
  if (given(kExtRoutes.Long) && !v.clearExtRoutes)
    r.externalRoutes = recordsFromIDs<ds::ExternalRoute>(v.extRoutes);
  if (given(kExcludeDomains.Long) && !v.clearExcludeDomains)
    r.excludeDomains = recordsFromIDs<ds::Domain>(v.excludeDomains);
  if (v.clearExtRoutes) r.externalRoutes = ds::List<ds::ExternalRoute>::present();
  if (v.clearExcludeDomains) r.excludeDomains = ds::List<ds::Domain>::present();
  applyHealthCheckFlags(&c, r.healthCheck);
  if (v.clearHealthHeaders) r.healthCheck.healthCheckHeaders = {};
  if (given(kDebugHeaders.Long)) r.debugHeaders = v.debugHeaders;
  if (given(kDebugHeader.Long)) r.debugHeader = v.debugHeader;
  if (given(kLookupOrder.Long)) {
    r.lookupOrder = ds::List<ds::RoutingType>::present();
    for (std::string_view piece : splitIDs(v.lookupOrder)) {
      if (!ds::ValidRoutingType(piece, false) && !ds::ValidRoutingType(piece, true))
        throw Error(fmt::format("{} is a not a valid routing type", quoted(piece)));
      r.lookupOrder.emplace_back(piece);
    }
  }
  if (given(kRetryAfter.Long)) r.retryAfterHeader = durationFromFlag(v.retryAfter, "retry after");
  applyHealthCheckTimeout(&c, r.healthCheck);
  applyHealthCheckInterval(&c, r.healthCheck);
  if (given(kHistoryTTL.Long)) r.historyTTL = durationFromFlag(v.historyTTL, "history TTL");
  if (given(kHistorySkipUtil.Long)) r.historySkipUtil = v.historySkipUtil;
  if (given(kDNSRecordTTL.Long)) r.dnsRecordTTL = durationFromFlag(v.dnsRecordTTL, "DNS record TTL");
  if (given(kDNSReplies.Long)) r.dnsNoOfReplies = v.dnsReplies;
  if (given(kIPv4MinMask.Long)) r.ipv4MinMask = v.ipv4MinMask;
  if (given(kIPv6MinMask.Long)) r.ipv6MinMask = v.ipv6MinMask;
  if (given(kHeaders.Long) && !v.clearHeaders) r.headers = headerMap(v.headers);
  if (v.clearHeaders) r.headers = {};
}

void registerRuleFlags(cmdline::Command& c) {
  RegisterCommandFlag(kLookupOrder, c);
  RegisterCommandFlag(kExtRoutes, c);
  RegisterCommandFlag(kExcludeDomains, c);
  RegisterCommandFlag(kDNS, c);
  RegisterCommandFlag(kHTTP, c);
  RegisterCommandFlag(kHeaders, c);
  RegisterCommandFlag(kHistoryTTL, c);
  RegisterCommandFlag(kHistorySkipUtil, c);
  RegisterCommandFlag(kDebugHeaders, c);
  RegisterCommandFlag(kDebugHeader, c);
  RegisterCommandFlag(kRetryAfter, c);
  RegisterCommandFlag(kDNSRecordTTL, c);
  RegisterCommandFlag(kDNSReplies, c);
  RegisterCommandFlag(kIPv4MinMask, c);
  RegisterCommandFlag(kIPv6MinMask, c);
}

}  // namespace

void registerRoutingRule(cmdline::Command&) {
  auto& group = topLevel("routingrule");

  auto& ls = subcommand(group, "list", {"ls", "l"}, "List routing-rules", "List routing-rules in the system.",
                        cmdline::ArgRule::none(), [](cmdline::Command& c, const std::vector<std::string>&) {
                          list(routingRules(), c);
                        });
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& add = subcommand(group, "add [Name]", {"a"}, "Add new routing-rule",
                         "Add a new routing-rule to the system.", cmdline::ArgRule::exact(1), addRoutingRule);
  registerRuleFlags(add);
  registerHealthCheckFlags(add);

  auto& upd = subcommand(
      group, "update [routingRule-id,... | -f]", {"u"}, "Update one or more routing-rules",
      "Update an existing routingRule. Use flags to specify what should be updated.",
      cmdline::ArgRule::atMost(1), [](cmdline::Command& c, const std::vector<std::string>& args) {
        update<ds::RoutingRules>(routingRules(), c, args, [&c](ds::RoutingRules& r) { applyUpdate(c, r); });
      });
  upd.preRun = requireFlags;
  registerRuleFlags(upd);
  RegisterCommandFlag(kClearExtRoutes, upd);
  RegisterCommandFlag(kClearExcludeDomains, upd);
  RegisterCommandFlag(kClearHealthHeaders, upd);
  RegisterCommandFlag(kClearHeaders, upd);
  registerHealthCheckFlags(upd);
  RegisterCommandFlag(nameFlag(), upd);
  selectionFlags(upd, true);

  auto& del = subcommand(
      group, "delete [routingRule-id,... | -f]", {"d", "del", "rm"}, "Remove a routing-rule",
      "Remove one or more routing-rules that are not in use.", cmdline::ArgRule::atMost(1),
      [](cmdline::Command& c, const std::vector<std::string>& args) { remove(routingRules(), c, args); });
  selectionFlags(del, true);

  auto& insp = subcommand(
      group, "inspect [routingRule-id,... | -f]", {"i"}, "Inspect one or more routing-rules details",
      "Show all related information for an routing-rule (JSON output).", cmdline::ArgRule::atMost(1),
      [](cmdline::Command&, const std::vector<std::string>& args) { inspect(routingRules(), args); });
  selectionFlags(insp);
  useInspectUsage(insp);
}

}  // namespace zelk::cmd
