/*
 * Maps the token set to JSON and back through one table of keys, which both directions share.
 */
#include "pkg/auth/jwtset.h"

namespace zelk::auth {

// A member without an entry here stays out of the JSON, which is how id is kept from travelling.
ZELK_JSON_FIELDS(JWTSet, field("accessToken", &JWTSet::accessToken, omitEmpty),
                 field("refreshToken", &JWTSet::refreshToken, omitEmpty),
                 field("accessExpire", &JWTSet::accessExpire, omitEmpty),
                 field("refreshExpire", &JWTSet::refreshExpire, omitEmpty),
                 field("stateToken", &JWTSet::stateToken, omitEmpty),
                 field("loginURL", &JWTSet::loginURL, omitEmpty),
                 field("mfaRequired", &JWTSet::mfaRequired, omitEmpty),
                 field("mfaSetupRequired", &JWTSet::mfaSetupRequired, omitEmpty),
                 field("mfaSetupURL", &JWTSet::mfaSetupURL, omitEmpty),
                 field("mfaSetupOtpauthUrl", &JWTSet::mfaSetupOtpauthUrl, omitEmpty))

}  // namespace zelk::auth
