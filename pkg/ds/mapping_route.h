// The head of every tag-mapping route record (ASN, CIDR, geolocation,
// regular expression): the route's own settings before its list of entries.
// The records inherit it, so the routing commands reach `route.id` and
// `route.subdecision` alike on every one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct MappingRouteHead {
  std::int64_t id = 0;
  std::string name;
  bool reject = false;  // lists attribute values only, for a reject route's decision
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
};

}  // namespace zelk::ds
