// Ownerships: what ties a resource to its organization and creating account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/account.h"
#include "pkg/ds/org.h"
#include "pkg/json/json.h"

namespace zelk::ds {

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
ZELK_JSON_RECORD(Ownership)

}  // namespace zelk::ds
