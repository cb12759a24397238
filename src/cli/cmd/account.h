// Flag descriptors that the account, organization and roles families share:
// each binds one process-wide variable.
#pragma once

#include <cstdint>

#include "src/cli/core/flags.h"

namespace zelk::cmd {

struct IdentityFlags {
  bool lock = false;
  std::int64_t role = 0;
};
IdentityFlags& identityFlags();

// --lock "Mark as locked" and -r/--role "role ID".
const flagType<bool>& lockFlag();
const flagType<std::int64_t>& roleFlag();

}  // namespace zelk::cmd
