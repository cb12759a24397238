/*
 * Binds the routing rule to its JSON keys, with the health-check settings embedded in the same
 * record. None of the entries is marked omitEmpty, so a false switch or a zero count is not
 * dropped when a rule is sent back.
 */
#include "pkg/ds/routing_rule.h"

#include "pkg/ds/detail/health_check_fields.h"

namespace zelk::ds {

// embed takes no key, unlike the field entries, so the probing settings get no name of their own
// here. A new member needs an entry in this list as well, or its value is lost between fetch and
// send.
ZELK_JSON_FIELDS(
    RoutingRules, embed(&RoutingRules::healthCheck), field("id", &RoutingRules::id),
    field("name", &RoutingRules::name), field("dns", &RoutingRules::dns), field("http", &RoutingRules::http),
    field("retryAfterHeader", &RoutingRules::retryAfterHeader),
    field("debugHeaders", &RoutingRules::debugHeaders), field("debugHeader", &RoutingRules::debugHeader),
    field("historyTTL", &RoutingRules::historyTTL), field("historySkipUtil", &RoutingRules::historySkipUtil),
    field("headers", &RoutingRules::headers), field("lookupOrder", &RoutingRules::lookupOrder),
    field("dnsRecordTTL", &RoutingRules::dnsRecordTTL),
    field("dnsNoOfReplies", &RoutingRules::dnsNoOfReplies), field("ipv4MinMask", &RoutingRules::ipv4MinMask),
    field("ipv6MinMask", &RoutingRules::ipv6MinMask), field("createdAt", &RoutingRules::createdAt),
    field("updatedAt", &RoutingRules::updatedAt), field("excludeDomains", &RoutingRules::excludeDomains),
    field("externalRoutes", &RoutingRules::externalRoutes))

}  // namespace zelk::ds
