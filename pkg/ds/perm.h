// Permissions: one account's access to one resource type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "pkg/ds/account.h"
#include "pkg/ds/org.h"
#include "pkg/json/json.h"

namespace zelk::ds {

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
ZELK_JSON_RECORD(Perm)

// The answer of the requirements query: for each resource type asked about,
// the names of the permissions it requires (the values are the controller's
// and not read).
using PermRequirements = std::map<std::string, std::map<std::string, bool>>;

}  // namespace zelk::ds
