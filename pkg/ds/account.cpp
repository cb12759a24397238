/*
 * Maps an account to JSON and back; the role goes in as a nested object through its own record.
 */
#include "pkg/ds/account.h"

namespace zelk::ds {

// Password and salt carry the secret mark, and a new credential field needs it too.
ZELK_JSON_FIELDS(Account, field("id", &Account::id), field("name", &Account::name),
                 field("accountType", &Account::accountType), field("email", &Account::email),
                 field("uid", &Account::uid), field("password", &Account::password, secret),
                 field("salt", &Account::salt, secret), field("locked", &Account::locked),
                 field("mfaEnabled", &Account::mfaEnabled), field("attributes", &Account::attributes),
                 field("createdAt", &Account::createdAt), field("updatedAt", &Account::updatedAt),
                 field("role", &Account::role))

}  // namespace zelk::ds
