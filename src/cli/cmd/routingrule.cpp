// The routing rules: what the traffic routers apply when they steer clients
// to cache nodes (DNS and HTTP answers, the order of the routing types, the
// external routes and excluded domains, history pinning, DNS answer shape)
// and the health check of the endpoints.
#include <fmt/format.h>

#include "pkg/ds/routing_rule.h"
#include "pkg/ds/zem_group.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/health_check.h"

namespace zelk::cmd {

namespace {

// Holds what the flags of add and update parse into. Both verbs register the same flag constants,
// so they share these fields. A field alone cannot tell a typed value from a default, which is why
// applyUpdate asks changed() before it copies one. The defaults meant for the user stand in the
// flag constants below, such as 5s for retryAfter, not in these initialisers.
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
// The flag constants keep pointers into this object, so it has to live as long as they do.
Values v;

// The default is empty rather than "Random" so that addRoutingRule can tell that no order was
// chosen and put in Random itself.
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
// DNS and HTTP default to true, so an add without flags creates a rule with both enabled. An
// update leaves both as they are unless the flag is typed.
const flagType<bool> kDNS{"", "dns", "Enable DNS routing", true, &v.dns};
const flagType<bool> kHTTP{"", "http", "Enable HTTP redirect routing", true, &v.http};
const flagType<StringMap> kHeaders{"", "headers", "HTTP router response headers", {}, &v.headers};
// Durations are kept as text here and parsed in the handlers by durationFromFlag, which is given a
// label for the setting. That lets each handler choose when a malformed duration is reported.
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
// The clear flags are registered on update only, so during an add they stay false and
// addRoutingRule has no need to look at them.
const flagType<bool> kClearExtRoutes{"", "clear-extroutes", "Clear all external routes for the routing rule",
                                     false, &v.clearExtRoutes};
const flagType<bool> kClearExcludeDomains{"", "clear-exclude-domains",
                                          "Clear all exclude domains for the routing rule", false,
                                          &v.clearExcludeDomains};
const flagType<bool> kClearHealthHeaders{
    "", "clear-health-headers", "Clear health headers for the routing rule", false, &v.clearHealthHeaders};
const flagType<bool> kClearHeaders{"", "clear-headers", "Clear HTTP router response headers", false,
                                   &v.clearHeaders};

// Records that carry only the IDs of a comma-separated list; a piece that is
// no decimal integer ends the command with the integer parser's message.
template <class R>
ds::List<R> recordsFromIDs(std::string_view ids) {
  // Starts from present() and not from a default-constructed list, so the result counts as a given
  // list even when no piece follows.
  ds::List<R> out = ds::List<R>::present();
  for (std::string_view piece : splitIDs(ids)) {
    R r;
    // Only the ID is filled in; the other fields of the record keep their defaults. "4,9" gives
    // two records, with the IDs 4 and 9, in the order typed.
    r.id = parseID(piece);
    out.push_back(std::move(r));
  }
  return out;
}

// Copies the parsed flag into the record's own map type. As with the ID lists, the map is marked
// present even when it holds no header. An update that uses it replaces the whole map; headers
// already on the rule are not merged in.
ds::MapStringString headerMap(const StringMap& given) {
  ds::MapStringString m = ds::MapStringString::present();
  m.insert(given.begin(), given.end());
  return m;
}

// The ZEM groups of a -v listing, fetched once, without the filter.
std::vector<ds::ZEMGroup> zemGroups;

// The ZEM groups whose embedded rule is this one (the group's own rule ID is
// not consulted), "(id)name" per line.
std::string zemGroupsCell(const ds::RoutingRules& r) {
  // Relies on fetchForRows having filled zemGroups before the rows are drawn. It scans all groups
  // for each rule, and a group without an embedded rule is skipped by the null test. If groups 3
  // and 7 both embed rule 5, the cell of rule 5 has two lines, one for each group.
  std::vector<std::string> cells;
  for (const auto& g : zemGroups) {
    if (g.routingRules && g.routingRules->id == r.id) cells.push_back(idName(g.id, g.name));
  }
  return joinLines(cells);
}

// Gives one "(id)name" line per external route, in the order of the record. A rule without
// external routes yields no lines to join.
std::string externalRoutesCell(const ds::RoutingRules& r) {
  std::vector<std::string> cells;
  for (const auto& e : r.externalRoutes) cells.push_back(idName(e.id, e.name));
  return joinLines(cells);
}

// Unlike the other lists, joined by ", ".
std::string excludeDomainsCell(const ds::RoutingRules& r) {
  // The test for an empty cell keeps the separator off the first entry: two domains give "(1)a,
  // (2)b".
  std::string cell;
  for (const auto& d : r.excludeDomains) cell += (cell.empty() ? "" : ", ") + idName(d.id, d.fqdn);
  return cell;
}

// "name: value " per header, the trailing blank included.
std::string headersCell(const ds::RoutingRules& r) {
  std::vector<std::string> cells;
  for (const auto& [name, value] : r.headers) cells.push_back(fmt::format("{}: {} ", name, value));
  return joinLines(cells);
}

// Describes the rule to the generic verbs: its path, messages, table columns and the extra fetch
// for verbose rows. It has no flags entry, since the add and update handlers below fill the record
// themselves.
const Family<ds::RoutingRules>& routingRules() {
  using R = ds::RoutingRules;
  // Built on the first call and kept, so each caller gets a reference to the same object.
  static const Family<R> f{
      .path = [](std::string_view id) { return calls().RoutingRules(id); },
      .word = "routingRule",
      .missingTarget = "need at least a filter or RoutingRule ID",
      .noMatch = "no matching routingRules found",
      .updateQuestion = "Update %d routing rule(s)? These changes will take immediate effect",
      .deleteQuestion = "Delete %d routingRule(s)?",
      .columns =
          {
              {"ID", &R::id},
              {"Name", &R::name},
              {"DNS", &R::dns},
              {"HTTP", &R::http},
              {"Order", [](const R& r) { return joinLines(r.lookupOrder); }},
              {"Debug Headers", &R::debugHeaders},
              {"ExternalRoutes", externalRoutesCell},
              {"Exclude Domains", excludeDomainsCell, Shown::Verbose},
              {"Debug Header", &R::debugHeader, Shown::Verbose},
              {"ZEMGroups", zemGroupsCell, Shown::Verbose},
              {"Headers", headersCell, Shown::Verbose},
              {"HistoryTTL", [](const R& r) { return r.historyTTL.toString(); }, Shown::Verbose},
              {"Hist. Skip Util", &R::historySkipUtil, Shown::Verbose},
              {"Created", &R::createdAt, Shown::Verbose},
              {"Updated", &R::updatedAt, Shown::Verbose},
          },
      .ownerType = "routingrules",
      .fetchForRows =
          [](const std::vector<const R*>&) {
            // Only the verbose ZEMGroups column needs the groups, so a plain listing is spared
            // this request. The rows passed in are ignored: one fetch serves the whole table.
            if (state().verbose) zemGroups = fetchAll<ds::ZEMGroup>(calls().ZEMGroups());
          },
  };
  return f;
}

// Builds a new rule from the flag values and hands it to the generic add. Most settings are copied
// without asking changed(), so their defaults are sent too. The name is the first argument, which
// must be there.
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
  // Passing nullptr where applyUpdate passes the command means there is no changed() to consult,
  // in keeping with an add that sends its defaults.
  applyHealthCheckFlags(nullptr, r.healthCheck);
  // Sent as typed: the controller judges the types of a new rule.
  r.lookupOrder = ds::List<ds::RoutingType>::present();
  // A new rule gets at least one routing type: without an order it is the single entry Random,
  // while "History,GeoIP" gives two entries in that order.
  if (v.lookupOrder.empty()) {
    r.lookupOrder.emplace_back("Random");
  } else {
    for (std::string_view piece : splitIDs(v.lookupOrder)) r.lookupOrder.emplace_back(piece);
  }
  // The two ID lists are the exception to sending defaults: unless the flag was typed, the list
  // stays as the record constructs it and is not marked present.
  if (c.changed(kExtRoutes.Long)) r.externalRoutes = recordsFromIDs<ds::ExternalRoute>(v.extRoutes);
  if (c.changed(kExcludeDomains.Long)) r.excludeDomains = recordsFromIDs<ds::Domain>(v.excludeDomains);
  // The durations are parsed after the ID lists, so when both a route ID and a duration are
  // malformed, the ID is what gets reported.
  r.retryAfterHeader = durationFromFlag(v.retryAfter, "retry after");
  r.dnsRecordTTL = durationFromFlag(v.dnsRecordTTL, "DNS record TTL");
  r.historyTTL = durationFromFlag(v.historyTTL, "history TTL");
  // Here the interval comes before the timeout, while applyUpdate takes them the other way round.
  // Swapping them can change which error the user sees when both are wrong.
  applyHealthCheckInterval(nullptr, r.healthCheck);
  applyHealthCheckTimeout(nullptr, r.healthCheck);
  add(routingRules(), c, r);
}

// The given flags, in the order that decides which of several faults is
// reported; a clear flag wins over the value given with it.
void applyUpdate(cmdline::Command& c, ds::RoutingRules& r) {
  // Tells whether the user typed the flag. Settings that were not typed must keep the value read
  // from the controller, or an update of one setting would reset the others to flag defaults.
  const auto given = [&c](std::string_view name) { return c.changed(name); };
  // The name comes from the shared state and not from Values, because its flag is the common
  // nameFlag().
  if (given("name")) r.name = state().name;
  if (given(kDNS.Long)) r.dns = v.dns;
  if (given(kHTTP.Long)) r.http = v.http;
  // With the clear flag set, the list is not even parsed, so a malformed ID beside
  // --clear-extroutes raises no error. The same holds for the excluded domains below.
  if (given(kExtRoutes.Long) && !v.clearExtRoutes)
    r.externalRoutes = recordsFromIDs<ds::ExternalRoute>(v.extRoutes);
  if (given(kExcludeDomains.Long) && !v.clearExcludeDomains)
    r.excludeDomains = recordsFromIDs<ds::Domain>(v.excludeDomains);
  // Assigns a present but empty list, which is distinct from a list that was never set.
  if (v.clearExtRoutes) r.externalRoutes = ds::List<ds::ExternalRoute>::present();
  if (v.clearExcludeDomains) r.excludeDomains = ds::List<ds::Domain>::present();
  applyHealthCheckFlags(&c, r.healthCheck);
  // Has to come after applyHealthCheckFlags, so that clearing wins over health headers given in
  // the same command.
  if (v.clearHealthHeaders) r.healthCheck.healthCheckHeaders = {};
  if (given(kDebugHeaders.Long)) r.debugHeaders = v.debugHeaders;
  if (given(kDebugHeader.Long)) r.debugHeader = v.debugHeader;
  if (given(kLookupOrder.Long)) {
    // The typed order replaces the old one as a whole; nothing is appended to the existing
    // entries.
    r.lookupOrder = ds::List<ds::RoutingType>::present();
    for (std::string_view piece : splitIDs(v.lookupOrder)) {
      // Unlike an add, an update checks the types here. A piece passes if either form of the check
      // accepts it, and the first one that fails both ends the command. By then r already carries
      // the earlier flags, so it must not be used after the throw.
      if (!ds::ValidRoutingType(piece, false) && !ds::ValidRoutingType(piece, true))
        throw Error(fmt::format("{} is a not a valid routing type", quote(piece)));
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
  // Headers given together with --clear-headers are ignored, and the line below then empties the
  // map.
  if (given(kHeaders.Long) && !v.clearHeaders) r.headers = headerMap(v.headers);
  if (v.clearHeaders) r.headers = {};
}

// Registers the flags that add and update have in common. A new setting needs a field in Values, a
// flag constant, a line here, and a copy in both addRoutingRule and applyUpdate; without the last
// two the flag is accepted but has no effect.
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

// Add and update fill the record in their handlers: an add sends every
// setting, defaults included, and each parses its values in its own order.
void registerRoutingRule(cmdline::Command&) {
  // standardVerbs creates the commands and returns pointers to them, which are used below to
  // replace the run handlers and attach flags.
  Verbs verbs = standardVerbs(
      topLevel("routingrule"), routingRules(),
      {
          .list =
              VerbText{.shortHelp = "List routing-rules", .longHelp = "List routing-rules in the system."},
          .add = VerbText{.shortHelp = "Add new routing-rule",
                          .longHelp = "Add a new routing-rule to the system."},
          .update =
              VerbText{.shortHelp = "Update one or more routing-rules",
                       .longHelp = "Update an existing routingRule. Use flags to specify what should be "
                                   "updated."},
          .del = VerbText{.shortHelp = "Remove a routing-rule",
                          .longHelp = "Remove one or more routing-rules that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more routing-rules details",
                              .longHelp = "Show all related information for an routing-rule (JSON output)."},
      });
  verbs.add->run = handler(addRoutingRule);
  // The generic update finds the records and calls back with a rule to change, so the flag values
  // are parsed inside that callback and not beforehand.
  verbs.update->run = handler([](cmdline::Command& c, const std::vector<std::string>& args) {
    update<ds::RoutingRules>(routingRules(), c, args, [&c](ds::RoutingRules& r) { applyUpdate(c, r); });
  });
  registerRuleFlags(*verbs.add);
  registerHealthCheckFlags(*verbs.add);
  registerRuleFlags(*verbs.update);
  // The clear flags and the name flag belong to update alone: a new rule has nothing to clear and
  // takes its name from the argument.
  RegisterCommandFlag(kClearExtRoutes, *verbs.update);
  RegisterCommandFlag(kClearExcludeDomains, *verbs.update);
  RegisterCommandFlag(kClearHealthHeaders, *verbs.update);
  RegisterCommandFlag(kClearHeaders, *verbs.update);
  registerHealthCheckFlags(*verbs.update);
  RegisterCommandFlag(nameFlag(), *verbs.update);
}

}  // namespace zelk::cmd
