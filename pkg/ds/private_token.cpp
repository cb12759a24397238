/*
 * Binds the private token record to its JSON keys; the token text itself is one of the encoded
 * fields.
 */
#include "pkg/ds/private_token.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(PrivateToken, field("id", &PrivateToken::id), field("name", &PrivateToken::name),
                 field("token", &PrivateToken::token), field("createdAt", &PrivateToken::createdAt),
                 field("updatedAt", &PrivateToken::updatedAt))

}  // namespace zelk::ds
