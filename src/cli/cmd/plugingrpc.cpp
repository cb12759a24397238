// The gRPC plugin services that routing plugins of the type grpc call, and
// their health: the connection state of each router towards each service.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/router.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "src/cli/core/family.h"
#include "src/cli/core/health_check.h"

namespace zelk::cmd {

namespace {

using ds::PluginGRPC;

// Every piece as typed, empty ones included: "" gives one empty header.
ds::List<std::string> allowedHeaders(const std::string& value) {
  // The list starts out present, which sets a given flag apart from the absent list of an add
  // without it. Since pieces are kept as typed, "a,,b" gives three headers: "a", an empty one and
  // "b".
  auto out = ds::List<std::string>::present();
  for (std::string_view piece : splitAll(value, ',')) out.emplace_back(piece);
  return out;
}

// --allowed-headers goes into an add only when given; without it the list
// is absent.
BoundFlag<PluginGRPC> allowedHeadersFlag() {
  // The setter assigns a new list instead of appending, so on an update the given headers replace
  // all the stored ones; to keep an old header it has to be typed again.
  auto b = bindFieldWith<PluginGRPC, std::string>(
      "", "allowed-headers", "Comma separated list of allowed client request headers, sent to gRPC service",
      [](PluginGRPC& r, const std::string& v) { r.allowedHeaders = allowedHeaders(v); });
  // The original apply is moved into the capture before the wrapper is assigned to b.apply, so the
  // wrapper owns it and calls the original, not itself.
  b.apply = [apply = std::move(b.apply)](cmdline::Command& c, PluginGRPC& r) {
    // An add applies every flag, given or not. Without this test an untouched flag would still run
    // the setter, and the service would be sent with a present list instead of an absent one.
    if (c.changed("allowed-headers")) apply(c, r);
  };
  return b;
}

// The one descriptor that the standard verbs, the update loop and the health table all read, so a
// path, text or flag changed here changes for each of them.
const Family<PluginGRPC>& pluginGRPCs() {
  using S = Shown;
  // Built on the first call and kept for the life of the process, which lets callers hold the
  // returned reference. The calls() lookup sits inside the path lambda, so it runs when a path is
  // needed and not while the descriptor is built.
  static const Family<PluginGRPC> f{
      .path = [](std::string_view id) { return calls().PluginGRPCs(id); },
      .word = "plugin-grpc",
      .missingTarget = "need at least a filter or grpc ID",
      .noMatch = "no matching grpc found",
      .updateQuestion = "Changing gRPC settings, are you sure?",
      .deleteQuestion = "Delete %d grpc(s)?",
      .columns =
          {
              {"ID", &PluginGRPC::id},
              {"Name", &PluginGRPC::name},
              {"URI", &PluginGRPC::uri},
              {"Connect Timeout", [](const PluginGRPC& r) { return r.connectTimeout.toString(); }},
              {"Request Timeout", [](const PluginGRPC& r) { return r.requestTimeout.toString(); }},
              {"Verify TLS", &PluginGRPC::verifyTLS, S::Verbose},
              {"Max URI Length", &PluginGRPC::maxURILength, S::Verbose},
              {"Allowed Headers",
               [](const PluginGRPC& r) { return fmt::format("{}", fmt::join(r.allowedHeaders, ",")); },
               S::Verbose},
              {"Created", &PluginGRPC::createdAt, S::Verbose},
              {"Updated", &PluginGRPC::updatedAt, S::Verbose},
          },
      .ownerType = "plugingrpc",
      // In the order an update applies them; an add takes every one but
      // the name, defaults included, and the headers only when given.
      .flags =
          {
              bindField<PluginGRPC, std::string>("n", "name", "Name", &PluginGRPC::name, "", kUpdate),
              allowedHeadersFlag(),
              bindField<PluginGRPC, std::string>("", "uri", "URI for the gRPC service", &PluginGRPC::uri),
              bindField<PluginGRPC, bool>("", "verify-tls", "Verify TLS for gRPC service",
                                          &PluginGRPC::verifyTLS, true),
              bindField<PluginGRPC, std::int64_t>(
                  "", "max-uri-length", "Max URI length for client requests, sent to the gRPC service",
                  &PluginGRPC::maxURILength, 2000),
              bindFieldWith<PluginGRPC, std::string>(
                  "", "connect-timeout", "Connection timeout",
                  [](PluginGRPC& r, const std::string& v) {
                    // The flag stays text until it is applied, so on an add the default "2s" goes
                    // through the same conversion as a typed value.
                    r.connectTimeout = durationFromFlag(v, "connect timeout");
                  },
                  "2s"),
              bindFieldWith<PluginGRPC, std::string>(
                  "", "request-timeout", "Request timeout",
                  [](PluginGRPC& r, const std::string& v) {
                    // Converted like the connect timeout, with "500ms" as the default for an add.
                    // An update without this flag leaves the stored duration alone.
                    r.requestTimeout = durationFromFlag(v, "request timeout");
                  },
                  "500ms"),
          },
      .fromArgument = [](PluginGRPC& r, const std::string& name) { r.name = name; },
      .addTakesEveryFlag = true,
  };
  return f;
}

// The question is asked for every service once its flags are applied; a no
// stops at once, the services sent before it staying changed, no list.
void updatePluginGRPC(cmdline::Command& c, const std::vector<std::string>& args) {
  const auto& f = pluginGRPCs();
  // The full records are fetched before the first question, because the request body below is the
  // stored service with the flags laid over it.
  auto services = resolveOrFail(f, args);
  for (PluginGRPC& r : services) {
    // The flags change the local record in place, so fields without a given flag go back with
    // their stored values. With only --uri given, for example, the name, timeouts and headers are
    // sent as they were fetched. Nothing reaches the controller until the PUT.
    applyFlags(f, c, kUpdate, r);
    // This question has no %d, so it is passed on without filling in a count. It comes up once per
    // service: three services mean up to three questions.
    if (!confirmed(f.updateQuestion)) return;
    // Each service gets its own request, with its ID in the path and the whole changed record as
    // the body.
    sendRecord("PUT", f.path(std::to_string(r.id)), r);
  }
  closingList(f, c);
}

// One row per health entry of every service the filtered list returns,
// naming the router.
void healthPluginGRPC(cmdline::Command& c, const std::vector<std::string>&) {
  const auto& f = pluginGRPCs();
  auto services = fetchList(f);
  // A health entry carries only the router's ID. Fetching all routers once gives the names for
  // every row without a request per entry.
  auto routers = fetchAll<ds::Router>(calls().Routers());
  // The owner headers and the ownerships behind them come from one call; the headers extend the
  // table's head, the ownerships fill the matching cells of each row.
  Owners owners = ownershipHeaders(f.ownerType);
  std::vector<std::string> headers{"ID",
                                   "Name",
                                   "Router",
                                   "Connected",
                                   "Last Connection Error",
                                   "Last Connection Timestamp",
                                   "Last Request Error",
                                   "Last Request Error Timestamp",
                                   "Updated"};
  // The owner columns follow the nine fixed ones, so each row below must also put its nine fixed
  // cells first and its owner cells last.
  headers.insert(headers.end(), owners.headers.begin(), owners.headers.end());
  // The result holds pointers to the records, so services must stay alive and unchanged until the
  // rows are built. Two shown services with three health entries each give six rows.
  auto shown = shownRecords(services);
  TableRows rows;
  for (const PluginGRPC* s : shown) {
    for (const auto& h : s->health) {
      auto router = std::find_if(routers.begin(), routers.end(),
                                 [&](const ds::Router& r) { return r.id == h.routerId; });
      // The cells must keep the order of the headers above. An entry whose router ID matches none
      // of the fetched routers still gets its row, with an empty Router cell.
      TableRow row{std::to_string(s->id),
                   s->name,
                   router == routers.end() ? std::string() : idName(router->id, router->name),
                   cellText(h.connected),
                   h.lastConnError,
                   formatTime(h.lastConnErrorAt),
                   h.lastReqError,
                   formatTime(h.lastReqErrorAt),
                   formatTime(h.updatedAt)};
      // Ownership belongs to the service, not to the router, so the same owner cells repeat on
      // each of a service's health rows.
      auto cells = addOwnersToOutput(owners.ownerships, s->id);
      row.insert(row.end(), cells.begin(), cells.end());
      rows.push_back(std::move(row));
    }
  }
  // Services without health entries count as found: they give no row.
  checkNoMatch(c, shown.size(), f.noMatch);
  ppTable(headers, rows);
}

}  // namespace

void registerPluginGRPC(cmdline::Command&) {
  auto& group = topLevel("plugingrpc");
  // The returned verbs are kept because the update verb still needs its own handler below.
  Verbs verbs = standardVerbs(
      group, pluginGRPCs(),
      {
          .list = VerbText{.shortHelp = "List grpc plugins",
                           .longHelp = "List grpc plugin configurations in the system."},
          .add = VerbText{.shortHelp = "Add new grpc plugin",
                          .longHelp = "Add a new grpc plugin configuration to the system."},
          .update =
              VerbText{.shortHelp = "Update one or more grpc plugins",
                       .longHelp = "Update an existing grpc plugin configuration. Use flags to specify what "
                                   "should be updated."},
          .del = VerbText{.shortHelp = "Remove a grpc plugin",
                          .longHelp = "Remove one or more grpc plugin configurations that are not in use."},
          .inspect =
              VerbText{.shortHelp = "Inspect one or more grpc plugin details",
                       .longHelp = "Show all related information for an grpc plugin configuration (JSON "
                                   "output)."},
      });
  // Replaces the update handler with the loop that asks before each service. It has to come after
  // standardVerbs, which creates the verb.
  verbs.update->run = handler(updatePluginGRPC);
  // The usage line shows IDs, but the services are chosen with -f alone.
  auto& health =
      subcommand(group, "health [pgrpc-id,... | -f]", {"health"}, "List grpc plugins health",
                 "List grpc plugin health for all routers.", cmdline::ArgRule::none(), healthPluginGRPC);
  // The handler ignores its arguments and the argument rule allows none, so these flags are the
  // way to narrow the services that fetchList returns.
  selectionFlags(health);
}

}  // namespace zelk::cmd
