// Tags: the labels that group agents and routers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

// A tag as the controller keeps it. A tag that the client creates or renames
// carries only its name; one assigned to an agent or router carries only its
// ID; every other field then travels at its zero value.
struct Tag {
  std::int64_t id = 0;
  std::string name;
  bool isStatic = false;   // set by the controller for the components' static tags
  std::int64_t orgId = 0;  // 0 for a tag of the whole system
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Tag)

}  // namespace zelk::ds
