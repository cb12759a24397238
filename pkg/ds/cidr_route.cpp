/*
 * Lists the JSON keys of the CIDR route records. CIDRRoute puts the shared ZELK_MAPPING_ROUTE_HEAD
 * fields before its own two lists, and no field named here is marked omitEmpty, so zeros and empty
 * texts are written.
 */
#include "pkg/ds/cidr_route.h"

#include "pkg/ds/detail/mapping_route_fields.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(CIDRTag, field("cidrRouteId", &CIDRTag::cidrRouteId), field("cidr", &CIDRTag::cidr),
                 field("tagId", &CIDRTag::tagId), field("weight", &CIDRTag::weight),
                 field("tag", &CIDRTag::tag))

ZELK_JSON_FIELDS(DomainMap, field("cidrRouteId", &DomainMap::cidrRouteId), field("fqdn", &DomainMap::fqdn),
                 field("cidr", &DomainMap::cidr))

ZELK_JSON_FIELDS(CIDRRoute, ZELK_MAPPING_ROUTE_HEAD, field("cidrTags", &CIDRRoute::cidrTags),
                 field("domainMaps", &CIDRRoute::domainMaps))

}  // namespace zelk::ds
