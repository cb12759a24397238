/*
 * Pins the JSON forms of the routing rule, the route types it can lead to, and the plugin records.
 * The tests decode an answer and compare the re-encoded text in full, so key order and defaults
 * count as much as values. The rule has a test of its own because its health check settings are
 * merged into the parent object; the other records share a table that runs them through one
 * template helper. The last test covers the failure path, where a null duration rejects the whole
 * record.
 */
#include "pkg/ds/asn_route.h"
#include "pkg/ds/cidr_route.h"
#include "pkg/ds/geolocation_route.h"
#include "pkg/ds/health_check.h"
#include "pkg/ds/plugin_grpc.h"
#include "pkg/ds/regexp_route.h"
#include "pkg/ds/reject_route.h"
#include "pkg/ds/routing_plugin.h"
#include "pkg/ds/routing_rule.h"
#include "pkg/ds/tag_route.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zelk::ds {
namespace {

// What a domain's certificate looks like when the input held none. It is a bare key and value
// without outer braces or a trailing comma, so it can be joined into a larger expected text.
const std::string kNoCertificate =
    R"("certificate":{"id":0,"name":"","serial":"","commonName":"","san":null,"cipherSuites":null,)"
    R"("minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,)"
    R"("upstreamValidations":null,"locationType":0,"locationDetails":{}})";

// A tag in its full written form. Most cases use it in both input and output; the CIDR case sends
// a shorter tag with only id, name and orgId, and expects this text back with static false and
// both times null.
const std::string kTagFra =
    R"({"id":9,"name":"fra","static":false,"orgId":2,"createdAt":null,"updatedAt":null})";

// T appears only in the body and cannot be deduced, so callers name it. Every instance has the
// same signature, which lets the table below hold them as plain function pointers.
template <class T>
std::string roundTrip(std::string_view in) {
  return encode(decode<T>(in));
}

// In C++ the settings are a member of the rule, but in JSON their keys sit directly in the rule's
// object, before its id. External routes embed the same settings in the same way, so each route in
// the list starts with its own set of these keys.
TEST(RoutingRules, HealthCheckKeysComeFirstAtTheTopLevel) {
  // The answer lists the probe settings after the rule's own keys and holds
  // a stray "HealthCheck" object; neither changes what is written.
  const std::string in =
      R"({"id":3,"name":"eu-default","dns":true,"http":true,"retryAfterHeader":"5s","debugHeaders":false,)"
      R"("debugHeader":"","historyTTL":"5s","historySkipUtil":false,"headers":null,)"
      R"("lookupOrder":["History","Tags:3","GeoIP","Random"],"dnsRecordTTL":"1m0s","dnsNoOfReplies":1,)"
      R"("ipv4MinMask":24,"ipv6MinMask":48,"createdAt":"2026-03-01T10:00:00+01:00","updatedAt":null,)"
      R"("excludeDomains":[{"id":4}],)"
      R"("externalRoutes":[{"id":8,"weight":10,"name":"cdn-b","baseURL":"https://b.example.net",)"
      R"("template":"{{.BaseURL}}{{.Path}}","ipv4":"192.0.2.10","ipv6":"2001:db8::10","cname":"",)"
      R"("createdAt":null,"updatedAt":null,"healthCheckMethod":"HEAD","healthCheckPath":"/ping"}],)"
      R"("HealthCheck":{"healthCheckPath":"/elsewhere"},)"
      R"("healthCheckMethod":"GET","healthCheckPath":"/health","healthCheckStatus":200,"healthCheckWindowSize":7,)"
      R"("healthCheckThreshold":3,"healthCheckStartHealthy":false,"healthCheckInterval":"3s",)"
      R"("healthCheckVerifyTLS":true,"healthCheckTimeout":3000000000,)"
      R"("healthCheckHeaders":{"X-Probe":"1","Host":"a.example"}})";
  const auto rule = decode<RoutingRules>(in);
  // The value has to come from the flat key. "/elsewhere" here would mean that the nested object
  // had been read as the member of that name.
  EXPECT_EQ(rule.healthCheck.healthCheckPath, "/health");
  // The input gives 3000000000 without a unit, which is read as nanoseconds and so is 3 s.
  EXPECT_EQ(rule.healthCheck.healthCheckTimeout, Duration(3 * Duration::Second));
  ASSERT_EQ(rule.externalRoutes.size(), 1u);
  // The route's own method is HEAD while the rule around it uses GET, so this also shows that the
  // two sets of settings are not mixed up.
  EXPECT_EQ(rule.externalRoutes[0].healthCheck.healthCheckMethod, "HEAD");

  // Beyond the new key order, a few values change form: the null headers map becomes {}, the probe
  // headers are sorted so that Host precedes X-Probe, and the timeout is written as "3s". The
  // excluded domain came with an ID alone and gains only the certificate block, so its other empty
  // fields are left out. The external route gets zero values for each probe setting it did not
  // send, such as status 0 and interval "0s".
  EXPECT_EQ(
      encode(rule),
      R"({"healthCheckMethod":"GET","healthCheckPath":"/health","healthCheckStatus":200,"healthCheckWindowSize":7,)"
      R"("healthCheckThreshold":3,"healthCheckStartHealthy":false,"healthCheckInterval":"3s",)"
      R"("healthCheckVerifyTLS":true,"healthCheckTimeout":"3s","healthCheckHeaders":{"Host":"a.example","X-Probe":"1"},)"
      R"("id":3,"name":"eu-default","dns":true,"http":true,"retryAfterHeader":"5s","debugHeaders":false,)"
      R"("debugHeader":"","historyTTL":"5s","historySkipUtil":false,"headers":{},)"
      R"("lookupOrder":["History","Tags:3","GeoIP","Random"],"dnsRecordTTL":"1m0s","dnsNoOfReplies":1,)"
      R"("ipv4MinMask":24,"ipv6MinMask":48,"createdAt":"2026-03-01T10:00:00+01:00","updatedAt":null,)"
      R"("excludeDomains":[{"id":4,)" +
          kNoCertificate +
          R"(}],"externalRoutes":[{"healthCheckMethod":"HEAD","healthCheckPath":"/ping","healthCheckStatus":0,)"
          R"("healthCheckWindowSize":0,"healthCheckThreshold":0,"healthCheckStartHealthy":false,)"
          R"("healthCheckInterval":"0s","healthCheckVerifyTLS":false,"healthCheckTimeout":"0s",)"
          R"("healthCheckHeaders":{},"id":8,"weight":10,"name":"cdn-b","baseURL":"https://b.example.net",)"
          R"("template":"{{.BaseURL}}{{.Path}}","ipv4":"192.0.2.10","ipv6":"2001:db8::10","cname":"",)"
          R"("createdAt":null,"updatedAt":null}]})");
}

