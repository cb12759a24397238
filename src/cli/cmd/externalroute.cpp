// The external routes: routing targets outside the cache fleet, each an
// endpoint with addresses for DNS answers, a base URL and location template
// for HTTP redirects, a weight and a health check.
#include <fmt/format.h>

#include "pkg/ds/external_route.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"
#include "src/cli/core/health_check.h"

namespace zelk::cmd {

namespace {

struct Values {
  std::string baseURL;
  std::string urlTemplate;
  std::string ipv4;
  std::string ipv6;
  std::string cname;
};
Values v;

const flagType<std::string> kBaseURL{"", "base-url", "Base URL for external routing", "", &v.baseURL};
const flagType<std::string> kTemplate{
    "", "template",
    "Template for custom location URL in HTTP routing (variables {{.BaseURL}}, {{.Host}}, {{.Path}})", "",
    &v.urlTemplate};
const flagType<std::string> kIPv4{"", "ipv4", "IPv4 address", "", &v.ipv4};
const flagType<std::string> kIPv6{"", "ipv6", "IPv6 address", "", &v.ipv6};
const flagType<std::string> kCNAME{"", "cname", "CNAME for DNS responses (override A/AAAA responses)", "",
                                   &v.cname};

Table externalRouteTable(const std::vector<const ds::ExternalRoute*>& routes) {
  const bool verbose = state().verbose;
  Table t;
  t.headers = {"ID", "Name", "Weight", "BaseURL", "Template", "IPv4", "IPv6", "CNAME"};
  if (verbose) t.headers.insert(t.headers.end(), {"Created", "Updated"});
  Owners owners = ownershipHeaders("externalroute");
  t.headers.insert(t.headers.end(), owners.headers.begin(), owners.headers.end());
  for (const ds::ExternalRoute* r : routes) {
    TableRow row{std::to_string(r->id),
                 r->name,
                 std::to_string(r->weight),
                 r->baseURL,
                 r->urlTemplate,
                 r->ipv4,
                 r->ipv6,
                 r->cname};
    if (verbose) {
      row.push_back(formatTime(r->createdAt));
      row.push_back(formatTime(r->updatedAt));
    }
    auto cells = addOwnersToOutput(owners.ownerships, r->id);
    row.insert(row.end(), cells.begin(), cells.end());
    t.rows.push_back(std::move(row));
  }
  return t;
}

const Family<ds::ExternalRoute>& externalRoutes() {
  static const Family<ds::ExternalRoute> f{
      .path = [](std::string_view id) { return calls().ExternalRoutes(id); },
      .missingTarget = "need at least a filter or ExternalRoute ID",
      .noMatch = "no matching externalRoutes found",
      .updateQuestion = "Changing %d external route(s), are you sure?",
      .deleteQuestion = "Delete %d externalRoute(s)?",
      .table = externalRouteTable,
  };
  return f;
}

// The route's own flags, every one when `given` is null (an add), else
// those given on that command.
void applyRouteFlags(cmdline::Command* given, ds::ExternalRoute& r) {
  const auto take = [given](std::string_view name) { return given == nullptr || given->changed(name); };
  if (given != nullptr && given->changed("name")) r.name = state().name;
  if (take(kBaseURL.Long)) r.baseURL = v.baseURL;
  if (take(kTemplate.Long)) r.urlTemplate = v.urlTemplate;
  if (take(kIPv4.Long)) r.ipv4 = v.ipv4;
  if (take(kIPv6.Long)) r.ipv6 = v.ipv6;
  if (take(kCNAME.Long)) r.cname = v.cname;
  if (take(weightFlag().Long)) r.weight = *weightFlag().Val;
  applyHealthCheckFlags(given, r.healthCheck);
}

void addExternalRoute(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::ExternalRoute r;
  r.name = args[0];
  applyRouteFlags(nullptr, r);
  applyHealthCheckInterval(nullptr, r.healthCheck);
  applyHealthCheckTimeout(nullptr, r.healthCheck);
  add(externalRoutes(), c, r);
}

void updateExternalRoute(cmdline::Command& c, const std::vector<std::string>& args) {
  update<ds::ExternalRoute>(externalRoutes(), c, args, [&c](ds::ExternalRoute& r) {
    applyRouteFlags(&c, r);
    // Unlike an add, the timeout is checked before the interval.
    applyHealthCheckTimeout(&c, r.healthCheck);
    applyHealthCheckInterval(&c, r.healthCheck);
  });
}

void registerRouteFlags(cmdline::Command& c) {
  RegisterCommandFlag(kBaseURL, c);
  RegisterCommandFlag(kTemplate, c);
  RegisterCommandFlag(kIPv4, c);
  RegisterCommandFlag(kIPv6, c);
  RegisterCommandFlag(kCNAME, c);
  RegisterCommandFlag(weightFlag(), c);
  registerHealthCheckFlags(c);
}

}  // namespace

void registerExternalRoute(cmdline::Command&) {
  auto& group = topLevel("externalroutes");

  auto& ls =
      subcommand(group, "list", {"ls", "l"}, "List external routes", "List external routes in the system.",
                 cmdline::ArgRule::none(),
                 [](cmdline::Command& c, const std::vector<std::string>&) { list(externalRoutes(), c); });
  RegisterCommandFlag(filterFlag(), ls);
  RegisterCommandFlag(verboseFlag(), ls);
  RegisterCommandFlag(acceptEmptyFlag(), ls);

  auto& add =
      subcommand(group, "add [Name]", {"a"}, "Add new external route",
                 "Add a new external route to the system.", cmdline::ArgRule::exact(1), addExternalRoute);
  registerRouteFlags(add);

  auto& upd =
      subcommand(group, "update [externalRoute-id,... | -f]", {"u"}, "Update one or more external routes",
                 "Update an existing external route. Use flags to specify what should be updated.",
                 cmdline::ArgRule::atMost(1), updateExternalRoute);
  upd.preRun = requireFlags;
  registerRouteFlags(upd);
  RegisterCommandFlag(nameFlag(), upd);
  selectionFlags(upd, true);

  auto& del = subcommand(
      group, "delete [externalRoute-id,... | -f]", {"d", "del", "rm"}, "Remove an external route",
      "Remove one or more external routes that are not in use.", cmdline::ArgRule::atMost(1),
      [](cmdline::Command& c, const std::vector<std::string>& args) { remove(externalRoutes(), c, args); });
  selectionFlags(del, true);

  auto& insp = subcommand(
      group, "inspect [externalRoute-id,... | -f]", {"i"}, "Inspect one or more external routes details",
      "Show all related information for an external route (JSON output).", cmdline::ArgRule::atMost(1),
      [](cmdline::Command&, const std::vector<std::string>& args) { inspect(externalRoutes(), args); });
  selectionFlags(insp);
  useInspectUsage(insp);
}

}  // namespace zelk::cmd
