// Records of the login dialogue and of session handling.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/ds/identity.h"
#include "pkg/ds/json.h"

namespace zelk::ds {

// Whether a system administrator currently impersonates an organization.
struct ImpersonationInfo {
  bool active = false;
  std::int64_t homeOrgId = 0;  // the administrator's own organization
};
ZELK_JSON_FIELDS(ImpersonationInfo, field("active", &ImpersonationInfo::active),
                 field("homeOrgId", &ImpersonationInfo::homeOrgId))

// The login body; user name and password travel beside it as basic
// authentication.
struct Credentials {
  std::string org;    // organization name or ID, empty for none
  std::string label;  // session label
  std::string totpCode;
};
ZELK_JSON_FIELDS(Credentials, field("org", &Credentials::org), field("label", &Credentials::label),
                 field("totpCode", &Credentials::totpCode, omitEmpty))

// The body of MFA set-up, verification and disable; the code is sent even
// when empty.
struct MFACodeRequest {
  std::string code;
  std::int64_t accountId = 0;  // the account whose MFA an administrator disables
};
ZELK_JSON_FIELDS(MFACodeRequest, field("code", &MFACodeRequest::code),
                 field("accountId", &MFACodeRequest::accountId, omitEmpty))

struct MFASetupResponse {
  std::string qrCodeUrl;
  std::string otpauthUrl;  // the otpauth URI to enrol
};
ZELK_JSON_FIELDS(MFASetupResponse, field("qrCodeUrl", &MFASetupResponse::qrCodeUrl),
                 field("otpauthUrl", &MFASetupResponse::otpauthUrl))

struct MFAVerifyResponse {
  bool enabled = false;
};
ZELK_JSON_FIELDS(MFAVerifyResponse, field("enabled", &MFAVerifyResponse::enabled))

// The body of the organization switch.
struct SelectOrgRequest {
  std::int64_t orgId = 0;
};
ZELK_JSON_FIELDS(SelectOrgRequest, field("orgId", &SelectOrgRequest::orgId))

// The answer of whoami.
struct WhoAmI {
  Account account;
  Org org;                 // the current organization; an ID of 0 or less means none
  List<Org> attachedOrgs;  // the organizations the account may select
  List<Perm> perms;
  List<std::string> addons;
  ImpersonationInfo impersonation;
  bool intermediateLogin = false;
};
ZELK_JSON_FIELDS(WhoAmI, field("account", &WhoAmI::account), field("org", &WhoAmI::org),
                 field("attachedOrgs", &WhoAmI::attachedOrgs), field("permissions", &WhoAmI::perms),
                 field("addons", &WhoAmI::addons), field("impersonation", &WhoAmI::impersonation),
                 field("intermediateLogin", &WhoAmI::intermediateLogin, omitEmpty))

}  // namespace zelk::ds
