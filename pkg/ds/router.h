// Traffic routers: their settings, health probes, trace answers and the
// deployment of a ZEM group on a router.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/certificate.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/json.h"
#include "pkg/ds/tag.h"

namespace zelk::ds {

// The settings a router reports.
struct RouterConfig {
  std::int64_t routerId = 0;
  double latitude = 0;
  double longitude = 0;
  bool dnsRouting = false;
  bool httpRouting = false;
  bool httpsRouting = false;
  bool mgmtEnabled = false;
  std::int64_t mgmtPort = 0;
  std::string mgmtHost;
  std::int64_t httpPort = 0;
  std::string httpHost;
  std::int64_t httpsPort = 0;
  std::string httpsHost;
  std::int64_t dnsPort = 0;
  std::string dnsHost;
  bool requestLog = false;
  bool proxyHeaders = false;
  Duration historyReaperInterval;
  std::string ipv4;
  std::string ipv6;
  bool endpointGrace = false;
  Duration soaTTL;
  std::string ns;
  std::string soaMasterNS;
  std::string soaContact;
  Duration soaRefresh;
  Duration soaRetry;
  Duration soaMinimum;
  Duration soaExpire;
  bool secureCreateFSPerms = false;
};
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

// The deployment of one ZEM group on one router.
struct RouterState {
  std::int64_t zemGroupId = 0;
  std::int64_t routerId = 0;
  Time deployedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RouterState, field("zemGroupId", &RouterState::zemGroupId),
                 field("routerId", &RouterState::routerId), field("deployedAt", &RouterState::deployedAt))

// One health probe of one domain on one agent, as one router sees it.
struct RoutingHealth {
  std::int64_t routerId = 0;
  std::string routerName;
  std::int64_t agentId = 0;
  std::string agentName;
  std::int64_t domainId = 0;
  std::string domainName;
  std::string method;
  std::string url;
  std::int64_t expectedStatus = 0;
  bool grace = false;
  std::int64_t windowSize = 0;
  std::int64_t healthy = 0;  // good probes in the window
  std::int64_t threshold = 0;
  double utilizationMbps = 0;
  double score = 0;
  NodeState state{};
  std::string lastError;
  Duration avgProbeTime;
  std::optional<Time> started;
  std::optional<Time> updatedAt;
};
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

// The router trace: the request carries clientIP, domainName and path; each
// router answers with one record. Keys keep the controller's mixed spelling
// ("routerID", "traceID" beside "agentId").
struct RouterTrace {
  std::string clientIP;
  std::string domainName;
  std::string path;
  std::string traceID;
  std::string routerName;
  std::int64_t routerID = 0;
  std::string agentName;
  std::int64_t agentId = 0;
  List<std::string> trace;  // the steps of the decision
  std::string routeType;
  std::string redirectURL;
  std::string location;
  std::string redirectIPv4;
  std::string redirectIPv6;
  std::string error;
  std::string subdecision;
  std::string routeMatch;
  std::string clientGeoCity;
  double clientGeoLat = 0;
  double clientGeoLon = 0;
  double agentGeoLat = 0;
  double agentGeoLon = 0;
  Duration lookupTime;
  Duration historyTime;
};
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

struct Router {
  std::int64_t id = 0;
  std::string name;
  std::int64_t uptimeSeconds = 0;
  std::int64_t privateTokenId = 0;  // 0 for none
  TokenType accessLevel{};
  std::string sha;
  std::string configSHA;
  std::string routerVersion;
  NodeState state{};
  std::optional<Time> lastStateChange;
  std::optional<Time> lastHB;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  RouterConfig config;
  List<Tag> tags;
  List<Tag> staticTags;
  CertificateTLS certificate;  // the default certificate; id 0 for none
  List<RoutingHealth> routingHealth;

  std::string_view Table() const;  // the controller's storage table
};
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
