// Traffic routers: their settings, health probes, trace answers and the
// deployment of a ZEM group on a router.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/certificate.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"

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
ZELK_JSON_RECORD(RouterConfig)

// The deployment of one ZEM group on one router.
struct RouterState {
  std::int64_t zemGroupId = 0;
  std::int64_t routerId = 0;
  Time deployedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RouterState)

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
ZELK_JSON_RECORD(RoutingHealth)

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
ZELK_JSON_RECORD(RouterTrace)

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
ZELK_JSON_RECORD(Router)

}  // namespace zelk::ds
