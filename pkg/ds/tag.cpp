/*
 * Ties the members of Tag to their JSON keys, with isStatic travelling as "static".
 */
#include "pkg/ds/tag.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(Tag, field("id", &Tag::id), field("name", &Tag::name), field("static", &Tag::isStatic),
                 field("orgId", &Tag::orgId), field("createdAt", &Tag::createdAt),
                 field("updatedAt", &Tag::updatedAt))

}  // namespace zelk::ds
