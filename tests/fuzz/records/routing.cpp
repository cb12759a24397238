// Records target, routing and the rest: invalidation, logs, routers, routing, the
// login dialogue, statistics and tags.
#include "pkg/auth/jwtset.h"
#include "pkg/ds/asn_route.h"
#include "pkg/ds/cidr_route.h"
#include "pkg/ds/external_route.h"
#include "pkg/ds/geolocation_route.h"
#include "pkg/ds/health_check.h"
#include "pkg/ds/invalidation.h"
#include "pkg/ds/logentry.h"
#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/regexp_route.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing_plugin.h"
#include "pkg/ds/session.h"
#include "pkg/ds/stats.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/tag_route.h"
#include "tests/fuzz/records_fuzz.h"

namespace records_fuzz {

// The session header is included here as in the identity table, but Session and CustomSession are
// listed there and not here, so a type's header does not tell which table holds it.
std::span<const Entry> routingRecords() {
  using namespace zelk::ds;
  // JWTSet is written with its full namespace because it belongs to zelk::auth, which the
  // using-directive above does not open; combined is a type like the others despite its lower-case
  // name.
  static constexpr auto table =
      entries<InvalidationError, GroupedInvalidationError, AgentInvalidation, Invalidation,
              BasicInvalidationRequest, BasicAgentResponse, BasicInvalidationResponse, LogEntry, RouterConfig,
              RouterState, RoutingHealth, Router, HealthCheck, ExternalRoute, TagRoute, ASNTag, ASNRoute,
              CIDRTag, DomainMap, CIDRRoute, RegExpTag, RegExpRoute, GeolocationTag, GeolocationRoute,
              RoutingPlugin, PluginGRPCHealth, PluginGRPC, ImpersonationInfo, Credentials, MFACodeRequest,
              MFASetupResponse, MFAVerifyResponse, SelectOrgRequest, WhoAmI, zelk::auth::JWTSet, Stat,
              StatValue, MorvaneStat, combined, Tag>();
  // The view stays usable for the whole run, since the table has static storage.
  return table;
}

}  // namespace records_fuzz
