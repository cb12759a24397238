// Identity providers of organizations, with their mapping of the provider's
// UIDs to roles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

struct UIDToRole {
  std::string uid;  // the UID at the provider
  std::int64_t roleID = 0;
};
ZELK_JSON_RECORD(UIDToRole)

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
ZELK_JSON_RECORD(IDP)

}  // namespace zelk::ds
