#include "pkg/ds/cidr_route.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(CIDRTag, field("cidrRouteId", &CIDRTag::cidrRouteId), field("cidr", &CIDRTag::cidr),
                 field("tagId", &CIDRTag::tagId), field("weight", &CIDRTag::weight),
                 field("tag", &CIDRTag::tag))

ZELK_JSON_FIELDS(DomainMap, field("cidrRouteId", &DomainMap::cidrRouteId), field("fqdn", &DomainMap::fqdn),
                 field("cidr", &DomainMap::cidr))

ZELK_JSON_FIELDS(CIDRRoute, field("id", &CIDRRoute::id), field("name", &CIDRRoute::name),
                 field("reject", &CIDRRoute::reject), field("subdecision", &CIDRRoute::subdecision),
                 field("createdAt", &CIDRRoute::createdAt), field("updatedAt", &CIDRRoute::updatedAt),
                 field("cidrTags", &CIDRRoute::cidrTags), field("domainMaps", &CIDRRoute::domainMaps))

}  // namespace zelk::ds
