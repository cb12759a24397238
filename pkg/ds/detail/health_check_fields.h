// The field table of a block that records embed; only the sources of
// the embedding records include it.
#pragma once

#include "pkg/ds/health_check.h"

namespace zelk::ds {

ZELK_JSON_TABLE(HealthCheck, field("healthCheckMethod", &HealthCheck::healthCheckMethod),
                field("healthCheckPath", &HealthCheck::healthCheckPath),
                field("healthCheckStatus", &HealthCheck::healthCheckStatus),
                field("healthCheckWindowSize", &HealthCheck::healthCheckWindowSize),
                field("healthCheckThreshold", &HealthCheck::healthCheckThreshold),
                field("healthCheckStartHealthy", &HealthCheck::healthCheckStartHealthy),
                field("healthCheckInterval", &HealthCheck::healthCheckInterval),
                field("healthCheckVerifyTLS", &HealthCheck::healthCheckVerifyTLS),
                field("healthCheckTimeout", &HealthCheck::healthCheckTimeout),
                field("healthCheckHeaders", &HealthCheck::healthCheckHeaders))

}  // namespace zelk::ds
