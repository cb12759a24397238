/*
 * Binds the members of the plugin service record and of its per-router health record to their JSON
 * keys. Health entries nest as a list under the service's "health" key, each written through its
 * own field list.
 */
#include "pkg/ds/plugin_grpc.h"

namespace zelk::ds {

// The keys are wire names, so renaming a member must leave its string as it is. The three times
// are optional, which keeps "has not happened" apart from a real time.
ZELK_JSON_FIELDS(PluginGRPCHealth, field("routerId", &PluginGRPCHealth::routerId),
                 field("pluginGRPCId", &PluginGRPCHealth::pluginGRPCId),
                 field("lastConnError", &PluginGRPCHealth::lastConnError),
                 field("lastReqError", &PluginGRPCHealth::lastReqError),
                 field("lastConnErrorAt", &PluginGRPCHealth::lastConnErrorAt),
                 field("lastReqErrorAt", &PluginGRPCHealth::lastReqErrorAt),
                 field("connected", &PluginGRPCHealth::connected),
                 field("updatedAt", &PluginGRPCHealth::updatedAt))

ZELK_JSON_FIELDS(PluginGRPC, field("id", &PluginGRPC::id), field("name", &PluginGRPC::name),
                 field("uri", &PluginGRPC::uri), field("maxURILength", &PluginGRPC::maxURILength),
                 field("verifyTLS", &PluginGRPC::verifyTLS),
                 field("allowedHeaders", &PluginGRPC::allowedHeaders),
                 field("connectTimeout", &PluginGRPC::connectTimeout),
                 field("requestTimeout", &PluginGRPC::requestTimeout),
                 field("createdAt", &PluginGRPC::createdAt), field("updatedAt", &PluginGRPC::updatedAt),
                 field("health", &PluginGRPC::health))

}  // namespace zelk::ds
