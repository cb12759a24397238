#include "pkg/ds/asn_route.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(ASNTag, field("asnRouteId", &ASNTag::asnRouteId), field("asn", &ASNTag::asn),
                 field("tagId", &ASNTag::tagId), field("weight", &ASNTag::weight), field("tag", &ASNTag::tag))

ZELK_JSON_FIELDS(ASNRoute, field("id", &ASNRoute::id), field("name", &ASNRoute::name),
                 field("reject", &ASNRoute::reject), field("subdecision", &ASNRoute::subdecision),
                 field("createdAt", &ASNRoute::createdAt), field("updatedAt", &ASNRoute::updatedAt),
                 field("asnTags", &ASNRoute::asnTags))

}  // namespace zelk::ds
