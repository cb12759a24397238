/*
 * Turns -p entries into access rights, lists a rights table in key order and finds a template by
 * name, the pieces from which the roles commands build a role's permissions.
 */
#include <fmt/format.h>

#include "pkg/helpers/fold.h"
#include "src/cli/cmd/role.h"
#include "src/cli/core/core.h"

namespace zelk::cmd {

ds::AccessRight parsePermEntry(std::string_view entry) {
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos)
    throw Error(fmt::format("Invalid format for permissions: {}\n", entry));
  // Only the first colon splits, so a:b:r leaves the word b:r, which is refused below.
  const std::string_view word = entry.substr(colon + 1);
  ds::AccessRight right;
  right.resourceType = std::string(entry.substr(0, colon));
  if (word == "rw" || word == "wr") {
    right.read = right.write = true;
  } else if (word == "r") {
    right.read = true;
  } else if (word == "w") {
    right.write = true;
  } else if (word != "-") {
    throw Error(fmt::format("Invalid permission format: {}\n, should be rw/r/w/-", word));
  }
  return right;
}

ds::List<ds::AccessRight> RightsTable::list() const {
  auto out = ds::List<ds::AccessRight>::present();
  for (const auto& [type, right] : rights_) out.push_back(right);
  return out;
}

const ds::Role* findTemplate(const std::vector<ds::Role>& templates, std::string_view name) {
  for (const auto& t : templates) {
    // The pointer leads into `templates` and lives no longer than that vector.
    if (helpers::EqualFold(t.name, name)) return &t;
  }
  return nullptr;
}

}  // namespace zelk::cmd
