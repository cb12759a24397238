/*
 * Decodes router, trace and state answers and encodes them again, comparing the whole text, so
 * that key order, defaults and number formats are all pinned. Input and expected output are alike
 * except where the encoder has one form of its own: durations become unit text, missing
 * certificate fields are filled in, and some characters are escaped. A change to a record's fields
 * or their order therefore shows up here as a text difference. The three tests share no state and
 * can run in any order.
 */
#include "pkg/ds/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::ds {
namespace {

// The input mixes duration forms on purpose. soaTTL comes as 3600000000000 ns and leaves as
// "1h0m0s", "2h" becomes "2h0m0s" and "15m" becomes "15m0s", while "1m30s" and "1.5s" are already
// in final form.
TEST(Router, AnswerRoundTrip) {
  // A null heartbeat is kept as null; a health entry without routerName
  // loses the key while an empty domainName keeps it.
  const auto routers = decode<std::vector<Router>>(
      R"([{"id":2,"name":"rt-fra","uptimeSeconds":120,"privateTokenId":0,"accessLevel":1,"sha":"s1",)"
      R"("configSHA":"s2","routerVersion":"3.1.0","state":2,"lastStateChange":"2026-12-15T08:00:00Z",)"
      R"("lastHB":null,"createdAt":"2026-01-01T00:00:00+01:00","updatedAt":null,)"
      R"("config":{"routerId":2,"latitude":50.11,"longitude":8.68,"dnsRouting":true,"httpRouting":true,)"
      R"("httpsRouting":false,"mgmtEnabled":true,"mgmtPort":9090,"mgmtHost":"::1","httpPort":80,"httpHost":"",)"
      R"("httpsPort":443,"httpsHost":"","dnsPort":53,"dnsHost":"0.0.0.0","requestLog":false,"proxyHeaders":true,)"
      R"("historyReaperInterval":"1m30s","ipv4":"198.51.100.2","ipv6":"","endpointGrace":true,"soaTTL":3600000000000,)"
      R"("ns":"ns1.example.net","soaMasterNS":"ns0.example.net","soaContact":"hostmaster.example.net",)"
      R"("soaRefresh":"2h","soaRetry":"15m","soaMinimum":"1.5s","soaExpire":"0s","secureCreateFSPerms":false},)"
      R"("tags":null,"staticTags":[{"id":9,"name":"fra","static":true,"orgId":0,"createdAt":null,"updatedAt":null}],)"
      R"("certificate":{"id":0},)"
      R"("routingHealth":[{"routerId":2,"agentId":7,"agentName":"edge-ams-01","domainId":4,"domainName":"",)"
      R"("method":"HEAD","url":"https://ams01.example.net/health","expectedStatus":200,"grace":false,)"
      R"("windowSize":5,"healthy":4,"threshold":3,"utilizationMbps":12.5,"score":0.75,"state":1,)"
      R"("lastError":"","avgProbeTime":"1.5ms","started":"2026-12-15T08:00:01Z","updatedAt":null}]}])");
  // Stops the test on a wrong count, since the lines below index the first element.
  ASSERT_EQ(routers.size(), 1u);
  EXPECT_FALSE(routers[0].lastHB.has_value());
  EXPECT_TRUE(routers[0].config.dnsRouting);
  // A bare number is read as nanoseconds.
  EXPECT_EQ(routers[0].config.soaTTL, Duration(Duration::Hour));
  // The certificate came in as just an ID of 0 and is written with every key: its absent lists and
  // times are null, but locationDetails is an empty object. The +01:00 offset of createdAt is kept
  // rather than turned into UTC, and tags stays null instead of becoming an empty list.
  EXPECT_EQ(
      encode(routers),
      R"([{"id":2,"name":"rt-fra","uptimeSeconds":120,"privateTokenId":0,"accessLevel":1,"sha":"s1",)"
      R"("configSHA":"s2","routerVersion":"3.1.0","state":2,"lastStateChange":"2026-12-15T08:00:00Z",)"
      R"("lastHB":null,"createdAt":"2026-01-01T00:00:00+01:00","updatedAt":null,)"
      R"("config":{"routerId":2,"latitude":50.11,"longitude":8.68,"dnsRouting":true,"httpRouting":true,)"
      R"("httpsRouting":false,"mgmtEnabled":true,"mgmtPort":9090,"mgmtHost":"::1","httpPort":80,"httpHost":"",)"
      R"("httpsPort":443,"httpsHost":"","dnsPort":53,"dnsHost":"0.0.0.0","requestLog":false,"proxyHeaders":true,)"
      R"("historyReaperInterval":"1m30s","ipv4":"198.51.100.2","ipv6":"","endpointGrace":true,"soaTTL":"1h0m0s",)"
      R"("ns":"ns1.example.net","soaMasterNS":"ns0.example.net","soaContact":"hostmaster.example.net",)"
      R"("soaRefresh":"2h0m0s","soaRetry":"15m0s","soaMinimum":"1.5s","soaExpire":"0s","secureCreateFSPerms":false},)"
      R"("tags":null,"staticTags":[{"id":9,"name":"fra","static":true,"orgId":0,"createdAt":null,"updatedAt":null}],)"
      R"("certificate":{"id":0,"name":"","serial":"","commonName":"","san":null,"cipherSuites":null,)"
      R"("minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,)"
      R"("upstreamValidations":null,"locationType":0,"locationDetails":{}},)"
      R"("routingHealth":[{"routerId":2,"agentId":7,"agentName":"edge-ams-01","domainId":4,"domainName":"",)"
      R"("method":"HEAD","url":"https://ams01.example.net/health","expectedStatus":200,"grace":false,)"
      R"("windowSize":5,"healthy":4,"threshold":3,"utilizationMbps":12.5,"score":0.75,"state":1,)"
      R"("lastError":"","avgProbeTime":"1.5ms","started":"2026-12-15T08:00:01Z","updatedAt":null}]}])");
}

