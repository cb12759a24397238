// External routes: routing targets outside the cache fleet; the routing commands send it back whole (as
// fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/health_check.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// A target outside the cache fleet.
struct ExternalRoute {
  HealthCheck healthCheck;
  std::int64_t id = 0;
  std::int64_t weight = 0;  // the highest weight has the highest priority
  std::string name;
  std::string baseURL;      // base address for HTTP routing
  std::string urlTemplate;  // location URL of redirects, with BaseURL, Host and Path
  std::string ipv4;
  std::string ipv6;
  std::string cname;  // replaces the A and AAAA answers
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  // A copy of the health-check settings, apart from the route.
  HealthCheck HealthCheckConf() const { return healthCheck; }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ExternalRoute)

}  // namespace zelk::ds
