// Organizations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/account.h"
#include "pkg/ds/idp.h"
#include "pkg/json/json.h"

namespace zelk::ds {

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
ZELK_JSON_RECORD(Org)

}  // namespace zelk::ds
