/*
 * Ties each TagRoute member to a JSON key of the same name, none marked omitEmpty.
 */
#include "pkg/ds/tag_route.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(TagRoute, field("id", &TagRoute::id), field("name", &TagRoute::name),
                 field("subdecision", &TagRoute::subdecision), field("createdAt", &TagRoute::createdAt),
                 field("updatedAt", &TagRoute::updatedAt))

}  // namespace zelk::ds
