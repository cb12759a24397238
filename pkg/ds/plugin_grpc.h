// gRPC routing-plugin services and their connection state per router; the routing commands send it back whole
// (as fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

// The connection state of a plugin service on one router.
struct PluginGRPCHealth {
  std::int64_t routerId = 0;
  std::int64_t pluginGRPCId = 0;
  std::string lastConnError;
  std::string lastReqError;
  std::optional<Time> lastConnErrorAt;
  std::optional<Time> lastReqErrorAt;
  bool connected = false;
  std::optional<Time> updatedAt;
};
ZELK_JSON_RECORD(PluginGRPCHealth)

// A gRPC routing-plugin service.
struct PluginGRPC {
  std::int64_t id = 0;
  std::string name;
  std::string uri;
  std::int64_t maxURILength = 0;  // longest request URI passed to the service
  bool verifyTLS = false;
  List<std::string> allowedHeaders;  // request headers passed to the service
  Duration connectTimeout;
  Duration requestTimeout;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<PluginGRPCHealth> health;  // one entry per router

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(PluginGRPC)

}  // namespace zelk::ds
