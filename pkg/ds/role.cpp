/*
 * Maps roles and their access rights to JSON, the rights nesting as a list inside the role.
 */
#include "pkg/ds/role.h"

namespace zelk::ds {

// Read and write are separate flags, so a right can carry either one alone; both start as false.
ZELK_JSON_FIELDS(AccessRight, field("resourceType", &AccessRight::resourceType),
                 field("read", &AccessRight::read), field("write", &AccessRight::write))

ZELK_JSON_FIELDS(Role, field("id", &Role::id), field("name", &Role::name), field("orgId", &Role::orgId),
                 field("description", &Role::description), field("createdAt", &Role::createdAt, omitEmpty),
                 field("updatedAt", &Role::updatedAt, omitEmpty), field("accessRights", &Role::accessRights))

}  // namespace zelk::ds
