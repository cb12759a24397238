// Routing plugins: routing decisions handed to a plugin service; the routing commands send it back whole (as
// fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/json/free.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// A routing decision handed to a plugin service.
struct RoutingPlugin {
  std::int64_t id = 0;
  std::string name;
  std::int64_t pluginId = 0;  // the plugin service
  RoutingPluginType pluginType;
  bool reject = false;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  // The service's record as the controller fills it; sent back as fetched.
  FreeJson plugin;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RoutingPlugin)

}  // namespace zelk::ds
