// Routing rules: how traffic routers choose a cache node for a client, with
// the decision types in the order they are tried; the routing commands send it back whole (as fetched,
// changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/external_route.h"
#include "pkg/ds/health_check.h"
#include "pkg/ds/types.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// A routing rule: probing settings, router behaviour and the decision types
// in the order they are tried.
struct RoutingRules {
  HealthCheck healthCheck;
  std::int64_t id = 0;
  std::string name;
  bool dns = false;
  bool http = false;
  Duration retryAfterHeader;
  bool debugHeaders = false;
  std::string debugHeader;  // debug headers only for requests carrying this header
  Duration historyTTL;
  bool historySkipUtil = false;
  MapStringString headers;
  List<RoutingType> lookupOrder;
  Duration dnsRecordTTL;
  std::int64_t dnsNoOfReplies = 0;
  std::int64_t ipv4MinMask = 0;
  std::int64_t ipv6MinMask = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<Domain> excludeDomains;
  List<ExternalRoute> externalRoutes;

  // A copy of the health-check settings, apart from the rule.
  HealthCheck HealthCheckConf() const { return healthCheck; }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RoutingRules)

}  // namespace zelk::ds
