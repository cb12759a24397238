/*
 * Binds a shared token to its JSON keys. The private token and the owner appear twice, as an ID
 * and as a nested record, and the two forms are separate entries that nothing here keeps in step.
 */
#include "pkg/ds/shared_token.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(SharedToken, field("id", &SharedToken::id), field("name", &SharedToken::name),
                 field("token", &SharedToken::token), field("privateTokenId", &SharedToken::privateTokenId),
                 field("ownerOrgId", &SharedToken::ownerOrgId), field("createdAt", &SharedToken::createdAt),
                 field("updatedAt", &SharedToken::updatedAt),
                 field("privateToken", &SharedToken::privateToken), field("ownerOrg", &SharedToken::ownerOrg),
                 field("sharedOrgs", &SharedToken::sharedOrgs))

}  // namespace zelk::ds
