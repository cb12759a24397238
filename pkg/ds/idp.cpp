/*
 * Binds the JSON keys of an organization's identity provider and of its UID-to-role entries to
 * their members; clientSecret is the one field that carries the secret marker.
 */
#include "pkg/ds/idp.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(UIDToRole, field("uid", &UIDToRole::uid), field("roleID", &UIDToRole::roleID))

ZELK_JSON_FIELDS(IDP, field("id", &IDP::id), field("orgId", &IDP::orgId), field("clientId", &IDP::clientId),
                 field("clientSecret", &IDP::clientSecret, secret), field("baseURL", &IDP::baseURL),
                 field("scopes", &IDP::scopes), field("identifier", &IDP::identifier),
                 field("roleRequired", &IDP::roleRequired), field("createdAt", &IDP::createdAt),
                 field("updatedAt", &IDP::updatedAt), field("uidToRoles", &IDP::uidToRoles))

}  // namespace zelk::ds
