/*
 * Maps ASN routes and their tag entries to JSON; the route's shared mapping keys come from
 * ZELK_MAPPING_ROUTE_HEAD, before asnTags.
 */
#include "pkg/ds/asn_route.h"

#include "pkg/ds/detail/mapping_route_fields.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(ASNTag, field("asnRouteId", &ASNTag::asnRouteId), field("asn", &ASNTag::asn),
                 field("tagId", &ASNTag::tagId), field("weight", &ASNTag::weight), field("tag", &ASNTag::tag))

ZELK_JSON_FIELDS(ASNRoute, ZELK_MAPPING_ROUTE_HEAD, field("asnTags", &ASNRoute::asnTags))

}  // namespace zelk::ds
