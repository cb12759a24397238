/*
 * Looks up who owns and who created the records of a listing and turns each match into two table
 * cells. ownershipHeaders fetches the list once together with its column titles; addOwnersToOutput
 * then searches that list for one record at a time.
 */
#include "src/cli/core/ownership.h"

#include <algorithm>

#include <fmt/format.h>

#include "pkg/json/json.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/request.h"

namespace zelk::cmd {

std::vector<ds::Ownership> ownershipRequest(std::string_view resourceType) {
  const api::Calls calls{std::string(kApiVersion)};
  std::string path = calls.Ownerships() + "?resource_type=" + std::string(resourceType);
  return decodePlain<std::vector<ds::Ownership>>(apiRequest("GET", path, {}, {.skipFilter = true}));
}

Owners ownershipHeaders(std::string_view resourceType) {
  if (config().getInt("accountType") != 1) return {};
  try {
    return {ownershipRequest(resourceType), {"Organization", "Creator"}};
  } catch (const Error&) {
    // List and titles stay empty together, so addOwnersToOutput adds no cells where the table has
    // no columns for them.
    return {};
  }
}

std::vector<std::string> addOwnersToOutput(const std::vector<ds::Ownership>& ownerships, std::int64_t id) {
  if (ownerships.empty()) return {};
  auto it = std::find_if(ownerships.begin(), ownerships.end(),
                         [id](const ds::Ownership& o) { return o.resourceId == id; });
  // Two blanks keep the row as wide as the headers.
  if (it == ownerships.end()) return {"", ""};
  std::string owner = it->org.id != 0 ? nameID(it->org.name, it->org.id) : "[System Admin]";
  return {std::move(owner), nameID(it->account.name, it->account.id)};
}

}  // namespace zelk::cmd
