/*
 * Binds the members of RoutingPlugin to their JSON keys; none is marked omitEmpty, so a plugin
 * that is sent back still carries its empty values.
 */
#include "pkg/ds/routing_plugin.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(RoutingPlugin, field("id", &RoutingPlugin::id), field("name", &RoutingPlugin::name),
                 field("pluginId", &RoutingPlugin::pluginId), field("pluginType", &RoutingPlugin::pluginType),
                 field("reject", &RoutingPlugin::reject), field("createdAt", &RoutingPlugin::createdAt),
                 field("updatedAt", &RoutingPlugin::updatedAt), field("plugin", &RoutingPlugin::plugin))

}  // namespace zelk::ds
