// Sessions, the body that creates a long-lived one, and the records of the
// login dialogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/account.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/org.h"
#include "pkg/ds/perm.h"
#include "pkg/ds/role.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct Session {
  std::int64_t id = 0;
  std::string uid;
  std::int64_t accountId = 0;
  std::int64_t orgId = 0;
  std::string label;
  std::string stateToken;
  std::string idpRefreshToken;
  std::int64_t kid = 0;
  SessionKind kind{};
  Time expire;  // always present
  Org org;
  Account account;
  Role role;
  std::int64_t homeOrgId = 0;  // the account's own organization while impersonating
  bool impersonate = false;
  bool roleBound = false;  // never travels

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Session)

// The body that creates a long-lived session; its keys are the field names.
struct CustomSession {
  std::string expire;  // the lifetime as duration text
  std::string label;
  std::int64_t roleID = 0;
};
ZELK_JSON_RECORD(CustomSession)

// Whether a system administrator currently impersonates an organization.
struct ImpersonationInfo {
  bool active = false;
  std::int64_t homeOrgId = 0;  // the administrator's own organization
};
ZELK_JSON_RECORD(ImpersonationInfo)

// The login body; user name and password travel beside it as basic
// authentication.
struct Credentials {
  std::string org;    // organization name or ID, empty for none
  std::string label;  // session label
  std::string totpCode;
};
ZELK_JSON_RECORD(Credentials)

// The body of MFA set-up, verification and disable; the code is sent even
// when empty.
struct MFACodeRequest {
  std::string code;
  std::int64_t accountId = 0;  // the account whose MFA an administrator disables
};
ZELK_JSON_RECORD(MFACodeRequest)

struct MFASetupResponse {
  std::string qrCodeUrl;
  std::string otpauthUrl;  // the otpauth URI to enrol
};
ZELK_JSON_RECORD(MFASetupResponse)

struct MFAVerifyResponse {
  bool enabled = false;
};
ZELK_JSON_RECORD(MFAVerifyResponse)

// The body of the organization switch.
struct SelectOrgRequest {
  std::int64_t orgId = 0;
};
ZELK_JSON_RECORD(SelectOrgRequest)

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
ZELK_JSON_RECORD(WhoAmI)

}  // namespace zelk::ds
