// The UID-to-role grammar of the identity providers' -u/--uid-role flag.
#pragma once

#include <string_view>

#include "pkg/ds/idp.h"

namespace zelk::cmd {

// "uid:roleID,uid:roleID,...": every comma-separated piece counts, empty
// ones included, split at its first colon; the UID is kept as typed (even
// empty) and the role ID is a decimal integer with an optional sign. Throws
// zelk::Error with "Invalid format for UID To Role: [piece]\n" for a piece
// without a colon, or the integer parser's message.
ds::List<ds::UIDToRole> parseUIDToRoles(std::string_view value);

}  // namespace zelk::cmd
