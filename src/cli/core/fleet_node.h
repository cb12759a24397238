// Cells and bodies shared by the fleet nodes, agents and routers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/certificate.h"
#include "pkg/ds/ownership.h"
#include "pkg/ds/tag.h"
#include "pkg/tokens/tokens.h"

namespace zelk::cmd {

// The first word separated by Unicode white space ("7.1.0 (build 3)" gives
// 7.1.0; an ideographic or no-break space separates as a blank does).
std::string firstWord(std::string_view s);
// Seconds as duration text with hours as the largest unit; empty when the
// span does not fit signed 64-bit nanoseconds.
std::string uptimeText(std::int64_t seconds);
// The token kind text followed by the owner of its private token, for
// system administrators: "(org)" or "(system)".
std::string accessLevelCell(tokens::TokenType kind, std::int64_t privateTokenId,
                            const std::vector<ds::Ownership>& owners);
// One "(id)name" line per tag.
std::string tagsCell(const std::vector<ds::Tag>& tags);
// "name(id)" of an assigned certificate; empty when its ID is 0.
std::string certificateCell(const ds::CertificateTLS& cert);
// The body of a tag assignment, {"Tags":[{"id":…},…]}, from comma-separated
// tag IDs (empty pieces skipped), or an empty list when clearing.
std::string tagsAssignmentBody(std::string_view ids, bool clear);

}  // namespace zelk::cmd
