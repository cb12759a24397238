// The routing plugins: routing targets of the type Plugin that hand the
// decision to a plugin service (a gRPC plugin service for the type grpc).
#include "pkg/ds/routing_plugin.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/family.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

namespace {

using ds::RoutingPlugin;

const Family<RoutingPlugin>& routingPlugins() {
  static const Family<RoutingPlugin> f{
      .path = [](std::string_view id) { return calls().RoutingPlugins(id); },
      .word = "RoutingPlugin",
      .missingTarget = "need at least a filter or Routing Plugin ID",
      .noMatch = "no matching Routing Plugin found",
      .updateQuestion = "Changing %d routing plugin(s) are you sure?",
      .deleteQuestion = "Delete %d Routing Plugin(s)?",
      .columns =
          {
              {"ID", &RoutingPlugin::id},
              {"Name", &RoutingPlugin::name},
              {"Reject", &RoutingPlugin::reject},
              {"Plugin Type", &RoutingPlugin::pluginType},
              {"Plugin ID", &RoutingPlugin::pluginId},
              {"Created", &RoutingPlugin::createdAt, Shown::Verbose},
              {"Updated", &RoutingPlugin::updatedAt, Shown::Verbose},
          },
      .ownerType = "routingplugin",
      // An update applies those given, in this order; the plugin service's
      // record (`plugin`) goes back as it was read. The type is sent as typed.
      .flags =
          {
              bindField<RoutingPlugin, std::string>("n", "name", "Name", &RoutingPlugin::name, "", kUpdate),
              bindDescriptor<RoutingPlugin, bool>(rejectFlag(),
                                                  [](RoutingPlugin& r, const bool& v) { r.reject = v; }),
              bindField<RoutingPlugin, std::string>("", "type", "Routing Plugin Type (grpc)",
                                                    &RoutingPlugin::pluginType),
              bindField<RoutingPlugin, std::int64_t>("", "id", "Plugin ID", &RoutingPlugin::pluginId),
          },
      .fromArgument = [](RoutingPlugin& r, const std::string& name) { r.name = name; },
      // An add sends every flag's value, defaults included.
      .addTakesEveryFlag = true,
  };
  return f;
}

}  // namespace

void registerRoutingPlugin(cmdline::Command&) {
  standardVerbs(
      topLevel("routingplugin"), routingPlugins(),
      {
          .list = VerbText{.shortHelp = "List Routing Plugins",
                           .longHelp = "List Routing Plugin configurations in the system."},
          .add = VerbText{.shortHelp = "Add new Routing Plugin",
                          .longHelp = "Add a new Routing Plugin configuration to the system."},
          .update =
              VerbText{.shortHelp = "Update one or more Routing Plugin",
                       .longHelp = "Update an existing Routing Plugin configuration. Use flags to specify "
                                   "what should be updated."},
          .del =
              VerbText{.shortHelp = "Remove a Routing Plugin",
                       .longHelp = "Remove one or more Routing Plugin configurations that are not in use."},
          .inspect = VerbText{.shortHelp = "Inspect one or more Routing Plugin details",
                              .longHelp = "Show all related information for an Routing Plugin configuration "
                                          "(JSON output)."},
      });
}

}  // namespace zelk::cmd
