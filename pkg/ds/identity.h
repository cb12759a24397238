// The identity and access records: accounts, organizations, roles and their
// access rights, permissions, identity providers, sessions, private and
// shared tokens, and ownerships.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/json.h"

namespace zelk::ds {

struct AccessRight {
  std::string resourceType;  // a word of the permission type registry
  bool read = false;
  bool write = false;
};
ZELK_JSON_FIELDS(AccessRight, field("resourceType", &AccessRight::resourceType),
                 field("read", &AccessRight::read), field("write", &AccessRight::write))

// Also the form of a role template.
struct Role {
  std::int64_t id = 0;
  std::string name;
  std::int64_t orgId = 0;  // 0 for a system role
  std::string description;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<AccessRight> accessRights;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(Role, field("id", &Role::id), field("name", &Role::name), field("orgId", &Role::orgId),
                 field("description", &Role::description), field("createdAt", &Role::createdAt, omitEmpty),
                 field("updatedAt", &Role::updatedAt, omitEmpty), field("accessRights", &Role::accessRights))

struct Account {
  std::int64_t id = 0;
  std::string name;
  AccountType accountType{};
  std::string email;
  std::string uid;       // the user's ID at the identity provider
  std::string password;  // sent only when set
  std::string salt;
  bool locked = false;
  bool mfaEnabled = false;
  Json attributes;  // free object, null when none
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Role role;  // ID 0 for none; inside a member list, the role in that organization

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(Account, field("id", &Account::id), field("name", &Account::name),
                 field("accountType", &Account::accountType), field("email", &Account::email),
                 field("uid", &Account::uid), field("password", &Account::password, secret),
                 field("salt", &Account::salt, secret), field("locked", &Account::locked),
                 field("mfaEnabled", &Account::mfaEnabled), field("attributes", &Account::attributes),
                 field("createdAt", &Account::createdAt), field("updatedAt", &Account::updatedAt),
                 field("role", &Account::role))

struct UIDToRole {
  std::string uid;  // the UID at the provider
  std::int64_t roleID = 0;
};
ZELK_JSON_FIELDS(UIDToRole, field("uid", &UIDToRole::uid), field("roleID", &UIDToRole::roleID))

// An organization's identity provider.
struct IDP {
  std::int64_t id = 0;
  std::int64_t orgId = 0;
  std::string clientId;
  std::string clientSecret;
  std::string baseURL;
  std::string scopes;      // separated by blanks
  std::string identifier;  // the claim that holds the users' UIDs
  bool roleRequired = false;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<UIDToRole> uidToRoles;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(IDP, field("id", &IDP::id), field("orgId", &IDP::orgId), field("clientId", &IDP::clientId),
                 field("clientSecret", &IDP::clientSecret, secret), field("baseURL", &IDP::baseURL),
                 field("scopes", &IDP::scopes), field("identifier", &IDP::identifier),
                 field("roleRequired", &IDP::roleRequired), field("createdAt", &IDP::createdAt),
                 field("updatedAt", &IDP::updatedAt), field("uidToRoles", &IDP::uidToRoles))

struct Org {
  std::int64_t id = 0;
  std::string name;
  bool locked = false;
  Duration accessTTL;
  Duration refreshTTL;
  bool requireMFA = false;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<Account> accounts;  // members, each with its role here
  IDP idp;                 // ID 0 for none

