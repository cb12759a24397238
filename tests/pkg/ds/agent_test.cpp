#include "pkg/ds/agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::ds {
namespace {

// A controller answer: unknown keys, a null heartbeat, times with offsets,
// empty and absent lists, a disk certificate and probe settings partly unset.
constexpr std::string_view kAgentAnswer = R"({"id":7,"name":"edge-ams-01","uptimeSeconds":86400,
  "privateTokenId":3,"morvaneVersion":"7.6.0 <lts> & more","morvaneState":"running","agentVersion":"2.4.1",
  "state":1,"stopRouting":true,"mbps":12.5,"lastStateChange":"2026-12-01T10:00:00.500+01:00","lastHB":null,
  "createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-12-15T21:00:00.123456789Z","sha":"ab12",
  "configSHA":"cd34","region":"eu-west",
  "tags":[{"id":1,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null,"color":"red"}],
  "staticTags":[],
  "loadedZEMs":[{"agentId":7,"name":"main","label":true,"zemName":"main.zem","temp":"","status":"ok",
    "state":"active","busy":0.25}],
  "certificate":{"id":4,"name":"ams-disk","serial":"01","commonName":"ams01.example.net",
    "san":["ams01.example.net"],"cipherSuites":null,"minVersion":"","maxVersion":"","loadAllSans":false,
    "notBefore":null,"notAfter":"2027-06-01T00:00:00Z","upstreamValidations":null,"locationType":2,
    "locationDetails":{"details":{"certificatePath":"/etc/tls/c.pem","privateKeyPath":"/etc/tls/k.pem",
    "separatePrivateKey":true}}},
  "config":{"agentId":7,"baseURL":"https://ams01.example.net:8443","latitude":52.37,"longitude":4.89,
    "ipv4":"192.0.2.7","ipv6":"2001:db8::7","cname":"","morvaneHost":"127.0.0.1","morvanePort":6082,
    "maxMbpsHard":1000,"nics":"eth0","utilizationProbeURL":"","utilizationProbeTimeout":"0s",
    "utilizationProbeInterval":30000000000,"secureCreateFSPerms":true,"secureCreateFSGroup":"cache"},
  "accessLevel":3})";

constexpr std::string_view kAgentEncoded =
    R"({"id":7,"name":"edge-ams-01","uptimeSeconds":86400,"privateTokenId":3,)"
    R"("morvaneVersion":"7.6.0 \u003clts\u003e \u0026 more","morvaneState":"running","agentVersion":"2.4.1",)"
    R"("state":1,"stopRouting":true,"mbps":12.5,"lastStateChange":"2026-12-01T10:00:00.5+01:00","lastHB":null,)"
    R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-12-15T21:00:00.123456789Z","sha":"ab12",)"
    R"("configSHA":"cd34",)"
    R"("tags":[{"id":1,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null}],)"
    R"("staticTags":[],)"
    R"("loadedZEMs":[{"agentId":7,"name":"main","label":true,"zemName":"main.zem","temp":"","status":"ok",)"
    R"("state":"active","busy":0.25}],)"
    R"("certificate":{"id":4,"name":"ams-disk","serial":"01","commonName":"ams01.example.net",)"
    R"("san":["ams01.example.net"],"cipherSuites":null,"minVersion":"","maxVersion":"","loadAllSans":false,)"
    R"("notBefore":null,"notAfter":"2027-06-01T00:00:00Z","upstreamValidations":null,"locationType":2,)"
    R"("locationDetails":{"details":{"certificatePath":"/etc/tls/c.pem","privateKeyPath":"/etc/tls/k.pem",)"
    R"("separatePrivateKey":true}}},)"
    R"("config":{"agentId":7,"baseURL":"https://ams01.example.net:8443","latitude":52.37,"longitude":4.89,)"
    R"("ipv4":"192.0.2.7","ipv6":"2001:db8::7","cname":"","morvaneHost":"127.0.0.1","morvanePort":6082,)"
    R"("maxMbpsHard":1000,"nics":"eth0","utilizationProbeInterval":"30s","secureCreateFSPerms":true,)"
    R"("secureCreateFSGroup":"cache"},)"
    R"("accessLevel":3})";

