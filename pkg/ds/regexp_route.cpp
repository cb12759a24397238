#include "pkg/ds/regexp_route.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(RegExpTag, field("regExpRouteId", &RegExpTag::regExpRouteId),
                 field("regExp", &RegExpTag::regExp), field("header", &RegExpTag::header),
                 field("tagId", &RegExpTag::tagId), field("weight", &RegExpTag::weight),
                 field("tag", &RegExpTag::tag))

ZELK_JSON_FIELDS(RegExpRoute, field("id", &RegExpRoute::id), field("name", &RegExpRoute::name),
                 field("reject", &RegExpRoute::reject), field("subdecision", &RegExpRoute::subdecision),
                 field("createdAt", &RegExpRoute::createdAt), field("updatedAt", &RegExpRoute::updatedAt),
                 field("regExpTags", &RegExpRoute::regExpTags))

}  // namespace zelk::ds
