// Health probing of cache nodes and external targets, a block that the routing
// rules and external routes embed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/types.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// Health probing of cache nodes or external targets. It has no key of its
// own: records embed it, and its keys come first at their top level.
struct HealthCheck {
  std::string healthCheckMethod;
  std::string healthCheckPath;
  std::int64_t healthCheckStatus = 0;
  std::int64_t healthCheckWindowSize = 0;
  std::int64_t healthCheckThreshold = 0;  // good results in the window before healthy
  bool healthCheckStartHealthy = false;
  Duration healthCheckInterval;
  bool healthCheckVerifyTLS = false;
  Duration healthCheckTimeout;
  MapStringString healthCheckHeaders;
};
ZELK_JSON_RECORD(HealthCheck)

}  // namespace zelk::ds
