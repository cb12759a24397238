// Reject routes: what a router answers to a rejected request; the routing commands send it back whole (as
// fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/types.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// What a router answers to a rejected request.
struct RejectRoute {
  std::int64_t id = 0;
  std::string name;
  std::int64_t decisionID = 0;           // the routing target whose matches are rejected
  RoutingTypeIdentifier decisionType{};  // that target's type; 0 with no decision
  bool httpRejectAll = false;
  std::string httpRespURL;  // Location header, with a 302 status
  std::int64_t httpRespCode = 0;
  std::string httpRespBody;
  MapStringString httpRespHeaders;
  bool dnsRejectAll = false;
  List<std::string> dnsRespIPv4s;
  List<std::string> dnsRespIPv6s;
  std::string dnsRespCNAME;
  bool pluginResp = false;  // answer with the response of the route's plugin
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RejectRoute)

}  // namespace zelk::ds
