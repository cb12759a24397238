// The access-rights vocabulary of the roles family: the -p/--perms entry
// grammar, the rights table that merges a role's rights with a template's
// and the entries, and the template lookup by name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/role.h"

namespace zelk::cmd {

// One -p entry, "<resource type>:<access word>" split at the first colon;
// the access word is exactly one of rw, wr, r, w, -. The resource type is
// kept as typed (any case, even empty). Throws zelk::Error with
// "Invalid format for permissions: %s\n" (no colon) or
// "Invalid permission format: %s\n, should be rw/r/w/-" (bad access word).
ds::AccessRight parsePermEntry(std::string_view entry);

// Access rights by exact resource type; a later right of a type replaces
// the earlier one and nothing is ever removed.
class RightsTable {
 public:
  void put(const ds::AccessRight& right) { rights_[right.resourceType] = right; }
  void putAll(const std::vector<ds::AccessRight>& rights) {
    for (const auto& r : rights) put(r);
  }
  // The rights, ordered by resource type; present (written as []) when empty.
  ds::List<ds::AccessRight> list() const;

 private:
  std::map<std::string, ds::AccessRight> rights_;
};

// The first template whose name equals `name` under case folding; nullptr
// when none does.
const ds::Role* findTemplate(const std::vector<ds::Role>& templates, std::string_view name);

}  // namespace zelk::cmd
