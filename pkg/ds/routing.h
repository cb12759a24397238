// Routing records: the rules with which traffic routers choose a cache node
// for a client, the routing targets that a rule's decision types point to,
// and the routing plugins with the gRPC services behind them.
//
// The routing commands send every record with an ID back whole (as fetched,
// changed by the flags), so each record keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/json.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"
#include "pkg/mmdb/mmdb.h"

namespace zelk::ds {

// Health probing of cache nodes or external targets. It has no key of its
// own: records embed it, and its keys come first at their top level.
struct HealthCheck {
  std::string healthCheckMethod;
  std::string healthCheckPath;
  std::int64_t healthCheckStatus = 0;
  std::int64_t healthCheckWindowSize = 0;
  std::int64_t healthCheckThreshold = 0;  // good results in the window before healthy
  bool healthCheckStartHealthy = false;
  Duration healthCheckInterval;
  bool healthCheckVerifyTLS = false;
  Duration healthCheckTimeout;
  MapStringString healthCheckHeaders;
};
ZELK_JSON_FIELDS(HealthCheck, field("healthCheckMethod", &HealthCheck::healthCheckMethod),
                 field("healthCheckPath", &HealthCheck::healthCheckPath),
                 field("healthCheckStatus", &HealthCheck::healthCheckStatus),
                 field("healthCheckWindowSize", &HealthCheck::healthCheckWindowSize),
                 field("healthCheckThreshold", &HealthCheck::healthCheckThreshold),
                 field("healthCheckStartHealthy", &HealthCheck::healthCheckStartHealthy),
                 field("healthCheckInterval", &HealthCheck::healthCheckInterval),
                 field("healthCheckVerifyTLS", &HealthCheck::healthCheckVerifyTLS),
                 field("healthCheckTimeout", &HealthCheck::healthCheckTimeout),
                 field("healthCheckHeaders", &HealthCheck::healthCheckHeaders))

// A target outside the cache fleet.
struct ExternalRoute {
  HealthCheck healthCheck;
  std::int64_t id = 0;
  std::int64_t weight = 0;  // the highest weight has the highest priority
  std::string name;
  std::string baseURL;      // base address for HTTP routing
  std::string urlTemplate;  // location URL of redirects, with BaseURL, Host and Path
  std::string ipv4;
  std::string ipv6;
  std::string cname;  // replaces the A and AAAA answers
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  // A copy of the health-check settings, apart from the route.
  HealthCheck HealthCheckConf() const { return healthCheck; }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(ExternalRoute, embed(&ExternalRoute::healthCheck), field("id", &ExternalRoute::id),
                 field("weight", &ExternalRoute::weight), field("name", &ExternalRoute::name),
                 field("baseURL", &ExternalRoute::baseURL), field("template", &ExternalRoute::urlTemplate),
                 field("ipv4", &ExternalRoute::ipv4), field("ipv6", &ExternalRoute::ipv6),
                 field("cname", &ExternalRoute::cname), field("createdAt", &ExternalRoute::createdAt),
                 field("updatedAt", &ExternalRoute::updatedAt))

// A routing rule: probing settings, router behaviour and the decision types
// in the order they are tried.
struct RoutingRules {
  HealthCheck healthCheck;
  std::int64_t id = 0;
  std::string name;
  bool dns = false;
  bool http = false;
  Duration retryAfterHeader;
  bool debugHeaders = false;
  std::string debugHeader;  // debug headers only for requests carrying this header
  Duration historyTTL;
  bool historySkipUtil = false;
  MapStringString headers;
  List<RoutingType> lookupOrder;
  Duration dnsRecordTTL;
  std::int64_t dnsNoOfReplies = 0;
  std::int64_t ipv4MinMask = 0;
  std::int64_t ipv6MinMask = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<Domain> excludeDomains;
  List<ExternalRoute> externalRoutes;

  // A copy of the health-check settings, apart from the rule.
  HealthCheck HealthCheckConf() const { return healthCheck; }