// One type serves as both question and answer, so the answer fields travel in the request at their
// zero values.
TEST(RouterTrace, RequestAndAnswer) {
  // The request sets three members and is written with every key.
  RouterTrace request;
  request.clientIP = "203.0.113.9";
  request.domainName = "shop.example.com";
  // Unset members show their defaults by type: empty text, 0 for IDs and coordinates, null for the
  // trace list and "0s" for the two times.
  EXPECT_EQ(
      encode(request),
      R"({"clientIP":"203.0.113.9","domainName":"shop.example.com","path":"","traceID":"","routerName":"",)"
      R"("routerID":0,"agentName":"","agentId":0,"trace":null,"routeType":"","redirectURL":"","location":"",)"
      R"("redirectIPv4":"","redirectIPv6":"","error":"","subdecision":"","routeMatch":"","clientGeoCity":"",)"
      R"("clientGeoLat":0,"clientGeoLon":0,"agentGeoLat":0,"agentGeoLon":0,"lookupTime":"0s",)"
      R"("historyTime":"0s"})");

  // The two times arrive in different forms: 1500000 is a count of nanoseconds, or 1.5 ms, and
  // "250µs" is text with a non-ASCII unit that the parser has to accept.
  const auto answer = decode<std::vector<RouterTrace>>(
      R"([{"clientIP":"203.0.113.9","domainName":"shop.example.com","path":"/a?b=1&c","traceID":"t-1",)"
      R"("routerName":"rt-fra","routerID":2,"agentName":"edge-ams-01","agentId":7,"trace":["geoip","tags:3"],)"
      R"("routeType":"tags","redirectURL":"https://ams01.example.net/a","location":"Amsterdam",)"
      R"("redirectIPv4":"192.0.2.7","redirectIPv6":"","error":"","subdecision":"Healthy","routeMatch":"eu",)"
      R"("clientGeoCity":"Paris","clientGeoLat":48.85,"clientGeoLon":2.35,"agentGeoLat":52.37,)"
      R"("agentGeoLon":4.89,"lookupTime":1500000,"historyTime":"250µs"}])");
  EXPECT_EQ(
      encode(answer),
      R"([{"clientIP":"203.0.113.9","domainName":"shop.example.com","path":"/a?b=1\u0026c","traceID":"t-1",)"
      R"("routerName":"rt-fra","routerID":2,"agentName":"edge-ams-01","agentId":7,"trace":["geoip","tags:3"],)"
      R"("routeType":"tags","redirectURL":"https://ams01.example.net/a","location":"Amsterdam",)"
      R"("redirectIPv4":"192.0.2.7","redirectIPv6":"","error":"","subdecision":"Healthy","routeMatch":"eu",)"
      R"("clientGeoCity":"Paris","clientGeoLat":48.85,"clientGeoLon":2.35,"agentGeoLat":52.37,)"
      R"("agentGeoLon":4.89,"lookupTime":"1.5ms","historyTime":"250µs"}])");
}

// Unlike the router's lastHB, this time has no absent state: null is read as the zero time and
// written as year 1. Code that wants to know whether a deployment took place has to compare with
// that value, not look for null.
TEST(RouterState, DeployedAtAlwaysWritten) {
  EXPECT_EQ(encode(decode<RouterState>(R"({"zemGroupId":3,"routerId":2,"deployedAt":null})")),
            R"({"zemGroupId":3,"routerId":2,"deployedAt":"0001-01-01T00:00:00Z"})");
  // Fraction and offset survive unchanged, and the two missing IDs are written as 0.
  EXPECT_EQ(encode(decode<RouterState>(R"({"deployedAt":"2026-12-15T10:00:00.25+02:00"})")),
            R"({"zemGroupId":0,"routerId":0,"deployedAt":"2026-12-15T10:00:00.25+02:00"})");
}

}  // namespace
}  // namespace zelk::ds
