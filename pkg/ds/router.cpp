/*
 * Binds the router records to their JSON keys: settings, group deployments, health probes, trace
 * answers and the router itself. A Router nests one RouterConfig, its tags, its certificate and a
 * list of RoutingHealth entries, and each nested record is converted through its own field list.
 * RouterState and RouterTrace stand apart and are not nested in Router. In RoutingHealth only the
 * router and agent names are marked omitEmpty, so the numeric IDs beside them remain the
 * dependable way to tell whose probe it is. Key spelling differs between records, so a key must
 * not be copied from one list to another unchecked.
 */
#include "pkg/ds/router.h"

namespace zelk::ds {

// The list follows the order of the struct's members, and that order matters wherever a record is
// filled by position, as scanBinaryToStruct does. With skip = 1, binaryFieldNames gives "Skip-0",
// "routerId", "latitude" and so on, so row field 0 is dropped, field 1 lands in routerId and field
// 2 in latitude. A field inserted in the middle shifts the later ones, and the row's columns must
// shift with it. The durations here use the plain field form, unlike the interval of
// RollingUpgrade, which goes through NanosecondsCodec.
ZELK_JSON_FIELDS(RouterConfig, field("routerId", &RouterConfig::routerId),
                 field("latitude", &RouterConfig::latitude), field("longitude", &RouterConfig::longitude),
                 field("dnsRouting", &RouterConfig::dnsRouting),
                 field("httpRouting", &RouterConfig::httpRouting),
                 field("httpsRouting", &RouterConfig::httpsRouting),
                 field("mgmtEnabled", &RouterConfig::mgmtEnabled), field("mgmtPort", &RouterConfig::mgmtPort),
                 field("mgmtHost", &RouterConfig::mgmtHost), field("httpPort", &RouterConfig::httpPort),
                 field("httpHost", &RouterConfig::httpHost), field("httpsPort", &RouterConfig::httpsPort),
                 field("httpsHost", &RouterConfig::httpsHost), field("dnsPort", &RouterConfig::dnsPort),
                 field("dnsHost", &RouterConfig::dnsHost), field("requestLog", &RouterConfig::requestLog),
                 field("proxyHeaders", &RouterConfig::proxyHeaders),
                 field("historyReaperInterval", &RouterConfig::historyReaperInterval),
                 field("ipv4", &RouterConfig::ipv4), field("ipv6", &RouterConfig::ipv6),
                 field("endpointGrace", &RouterConfig::endpointGrace), field("soaTTL", &RouterConfig::soaTTL),
                 field("ns", &RouterConfig::ns), field("soaMasterNS", &RouterConfig::soaMasterNS),
                 field("soaContact", &RouterConfig::soaContact),
                 field("soaRefresh", &RouterConfig::soaRefresh), field("soaRetry", &RouterConfig::soaRetry),
                 field("soaMinimum", &RouterConfig::soaMinimum), field("soaExpire", &RouterConfig::soaExpire),
                 field("secureCreateFSPerms", &RouterConfig::secureCreateFSPerms))

ZELK_JSON_FIELDS(RouterState, field("zemGroupId", &RouterState::zemGroupId),
                 field("routerId", &RouterState::routerId), field("deployedAt", &RouterState::deployedAt))

ZELK_JSON_FIELDS(RoutingHealth, field("routerId", &RoutingHealth::routerId),
                 field("routerName", &RoutingHealth::routerName, omitEmpty),
                 field("agentId", &RoutingHealth::agentId),
                 field("agentName", &RoutingHealth::agentName, omitEmpty),
                 field("domainId", &RoutingHealth::domainId), field("domainName", &RoutingHealth::domainName),
                 field("method", &RoutingHealth::method), field("url", &RoutingHealth::url),
                 field("expectedStatus", &RoutingHealth::expectedStatus),
                 field("grace", &RoutingHealth::grace), field("windowSize", &RoutingHealth::windowSize),
                 field("healthy", &RoutingHealth::healthy), field("threshold", &RoutingHealth::threshold),
                 field("utilizationMbps", &RoutingHealth::utilizationMbps),
                 field("score", &RoutingHealth::score), field("state", &RoutingHealth::state),
                 field("lastError", &RoutingHealth::lastError),
                 field("avgProbeTime", &RoutingHealth::avgProbeTime),
                 field("started", &RoutingHealth::started), field("updatedAt", &RoutingHealth::updatedAt))

ZELK_JSON_FIELDS(
    RouterTrace, field("clientIP", &RouterTrace::clientIP), field("domainName", &RouterTrace::domainName),
    field("path", &RouterTrace::path), field("traceID", &RouterTrace::traceID),
    field("routerName", &RouterTrace::routerName), field("routerID", &RouterTrace::routerID),
    field("agentName", &RouterTrace::agentName), field("agentId", &RouterTrace::agentId),
    field("trace", &RouterTrace::trace), field("routeType", &RouterTrace::routeType),
    field("redirectURL", &RouterTrace::redirectURL), field("location", &RouterTrace::location),
    field("redirectIPv4", &RouterTrace::redirectIPv4), field("redirectIPv6", &RouterTrace::redirectIPv6),
    field("error", &RouterTrace::error), field("subdecision", &RouterTrace::subdecision),
    field("routeMatch", &RouterTrace::routeMatch), field("clientGeoCity", &RouterTrace::clientGeoCity),
    field("clientGeoLat", &RouterTrace::clientGeoLat), field("clientGeoLon", &RouterTrace::clientGeoLon),
    field("agentGeoLat", &RouterTrace::agentGeoLat), field("agentGeoLon", &RouterTrace::agentGeoLon),
    field("lookupTime", &RouterTrace::lookupTime), field("historyTime", &RouterTrace::historyTime))

ZELK_JSON_FIELDS(Router, field("id", &Router::id), field("name", &Router::name),
                 field("uptimeSeconds", &Router::uptimeSeconds),
                 field("privateTokenId", &Router::privateTokenId), field("accessLevel", &Router::accessLevel),
                 field("sha", &Router::sha), field("configSHA", &Router::configSHA),
                 field("routerVersion", &Router::routerVersion), field("state", &Router::state),
                 field("lastStateChange", &Router::lastStateChange), field("lastHB", &Router::lastHB),
                 field("createdAt", &Router::createdAt), field("updatedAt", &Router::updatedAt),
                 field("config", &Router::config), field("tags", &Router::tags),
                 field("staticTags", &Router::staticTags), field("certificate", &Router::certificate),
                 field("routingHealth", &Router::routingHealth))

}  // namespace zelk::ds
