// The decision of a reject route: the routing target whose matches it
// refuses, written "<type>:<id>".
#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/ds/enums.h"

namespace zelk::cmd {

struct Decision {
  ds::RoutingTypeIdentifier type{};  // 0: no decision
  std::int64_t id = 0;
};

// An empty text removes the decision. Otherwise exactly one ":" between a
// type that takes an ID (tags, plugin, asn, cidr, geolocation, reject,
// regexp; any letter case) and a decimal integer, sign allowed, range
// unchecked. Throws zelk::Error "decision is not in format
// <decision-type>:<id>", "%s is not a valid decision type" or "%s is not a
// valid decision type ID", each naming the piece as typed.
Decision parseDecision(std::string_view text);

}  // namespace zelk::cmd
