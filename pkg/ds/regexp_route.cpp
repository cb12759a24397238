/*
 * Maps regular-expression routes and their tag entries to JSON, taking the keys shared by mapping
 * routes from a common macro.
 */
#include "pkg/ds/regexp_route.h"

#include "pkg/ds/detail/mapping_route_fields.h"

namespace zelk::ds {

// An entry carries both tagId and the nested tag record, under separate keys.
ZELK_JSON_FIELDS(RegExpTag, field("regExpRouteId", &RegExpTag::regExpRouteId),
                 field("regExp", &RegExpTag::regExp), field("header", &RegExpTag::header),
                 field("tagId", &RegExpTag::tagId), field("weight", &RegExpTag::weight),
                 field("tag", &RegExpTag::tag))

ZELK_JSON_FIELDS(RegExpRoute, ZELK_MAPPING_ROUTE_HEAD, field("regExpTags", &RegExpRoute::regExpTags))

}  // namespace zelk::ds
