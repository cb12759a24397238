// Shared tokens: private tokens given to other organizations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/org.h"
#include "pkg/ds/private_token.h"
#include "pkg/json/json.h"

namespace zelk::ds {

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
ZELK_JSON_RECORD(SharedToken)

}  // namespace zelk::ds