  std::string_view Table() const;  // the controller's storage table
};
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

struct TagRoute {
  std::int64_t id = 0;
  std::string name;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(TagRoute, field("id", &TagRoute::id), field("name", &TagRoute::name),
                 field("subdecision", &TagRoute::subdecision), field("createdAt", &TagRoute::createdAt),
                 field("updatedAt", &TagRoute::updatedAt))

// The mapping routes share one shape: a name, whether their matches are
// rejected by the rule's reject route, a subdecision, and a list of entries
// that each route a match to a tag.

struct ASNTag {
  std::int64_t asnRouteId = 0;
  std::int64_t asn = 0;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;  // used when the subdecision is Weight
  Tag tag;                  // filled by the controller

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(ASNTag, field("asnRouteId", &ASNTag::asnRouteId), field("asn", &ASNTag::asn),
                 field("tagId", &ASNTag::tagId), field("weight", &ASNTag::weight), field("tag", &ASNTag::tag))

struct ASNRoute {
  std::int64_t id = 0;
  std::string name;
  bool reject = false;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<ASNTag> asnTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(ASNRoute, field("id", &ASNRoute::id), field("name", &ASNRoute::name),
                 field("reject", &ASNRoute::reject), field("subdecision", &ASNRoute::subdecision),
                 field("createdAt", &ASNRoute::createdAt), field("updatedAt", &ASNRoute::updatedAt),
                 field("asnTags", &ASNRoute::asnTags))

struct CIDRTag {
  std::int64_t cidrRouteId = 0;
  std::string cidr;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(CIDRTag, field("cidrRouteId", &CIDRTag::cidrRouteId), field("cidr", &CIDRTag::cidr),
                 field("tagId", &CIDRTag::tagId), field("weight", &CIDRTag::weight),
                 field("tag", &CIDRTag::tag))

// One CIDR block that DNS routing applies to one host name.
struct DomainMap {
  std::int64_t cidrRouteId = 0;
  std::string fqdn;  // empty for any domain
  std::string cidr;

