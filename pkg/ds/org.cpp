/*
 * Tests organization membership and binds the JSON keys of Org, its accounts and identity provider
 * included.
 */
#include "pkg/ds/org.h"

namespace zelk::ds {

bool Org::IsMember(std::int64_t accountId) const {
  // Only the list held in this record counts: while accounts is empty, the answer is false for
  // every ID.
  for (const Account& a : accounts)
    if (a.id == accountId) return true;
  return false;
}

ZELK_JSON_FIELDS(Org, field("id", &Org::id), field("name", &Org::name), field("locked", &Org::locked),
                 field("accessTTL", &Org::accessTTL), field("refreshTTL", &Org::refreshTTL),
                 field("requireMFA", &Org::requireMFA), field("createdAt", &Org::createdAt),
                 field("updatedAt", &Org::updatedAt), field("accounts", &Org::accounts),
                 field("idp", &Org::idp))

}  // namespace zelk::ds
