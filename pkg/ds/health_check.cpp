/*
 * Gives the health-check block a JSON codec of its own.
 */
#include "pkg/ds/health_check.h"

#include "pkg/ds/detail/health_check_fields.h"

namespace zelk::ds {

ZELK_JSON_CODEC(HealthCheck)

}  // namespace zelk::ds
