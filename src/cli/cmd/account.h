// Flag descriptors that the account, organization and roles families share:
// each binds one process-wide variable.
#pragma once

#include <cstdint>

#include "src/cli/cmd/family.h"
#include "src/cli/cmd/flags.h"

namespace zelk::cmd {

struct IdentityFlags {
  bool lock = false;
  std::int64_t role = 0;
};
IdentityFlags& identityFlags();

// --lock "Mark as locked" and -r/--role "role ID".
const flagType<bool>& lockFlag();
const flagType<std::int64_t>& roleFlag();

// The list that closes a change: without the filter query, still limited to
// the selected records, and never a no-match failure.
template <class R>
void closingList(const Family<R>& f, cmdline::Command& c) {
  auto& s = state();
  s.filterMap.clear();
  s.emptyListAllowed = true;
  list(f, c);
}

}  // namespace zelk::cmd
