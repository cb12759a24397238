/*
 * Binds the JSON keys of an ownership; no field is marked omitEmpty, so unset times and the
 * system's orgId of 0 keep their keys.
 */
#include "pkg/ds/ownership.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(Ownership, field("id", &Ownership::id), field("resourceType", &Ownership::resourceType),
                 field("resourceId", &Ownership::resourceId), field("accountId", &Ownership::accountId),
                 field("orgId", &Ownership::orgId), field("createdAt", &Ownership::createdAt),
                 field("updatedAt", &Ownership::updatedAt), field("account", &Ownership::account),
                 field("org", &Ownership::org))

}  // namespace zelk::ds