  std::string_view Table() const;      // the controller's storage table
  std::string_view TableName() const;  // the same as Table()
};
ZELK_JSON_FIELDS(DomainMap, field("cidrRouteId", &DomainMap::cidrRouteId), field("fqdn", &DomainMap::fqdn),
                 field("cidr", &DomainMap::cidr))

struct CIDRRoute {
  std::int64_t id = 0;
  std::string name;
  bool reject = false;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<CIDRTag> cidrTags;
  List<DomainMap> domainMaps;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(CIDRRoute, field("id", &CIDRRoute::id), field("name", &CIDRRoute::name),
                 field("reject", &CIDRRoute::reject), field("subdecision", &CIDRRoute::subdecision),
                 field("createdAt", &CIDRRoute::createdAt), field("updatedAt", &CIDRRoute::updatedAt),
                 field("cidrTags", &CIDRRoute::cidrTags), field("domainMaps", &CIDRRoute::domainMaps))

struct RegExpTag {
  std::int64_t regExpRouteId = 0;
  std::string regExp;
  std::string header;  // the request header the expression is matched against
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RegExpTag, field("regExpRouteId", &RegExpTag::regExpRouteId),
                 field("regExp", &RegExpTag::regExp), field("header", &RegExpTag::header),
                 field("tagId", &RegExpTag::tagId), field("weight", &RegExpTag::weight),
                 field("tag", &RegExpTag::tag))

struct RegExpRoute {
  std::int64_t id = 0;
  std::string name;
  bool reject = false;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<RegExpTag> regExpTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RegExpRoute, field("id", &RegExpRoute::id), field("name", &RegExpRoute::name),
                 field("reject", &RegExpRoute::reject), field("subdecision", &RegExpRoute::subdecision),
                 field("createdAt", &RegExpRoute::createdAt), field("updatedAt", &RegExpRoute::updatedAt),
                 field("regExpTags", &RegExpRoute::regExpTags))

struct GeolocationTag {
  std::int64_t geolocationRouteId = 0;
  std::string locationName;
  mmdb::GeolocationType locationType{};
  std::int64_t geonameId = 0;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(GeolocationTag, field("geolocationRouteId", &GeolocationTag::geolocationRouteId),
                 field("locationName", &GeolocationTag::locationName),
                 field("locationType", &GeolocationTag::locationType),
                 field("geonameId", &GeolocationTag::geonameId), field("tagId", &GeolocationTag::tagId),
                 field("weight", &GeolocationTag::weight), field("tag", &GeolocationTag::tag))

struct GeolocationRoute {
  std::int64_t id = 0;
  std::string name;
  bool reject = false;
  Subdecision subdecision{};
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  List<GeolocationTag> geolocationTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(GeolocationRoute, field("id", &GeolocationRoute::id), field("name", &GeolocationRoute::name),
                 field("reject", &GeolocationRoute::reject),
                 field("subdecision", &GeolocationRoute::subdecision),
                 field("createdAt", &GeolocationRoute::createdAt),
                 field("updatedAt", &GeolocationRoute::updatedAt),
                 field("geolocationTags", &GeolocationRoute::geolocationTags))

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
ZELK_JSON_FIELDS(
    RejectRoute, field("id", &RejectRoute::id), field("name", &RejectRoute::name),
    field("decisionID", &RejectRoute::decisionID), field("decisionType", &RejectRoute::decisionType),
    field("httpRejectAll", &RejectRoute::httpRejectAll), field("httpRespURL", &RejectRoute::httpRespURL),
    field("httpRespCode", &RejectRoute::httpRespCode), field("httpRespBody", &RejectRoute::httpRespBody),
    field("httpRespHeaders", &RejectRoute::httpRespHeaders),
    field("dnsRejectAll", &RejectRoute::dnsRejectAll), field("dnsRespIPv4s", &RejectRoute::dnsRespIPv4s),
    field("dnsRespIPv6s", &RejectRoute::dnsRespIPv6s), field("dnsRespCNAME", &RejectRoute::dnsRespCNAME),
    field("pluginResp", &RejectRoute::pluginResp), field("createdAt", &RejectRoute::createdAt),
    field("updatedAt", &RejectRoute::updatedAt))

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
  Json plugin;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_FIELDS(RoutingPlugin, field("id", &RoutingPlugin::id), field("name", &RoutingPlugin::name),
                 field("pluginId", &RoutingPlugin::pluginId), field("pluginType", &RoutingPlugin::pluginType),
                 field("reject", &RoutingPlugin::reject), field("createdAt", &RoutingPlugin::createdAt),
                 field("updatedAt", &RoutingPlugin::updatedAt), field("plugin", &RoutingPlugin::plugin))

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
ZELK_JSON_FIELDS(PluginGRPCHealth, field("routerId", &PluginGRPCHealth::routerId),
                 field("pluginGRPCId", &PluginGRPCHealth::pluginGRPCId),
                 field("lastConnError", &PluginGRPCHealth::lastConnError),
                 field("lastReqError", &PluginGRPCHealth::lastReqError),
                 field("lastConnErrorAt", &PluginGRPCHealth::lastConnErrorAt),
                 field("lastReqErrorAt", &PluginGRPCHealth::lastReqErrorAt),
                 field("connected", &PluginGRPCHealth::connected),
                 field("updatedAt", &PluginGRPCHealth::updatedAt))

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
ZELK_JSON_FIELDS(PluginGRPC, field("id", &PluginGRPC::id), field("name", &PluginGRPC::name),
                 field("uri", &PluginGRPC::uri), field("maxURILength", &PluginGRPC::maxURILength),
                 field("verifyTLS", &PluginGRPC::verifyTLS),
                 field("allowedHeaders", &PluginGRPC::allowedHeaders),
                 field("connectTimeout", &PluginGRPC::connectTimeout),
                 field("requestTimeout", &PluginGRPC::requestTimeout),
                 field("createdAt", &PluginGRPC::createdAt), field("updatedAt", &PluginGRPC::updatedAt),
                 field("health", &PluginGRPC::health))

}  // namespace zelk::ds
