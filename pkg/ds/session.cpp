/*
 * Binds the session record and the bodies of the login dialogue to their JSON keys. The key texts
 * are the contract with the other side and need not match the member: WhoAmI's perms travels as
 * permissions, and CustomSession's keys start with a capital. Entries marked omitEmpty, such as
 * totpCode, leave their key out when the value is empty, so a login without a code sends only org
 * and label.
 */
#include "pkg/ds/session.h"

namespace zelk::ds {

// roleBound has no entry here, which is what keeps it in memory only; adding one would put it on
// the wire. The state token and the identity provider's refresh token carry the secret mark, which
// must stay with them if the list is rearranged.
ZELK_JSON_FIELDS(Session, field("id", &Session::id), field("uid", &Session::uid),
                 field("accountId", &Session::accountId), field("orgId", &Session::orgId),
                 field("label", &Session::label), field("stateToken", &Session::stateToken, secret),
                 field("idpRefreshToken", &Session::idpRefreshToken, secret), field("kid", &Session::kid),
                 field("kind", &Session::kind), field("expire", &Session::expire),
                 field("org", &Session::org), field("account", &Session::account),
                 field("role", &Session::role), field("homeOrgId", &Session::homeOrgId),
                 field("impersonate", &Session::impersonate))

ZELK_JSON_FIELDS(CustomSession, field("Expire", &CustomSession::expire),
                 field("Label", &CustomSession::label), field("RoleID", &CustomSession::roleID))

ZELK_JSON_FIELDS(ImpersonationInfo, field("active", &ImpersonationInfo::active),
                 field("homeOrgId", &ImpersonationInfo::homeOrgId))

ZELK_JSON_FIELDS(Credentials, field("org", &Credentials::org), field("label", &Credentials::label),
                 field("totpCode", &Credentials::totpCode, omitEmpty))

ZELK_JSON_FIELDS(MFACodeRequest, field("code", &MFACodeRequest::code),
                 field("accountId", &MFACodeRequest::accountId, omitEmpty))

ZELK_JSON_FIELDS(MFASetupResponse, field("qrCodeUrl", &MFASetupResponse::qrCodeUrl),
                 field("otpauthUrl", &MFASetupResponse::otpauthUrl))

ZELK_JSON_FIELDS(MFAVerifyResponse, field("enabled", &MFAVerifyResponse::enabled))

ZELK_JSON_FIELDS(SelectOrgRequest, field("orgId", &SelectOrgRequest::orgId))

ZELK_JSON_FIELDS(WhoAmI, field("account", &WhoAmI::account), field("org", &WhoAmI::org),
                 field("attachedOrgs", &WhoAmI::attachedOrgs), field("permissions", &WhoAmI::perms),
                 field("addons", &WhoAmI::addons), field("impersonation", &WhoAmI::impersonation),
                 field("intermediateLogin", &WhoAmI::intermediateLogin, omitEmpty))

}  // namespace zelk::ds
