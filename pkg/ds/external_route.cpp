/*
 * Maps an external route to its JSON keys, with the health-check keys embedded ahead of its own.
 */
#include "pkg/ds/external_route.h"

#include "pkg/ds/detail/health_check_fields.h"

namespace zelk::ds {

// The key "template" belongs to urlTemplate, as template is a reserved word in C++. No field
// listed here is marked omitEmpty.
ZELK_JSON_FIELDS(ExternalRoute, embed(&ExternalRoute::healthCheck), field("id", &ExternalRoute::id),
                 field("weight", &ExternalRoute::weight), field("name", &ExternalRoute::name),
                 field("baseURL", &ExternalRoute::baseURL), field("template", &ExternalRoute::urlTemplate),
                 field("ipv4", &ExternalRoute::ipv4), field("ipv6", &ExternalRoute::ipv6),
                 field("cname", &ExternalRoute::cname), field("createdAt", &ExternalRoute::createdAt),
                 field("updatedAt", &ExternalRoute::updatedAt))

}  // namespace zelk::ds