TEST(Agent, AnswerRoundTrip) {
  const auto agents = decode<std::vector<Agent>>("[" + std::string(kAgentAnswer) + "]");
  ASSERT_EQ(agents.size(), 1u);
  const Agent& a = agents[0];
  EXPECT_EQ(a.state, NodeState::Running);
  EXPECT_EQ(a.accessLevel, TokenType::Private);
  EXPECT_FALSE(a.lastHB.has_value());
  EXPECT_TRUE(a.certificate.GetDiskDetails().ok());
  EXPECT_EQ(a.config.utilizationProbeInterval, Duration(30 * Duration::Second));
  EXPECT_EQ(encode(a), kAgentEncoded);
}

TEST(Agent, HeartbeatAbsentOrZero) {
  EXPECT_FALSE(decode<Agent>(R"({"id":1})").lastHB.has_value());
  const Agent zero = decode<Agent>(R"({"id":1,"lastHB":"0001-01-01T00:00:00Z"})");
  ASSERT_TRUE(zero.lastHB.has_value());
  EXPECT_TRUE(zero.lastHB->isZero());
}

TEST(Agent, RecordBuiltFromAnID) {
  // The reload body: agents that carry only their ID, every other key at its
  // zero value.
  Agent a;
  a.id = 9;
  EXPECT_EQ(
      encode(std::vector<Agent>{a}),
      R"([{"id":9,"name":"","uptimeSeconds":0,"privateTokenId":0,"morvaneVersion":"","morvaneState":"",)"
      R"("agentVersion":"","state":0,"stopRouting":false,"mbps":0,"lastStateChange":null,"lastHB":null,)"
      R"("createdAt":null,"updatedAt":null,"sha":"","configSHA":"","tags":null,"staticTags":null,)"
      R"("loadedZEMs":null,"certificate":{"id":0,"name":"","serial":"","commonName":"","san":null,)"
      R"("cipherSuites":null,"minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,)"
      R"("notAfter":null,"upstreamValidations":null,"locationType":0,"locationDetails":{}},)"
      R"("config":{"agentId":0,"baseURL":"","latitude":0,"longitude":0,"ipv4":"","ipv6":"","cname":"",)"
      R"("morvaneHost":"","morvanePort":0,"maxMbpsHard":0,"nics":"","secureCreateFSPerms":false,)"
      R"("secureCreateFSGroup":""},"accessLevel":0}])");
}

TEST(Agent, FieldErrorsNameTheirPath) {
  struct Case {
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"id":1.5})", "json: cannot decode number 1.5 into field Agent.id of type int64"},
      {R"({"accessLevel":256})", "json: cannot decode number 256 into field Agent.accessLevel of type uint8"},
      {R"({"config":{"utilizationProbeTimeout":null}})", "invalid duration <nil>"},
      {R"({"certificate":{"locationType":2,"locationDetails":{"details":{"certificatePath":3}}}})",
       "json: cannot decode number 3 into field Agent.certificate.locationDetails.details.certificatePath of "
       "type "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decode<Agent>(c.json);
      ADD_FAILURE() << "decoded without error";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(AgentRecords, SmallRecordsRoundTrip) {
  struct Case {
    std::string name;
    std::string (*roundTrip)(std::string_view);
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"features", [](std::string_view s) { return encode(decode<Features>(s)); },
       R"({"qmods":[{"name":"geoip","active":true},{"name":"waf","active":false,"v":2}],"morvaneFeatures":"+TLS","TLSEnabled":true})",
       R"({"qmods":[{"name":"geoip","active":true},{"name":"waf","active":false}],"morvaneFeatures":"+TLS","TLSEnabled":true})"},
      {"features without modules", [](std::string_view s) { return encode(decode<Features>(s)); }, R"({})",
       R"({"qmods":null,"morvaneFeatures":"","TLSEnabled":false})"},
      {"transfer", [](std::string_view s) { return encode(decode<Transfer>(s)); }, R"({"orgid":2})",
       R"({"orgID":2,"privateTokenID":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.roundTrip(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace zelk::ds