  // Whether some member has the account ID.
  bool IsMember(std::int64_t accountId) const;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(Org, field("id", &Org::id), field("name", &Org::name), field("locked", &Org::locked),
                 field("accessTTL", &Org::accessTTL), field("refreshTTL", &Org::refreshTTL),
                 field("requireMFA", &Org::requireMFA), field("createdAt", &Org::createdAt),
                 field("updatedAt", &Org::updatedAt), field("accounts", &Org::accounts),
                 field("idp", &Org::idp))

inline bool Org::IsMember(std::int64_t accountId) const {
  for (const Account& a : accounts)
    if (a.id == accountId) return true;
  return false;
}

// One account's permission for one resource type.
struct Perm {
  std::int64_t id = 0;
  std::string resourceType;
  std::int64_t accountId = 0;
  std::int64_t orgId = 0;
  bool read = false;
  bool write = false;
  bool revokeTokens = false;  // revoke the account's sessions when saved; not stored
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Account account;
  Org org;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(Perm, field("id", &Perm::id, omitEmpty), field("resourceType", &Perm::resourceType),
                 field("accountId", &Perm::accountId), field("orgId", &Perm::orgId),
                 field("read", &Perm::read), field("write", &Perm::write),
                 field("revokeTokens", &Perm::revokeTokens), field("createdAt", &Perm::createdAt, omitEmpty),
                 field("updatedAt", &Perm::updatedAt, omitEmpty), field("account", &Perm::account),
                 field("org", &Perm::org))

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
ZELK_JSON_FIELDS(Session, field("id", &Session::id), field("uid", &Session::uid),
                 field("accountId", &Session::accountId), field("orgId", &Session::orgId),
                 field("label", &Session::label), field("stateToken", &Session::stateToken, secret),
                 field("idpRefreshToken", &Session::idpRefreshToken, secret), field("kid", &Session::kid),
                 field("kind", &Session::kind), field("expire", &Session::expire),
                 field("org", &Session::org), field("account", &Session::account),
                 field("role", &Session::role), field("homeOrgId", &Session::homeOrgId),
                 field("impersonate", &Session::impersonate))

// The body that creates a long-lived session; its keys are the field names.
struct CustomSession {
  std::string expire;  // the lifetime as duration text
  std::string label;
  std::int64_t roleID = 0;
};
ZELK_JSON_FIELDS(CustomSession, field("Expire", &CustomSession::expire),
                 field("Label", &CustomSession::label), field("RoleID", &CustomSession::roleID))

struct PrivateToken {
  std::int64_t id = 0;
  std::string name;
  std::string token;  // the token that components use
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(PrivateToken, field("id", &PrivateToken::id), field("name", &PrivateToken::name),
                 field("token", &PrivateToken::token), field("createdAt", &PrivateToken::createdAt),
                 field("updatedAt", &PrivateToken::updatedAt))

struct SharedToken {
  std::int64_t id = 0;
  std::string name;
  std::string token;  // given to other organizations
  std::int64_t privateTokenId = 0;
  std::int64_t ownerOrgId = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  PrivateToken privateToken;
  Org ownerOrg;
  List<Org> sharedOrgs;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(SharedToken, field("id", &SharedToken::id), field("name", &SharedToken::name),
                 field("token", &SharedToken::token), field("privateTokenId", &SharedToken::privateTokenId),
                 field("ownerOrgId", &SharedToken::ownerOrgId), field("createdAt", &SharedToken::createdAt),
                 field("updatedAt", &SharedToken::updatedAt),
                 field("privateToken", &SharedToken::privateToken), field("ownerOrg", &SharedToken::ownerOrg),
                 field("sharedOrgs", &SharedToken::sharedOrgs))

// Ties a resource to its organization and creating account.
struct Ownership {
  std::int64_t id = 0;
  std::string resourceType;
  std::int64_t resourceId = 0;
  std::int64_t accountId = 0;
  std::int64_t orgId = 0;  // 0 for the system
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Account account;
  Org org;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(Ownership, field("id", &Ownership::id), field("resourceType", &Ownership::resourceType),
                 field("resourceId", &Ownership::resourceId), field("accountId", &Ownership::accountId),
                 field("orgId", &Ownership::orgId), field("createdAt", &Ownership::createdAt),
                 field("updatedAt", &Ownership::updatedAt), field("account", &Ownership::account),
                 field("org", &Ownership::org))

}  // namespace zelk::ds
