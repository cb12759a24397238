/*
 * Binds the JSON keys of a permission. The ID and both times are left out when empty, whereas read
 * and write are written even when false.
 */
#include "pkg/ds/perm.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(Perm, field("id", &Perm::id, omitEmpty), field("resourceType", &Perm::resourceType),
                 field("accountId", &Perm::accountId), field("orgId", &Perm::orgId),
                 field("read", &Perm::read), field("write", &Perm::write),
                 field("revokeTokens", &Perm::revokeTokens), field("createdAt", &Perm::createdAt, omitEmpty),
                 field("updatedAt", &Perm::updatedAt, omitEmpty), field("account", &Perm::account),
                 field("org", &Perm::org))

}  // namespace zelk::ds
