// Accounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/role.h"
#include "pkg/json/free.h"
#include "pkg/json/json.h"

namespace zelk::ds {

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
  FreeJson attributes;  // free object, null when none
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Role role;  // ID 0 for none; inside a member list, the role in that organization

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Account)

}  // namespace zelk::ds
