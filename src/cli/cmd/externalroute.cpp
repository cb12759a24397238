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

// Storage the flag definitions below point into. Add and update register the same definitions and
// so share these strings. An empty string cannot tell an omitted flag from one given as empty,
// which is why applyRouteFlags also asks the command what was given.
struct Values {
  std::string baseURL;
  std::string urlTemplate;
  std::string ipv4;
  std::string ipv6;
  std::string cname;
};
// Stands above the flag constants because they take the addresses of its members; objects in one
// source file are initialised in order of definition, so the strings exist before anything points
// at them.
Values v;

// Each constant serves twice: registerRouteFlags attaches it to a command, and applyRouteFlags
// looks it up by its Long name, so the spelling of a flag is kept in one place.
const flagType<std::string> kBaseURL{"", "base-url", "Base URL for external routing", "", &v.baseURL};
const flagType<std::string> kTemplate{
    "", "template",
    "Template for custom location URL in HTTP routing (variables {{.BaseURL}}, {{.Host}}, {{.Path}})", "",
    &v.urlTemplate};
const flagType<std::string> kIPv4{"", "ipv4", "IPv4 address", "", &v.ipv4};
const flagType<std::string> kIPv6{"", "ipv6", "IPv6 address", "", &v.ipv6};
const flagType<std::string> kCNAME{"", "cname", "CNAME for DNS responses (override A/AAAA responses)", "",
                                   &v.cname};

// Unlike a family that binds its flags, this one has no flags and no fromArgument entry. The
// handlers below move the settings into the record themselves.
const Family<ds::ExternalRoute>& externalRoutes() {
  static const Family<ds::ExternalRoute> f{
      .path = [](std::string_view id) { return calls().ExternalRoutes(id); },
      .word = "externalRoute",
      .missingTarget = "need at least a filter or ExternalRoute ID",
      .noMatch = "no matching externalRoutes found",
      .updateQuestion = "Changing %d external route(s), are you sure?",
      .deleteQuestion = "Delete %d externalRoute(s)?",
      .columns =
          {
              {"ID", &ds::ExternalRoute::id},
              {"Name", &ds::ExternalRoute::name},
              {"Weight", &ds::ExternalRoute::weight},
              {"BaseURL", &ds::ExternalRoute::baseURL},
              {"Template", &ds::ExternalRoute::urlTemplate},
              {"IPv4", &ds::ExternalRoute::ipv4},
              {"IPv6", &ds::ExternalRoute::ipv6},
              {"CNAME", &ds::ExternalRoute::cname},
              {"Created", &ds::ExternalRoute::createdAt, Shown::Verbose},
              {"Updated", &ds::ExternalRoute::updatedAt, Shown::Verbose},
          },
      .ownerType = "externalroute",
  };
  return f;
}

// The route's own flags, every one when `given` is null (an add), else
// those given on that command.
void applyRouteFlags(cmdline::Command* given, ds::ExternalRoute& r) {
  // The null test comes first, so given is not dereferenced on an add. There every setting is
  // taken; on an update with only --weight given, the assignments below change r.weight and leave
  // the other fields as they were.
  const auto take = [given](std::string_view name) { return given == nullptr || given->changed(name); };
  // The name stands apart from take: on an add it comes from the positional argument, and taking
  // it here would overwrite that with the flag's value.
  if (given != nullptr && given->changed("name")) r.name = state().name;
  // On an update, --base-url with an empty text counts as given and empties the field, while
  // leaving the flag out keeps the present value. The same holds for the four text settings after
  // it.
  if (take(kBaseURL.Long)) r.baseURL = v.baseURL;
  if (take(kTemplate.Long)) r.urlTemplate = v.urlTemplate;
  if (take(kIPv4.Long)) r.ipv4 = v.ipv4;
  if (take(kIPv6.Long)) r.ipv6 = v.ipv6;
  if (take(kCNAME.Long)) r.cname = v.cname;
  if (take(weightFlag().Long)) r.weight = *weightFlag().Val;
  applyHealthCheckFlags(given, r.healthCheck);
}

// Indexes args[0] without a check, so the command's argument rule must guarantee at least one
// argument.
void addExternalRoute(cmdline::Command& c, const std::vector<std::string>& args) {
  ds::ExternalRoute r;
  r.name = args[0];
  // The null command selects every setting, so flags left out contribute their defaults to the new
  // record.
  applyRouteFlags(nullptr, r);
  // The two durations are applied here and not in applyRouteFlags because add and update take them
  // in opposite orders.
  applyHealthCheckInterval(nullptr, r.healthCheck);
  applyHealthCheckTimeout(nullptr, r.healthCheck);
  add(externalRoutes(), c, r);
}

void updateExternalRoute(cmdline::Command& c, const std::vector<std::string>& args) {
  update<ds::ExternalRoute>(externalRoutes(), c, args, [&c](ds::ExternalRoute& r) {
    // Passing the command limits the change to flags that were given; the rest of r goes back as
    // it came in.
    applyRouteFlags(&c, r);
    // Unlike an add, the timeout is checked before the interval.
    applyHealthCheckTimeout(&c, r.healthCheck);
    applyHealthCheckInterval(&c, r.healthCheck);
  });
}

// Shared by add and update so that both offer the same settings. The name flag is left out, since
// only update takes it.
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

// Add and update fill the record in their handlers: an add sends every
// setting, defaults included, and each parses the health-check durations in
// its own order.
void registerExternalRoute(cmdline::Command&) {
  Verbs verbs = standardVerbs(
      topLevel("externalroutes"), externalRoutes(),
      {
          .list = VerbText{.shortHelp = "List external routes",
                           .longHelp = "List external routes in the system."},
          .add = VerbText{.shortHelp = "Add new external route",
                          .longHelp = "Add a new external route to the system."},
          .update =
              VerbText{.shortHelp = "Update one or more external routes",
                       .longHelp = "Update an existing external route. Use flags to specify what should be "
                                   "updated."},
          .del = VerbText{.shortHelp = "Remove an external route",
                          .longHelp = "Remove one or more external routes that are not in use."},
          .inspect =
              VerbText{.shortHelp = "Inspect one or more external routes details",
                       .longHelp = "Show all related information for an external route (JSON output)."},
      });
  // Replaces the standard handlers, so this must follow standardVerbs, which creates the commands.
  // List, delete and inspect keep theirs.
  verbs.add->run = handler(addExternalRoute);
  verbs.update->run = handler(updateExternalRoute);
  registerRouteFlags(*verbs.add);
  registerRouteFlags(*verbs.update);
  // Only update has --name; an add gets the name as its argument.
  RegisterCommandFlag(nameFlag(), *verbs.update);
}

}  // namespace zelk::cmd
