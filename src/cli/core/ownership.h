// The owner columns of the listings that system administrators see: which
// organization owns a record and which account created it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/ownership.h"

namespace zelk::cmd {

// GET of the ownerships of one resource type word, without the filter query.
// Throws zelk::Error.
std::vector<ds::Ownership> ownershipRequest(std::string_view resourceType);

struct Owners {
  std::vector<ds::Ownership> ownerships;
  std::vector<std::string> headers;  // empty, or "Organization" and "Creator"
};
// The owner columns, for system administrators (accountType 1) only; a
// failed lookup gives none and is not reported.
Owners ownershipHeaders(std::string_view resourceType);

// The owner cells of the record with `id`: organization ("%s(%d)", or
// "[System Admin]" for organization 0) and creator ("%s(%d)"); two empty
// cells when no ownership matches; none when there are no ownerships.
std::vector<std::string> addOwnersToOutput(const std::vector<ds::Ownership>& ownerships, std::int64_t id);

}  // namespace zelk::cmd
