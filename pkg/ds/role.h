// Roles and their access rights.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

struct AccessRight {
  std::string resourceType;  // a word of the permission type registry
  bool read = false;
  bool write = false;
};
ZELK_JSON_RECORD(AccessRight)

// Also the form of a role template.
struct Role {
  std::int64_t id = 0;
  std::string name;
  std::int64_t orgId = 0;  // 0 for a system role
  std::string description;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<AccessRight> accessRights;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(Role)

}  // namespace zelk::ds
