// Tag routes: routing targets that pick cache nodes by tag; the routing commands send it back whole (as
// fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct TagRoute {
  std::int64_t id = 0;
  std::string name;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(TagRoute)

}  // namespace zelk::ds