// Each case gives an input and the exact text expected back. Where the two differ, the difference
// is the point of the case: an unknown key is dropped, keys sent in another order are put in the
// record's own order, or missing fields appear with their defaults. Where they are the same, the
// case shows that the answer survives unchanged.
TEST(RoutingTargets, RoundTrips) {
  struct Case {
    const char* name;
    // Points to the roundTrip instance for the record type, so records of unrelated types fit in
    // one table without a common base class.
    std::string (*run)(std::string_view);
    // Owned strings rather than literals, because several texts are joined from pieces at run
    // time.
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"tag route", &roundTrip<TagRoute>,
       R"({"id":2,"name":"by-tag","subdecision":1,"createdAt":"2026-03-02T08:00:00Z","updatedAt":null,"org":1})",
       R"({"id":2,"name":"by-tag","subdecision":1,"createdAt":"2026-03-02T08:00:00Z","updatedAt":null})"},
      {"ASN route", &roundTrip<ASNRoute>,
       R"({"id":5,"name":"asn-eu","reject":false,"subdecision":3,"createdAt":"2026-03-02T08:00:00Z",)"
       R"("updatedAt":"2026-03-02T09:00:00.5+02:00","asnTags":[{"asnRouteId":5,"asn":3320,"tagId":9,"weight":70,)"
       R"("tag":)" +
           kTagFra + "}]}",
       R"({"id":5,"name":"asn-eu","reject":false,"subdecision":3,"createdAt":"2026-03-02T08:00:00Z",)"
       R"("updatedAt":"2026-03-02T09:00:00.5+02:00","asnTags":[{"asnRouteId":5,"asn":3320,"tagId":9,"weight":70,)"
       R"("tag":)" +
           kTagFra + "}]}"},
      // An empty mapping stays [], a missing one is null.
      {"ASN route without entries", &roundTrip<ASNRoute>, R"({"id":5,"name":"asn-eu","asnTags":[]})",
       R"({"id":5,"name":"asn-eu","reject":false,"subdecision":0,"createdAt":null,"updatedAt":null,"asnTags":[]})"},
      // A domain map without fqdn (any domain) keeps its empty key.
      {"CIDR route", &roundTrip<CIDRRoute>,
       R"({"id":6,"name":"office","reject":true,"subdecision":0,"cidrTags":[{"cidrRouteId":6,)"
       R"("cidr":"198.51.100.0/24","tagId":9,"weight":1,"tag":{"id":9,"name":"fra","orgId":2}}],)"
       R"("domainMaps":[{"cidrRouteId":6,"fqdn":"","cidr":"198.51.100.0/24"},)"
       R"({"cidr":"203.0.113.0/24","fqdn":"shop.example.com","cidrRouteId":6}]})",
       R"({"id":6,"name":"office","reject":true,"subdecision":0,"createdAt":null,"updatedAt":null,)"
       R"("cidrTags":[{"cidrRouteId":6,"cidr":"198.51.100.0/24","tagId":9,"weight":1,"tag":)" +
           kTagFra +
           R"(}],"domainMaps":[{"cidrRouteId":6,"fqdn":"","cidr":"198.51.100.0/24"},)"
           R"({"cidrRouteId":6,"fqdn":"shop.example.com","cidr":"203.0.113.0/24"}]})"},
      {"CIDR route without domain maps", &roundTrip<CIDRRoute>, R"({"id":6,"name":"office","cidrTags":null})",
       R"({"id":6,"name":"office","reject":false,"subdecision":0,"createdAt":null,"updatedAt":null,)"
       R"("cidrTags":null,"domainMaps":null})"},
      {"regexp route", &roundTrip<RegExpRoute>,
       R"({"id":7,"name":"video","reject":false,"subdecision":2,"createdAt":null,"updatedAt":null,)"
       R"("regExpTags":[{"header":"X-Path","regExp":"^/video/(hd|sd)$","regExpRouteId":7,"tagId":9,"weight":0,)"
       R"("tag":)" +
           kTagFra + "}]}",
       R"({"id":7,"name":"video","reject":false,"subdecision":2,"createdAt":null,"updatedAt":null,)"
       R"("regExpTags":[{"regExpRouteId":7,"regExp":"^/video/(hd|sd)$","header":"X-Path","tagId":9,"weight":0,)"
       R"("tag":)" +
           kTagFra + "}]}"},
      {"geolocation route", &roundTrip<GeolocationRoute>,
       R"({"id":8,"name":"dach","reject":false,"subdecision":5,"createdAt":null,"updatedAt":null,)"
       R"("geolocationTags":[{"geolocationRouteId":8,"locationName":"Germany","locationType":3,)"
       R"("geonameId":2921044,"tagId":9,"weight":0,"tag":)" +
           kTagFra + "}]}",
       R"({"id":8,"name":"dach","reject":false,"subdecision":5,"createdAt":null,"updatedAt":null,)"
       R"("geolocationTags":[{"geolocationRouteId":8,"locationName":"Germany","locationType":3,)"
       R"("geonameId":2921044,"tagId":9,"weight":0,"tag":)" +
           kTagFra + "}]}"},
      {"reject route", &roundTrip<RejectRoute>,
       R"({"id":11,"name":"block-office","decisionID":6,"decisionType":9,"httpRejectAll":false,)"
       R"("httpRespURL":"","httpRespCode":403,"httpRespBody":"<h1>denied</h1>",)"
       R"("httpRespHeaders":{"Retry-After":"60","Cache-Control":"no-store"},"dnsRejectAll":false,)"
       R"("dnsRespIPv4s":["192.0.2.1"],"dnsRespIPv6s":null,"dnsRespCNAME":"","pluginResp":false,)"
       R"("createdAt":"2026-03-02T08:00:00Z","updatedAt":"2026-03-02T08:00:00Z"})",
       R"({"id":11,"name":"block-office","decisionID":6,"decisionType":9,"httpRejectAll":false,)"
       R"("httpRespURL":"","httpRespCode":403,"httpRespBody":"\u003ch1\u003edenied\u003c/h1\u003e",)"
       R"("httpRespHeaders":{"Cache-Control":"no-store","Retry-After":"60"},"dnsRejectAll":false,)"
       R"("dnsRespIPv4s":["192.0.2.1"],"dnsRespIPv6s":null,"dnsRespCNAME":"","pluginResp":false,)"
       R"("createdAt":"2026-03-02T08:00:00Z","updatedAt":"2026-03-02T08:00:00Z"})"},
      // Without a decision both decision keys carry 0.
      {"reject route without decision", &roundTrip<RejectRoute>,
       R"({"name":"deny-all","httpRejectAll":true,"httpRespCode":403})",
       R"({"id":0,"name":"deny-all","decisionID":0,"decisionType":0,"httpRejectAll":true,"httpRespURL":"",)"
       R"("httpRespCode":403,"httpRespBody":"","httpRespHeaders":{},"dnsRejectAll":false,"dnsRespIPv4s":null,)"
       R"("dnsRespIPv6s":null,"dnsRespCNAME":"","pluginResp":false,"createdAt":null,"updatedAt":null})"},
      // The service record is held as fetched and written back with its
      // keys sorted.
      {"routing plugin", &roundTrip<RoutingPlugin>,
       R"({"id":4,"name":"scorer","pluginId":2,"pluginType":"grpc","reject":true,"createdAt":null,)"
       R"("updatedAt":null,"plugin":{"uri":"grpc.example.net:443","name":"scorer-svc","id":2,"health":null}})",
       R"({"id":4,"name":"scorer","pluginId":2,"pluginType":"grpc","reject":true,"createdAt":null,)"
       R"("updatedAt":null,"plugin":{"health":null,"id":2,"name":"scorer-svc","uri":"grpc.example.net:443"}})"},
      {"routing plugin without service", &roundTrip<RoutingPlugin>,
       R"({"id":4,"name":"scorer","pluginId":2})",
       R"({"id":4,"name":"scorer","pluginId":2,"pluginType":"","reject":false,"createdAt":null,)"
       R"("updatedAt":null,"plugin":null})"},
      {"gRPC service", &roundTrip<PluginGRPC>,
       R"({"id":2,"name":"scorer-svc","uri":"grpc.example.net:443","maxURILength":2000,"verifyTLS":true,)"
       R"("allowedHeaders":["User-Agent","X-Client"],"connectTimeout":"2s","requestTimeout":500000000,)"
       R"("createdAt":null,"updatedAt":null,"health":[{"routerId":2,"pluginGRPCId":2,"lastConnError":"",)"
       R"("lastReqError":"deadline exceeded","lastConnErrorAt":null,"lastReqErrorAt":"2026-12-15T08:00:00.250Z",)"
       R"("connected":true,"updatedAt":"2026-12-15T08:00:01Z"}]})",
       R"({"id":2,"name":"scorer-svc","uri":"grpc.example.net:443","maxURILength":2000,"verifyTLS":true,)"
       R"("allowedHeaders":["User-Agent","X-Client"],"connectTimeout":"2s","requestTimeout":"500ms",)"
       R"("createdAt":null,"updatedAt":null,"health":[{"routerId":2,"pluginGRPCId":2,"lastConnError":"",)"
       R"("lastReqError":"deadline exceeded","lastConnErrorAt":null,"lastReqErrorAt":"2026-12-15T08:00:00.25Z",)"
       R"("connected":true,"updatedAt":"2026-12-15T08:00:01Z"}]})"},
      {"gRPC service, fresh", &roundTrip<PluginGRPC>,
       R"({"name":"scorer-svc","uri":"grpc.example.net:443","maxURILength":2000,"verifyTLS":true,)"
       R"("connectTimeout":"2s","requestTimeout":"500ms"})",
       R"({"id":0,"name":"scorer-svc","uri":"grpc.example.net:443","maxURILength":2000,"verifyTLS":true,)"
       R"("allowedHeaders":null,"connectTimeout":"2s","requestTimeout":"500ms","createdAt":null,)"
       R"("updatedAt":null,"health":null})"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.name;
}

// Null means absent for the optional times in these records, but a duration has no absent state,
// so null is an error that rejects the whole record and not just the field. Leaving the key out is
// different: the external route above sends no probe interval and gets "0s".
TEST(RoutingTargets, ADurationSentAsNullFailsTheRecord) {
  try {
    decode<PluginGRPC>(R"({"id":2,"connectTimeout":null})");
    // Reached only if decode returned normally. Without it the test would pass even though nothing
    // was thrown.
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    // The text is compared exactly and names neither the key nor the record, so whoever reports it
    // has to add that context. Wrapping what() in a string compares characters; two char pointers
    // would be compared by address.
    EXPECT_EQ(std::string(e.what()), "invalid duration <nil>");
  }
}

}  // namespace
}  // namespace zelk::ds
