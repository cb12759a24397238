#include "tests/support/sample_fleet.h"

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harness {
namespace {

using Json = nlohmann::ordered_json;

// 2024-03-01T08:00:00Z: every time of the fleet is fixed, so that the answers never change.
constexpr int64_t kBase = 1709280000;

std::string timeText(int64_t seconds, int64_t nanos = 0) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s = buf;
  if (nanos > 0) {
    std::string frac = std::to_string(1000000000 + nanos).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s + "Z";
}

Json tag(int64_t id, const std::string& name, bool isStatic = false, int64_t orgId = 0) {
  return Json{{"id", id},
              {"name", name},
              {"static", isStatic},
              {"orgId", orgId},
              {"createdAt", timeText(kBase - 86400 * 90 + id * 3600)},
              {"updatedAt", timeText(kBase - 86400 * 30 + id * 3600)}};
}

Json noCertificate() {
  return Json{{"id", 0},
              {"name", ""},
              {"serial", ""},
              {"commonName", ""},
              {"san", nullptr},
              {"cipherSuites", nullptr},
              {"minVersion", ""},
              {"maxVersion", ""},
              {"loadAllSans", false},
              {"notBefore", nullptr},
              {"notAfter", nullptr},
              {"upstreamValidations", nullptr},
              {"locationType", 0},
              {"locationDetails", Json::object()}};
}

Json diskCertificate(int64_t id, const std::string& name, const std::string& commonName) {
  return Json{
      {"id", id},
      {"name", name},
      {"serial", "4f:1c:" + std::to_string(1000 + id * 7) + ":9a:e2:73:0b:5d"},
      {"commonName", commonName},
      {"san", Json::array({commonName, "*." + commonName})},
      {"cipherSuites", Json::array({"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                                    "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"})},
      {"minVersion", "TLSv1.2"},
      {"maxVersion", "TLSv1.3"},
      {"sha", "9c1185a5c5e9fc54612808977ee8f548b2258d31" + std::to_string(100000 + id)},
      {"loadAllSans", false},
      {"notBefore", timeText(kBase - 86400 * 60)},
      {"notAfter", timeText(kBase + 86400 * 305)},
      {"upstreamValidations", nullptr},
      {"locationType", 2},
      {"createdAt", timeText(kBase - 86400 * 60 + id)},
      {"updatedAt", timeText(kBase - 86400 * 60 + id)},
      {"locationDetails", Json{{"details", Json{{"certificatePath", "/etc/morvane/tls/" + name + ".crt"},
                                                {"privateKeyPath", "/etc/morvane/tls/" + name + ".key"},
                                                {"separatePrivateKey", true}}}}}};
}

Json loadedZEM(int64_t agentId, const std::string& name, const std::string& zemName) {
  return Json{{"agentId", agentId}, {"name", name},        {"label", false},    {"zemName", zemName},
              {"temp", ""},         {"status", "Running"}, {"state", "active"}, {"busy", 0.12}};
}

struct AgentSpec {
  int64_t id;
  std::string name;
  int state;  // NodeState: 1 Running, 2 Failing, 3 Down, 4 ReadOnly, 5 Locked
  bool stopRouting;
  int accessLevel;  // TokenType: 1 system, 2 shared, 3 private
  int64_t privateTokenId;
  std::string host;
  double lat, lon;
  std::vector<Json> tags;
  Json certificate;
};

Json agent(const AgentSpec& a) {
  bool up = a.state != 3;
  int64_t uptime = up ? 86400 * (a.id % 40 + 1) + a.id * 37 : 0;
  std::string octet = std::to_string(a.id % 250 + 1);
  std::string subnet = std::to_string(a.id / 250 % 250);
  Json config{{"agentId", a.id},
              {"baseURL", "https://" + a.host},
              {"latitude", a.lat},
              {"longitude", a.lon},
              {"ipv4", "10.20." + subnet + "." + octet},
              {"ipv6", "2001:db8:20:" + subnet + "::" + octet},
              {"cname", a.host},
              {"morvaneHost", "10.20." + subnet + "." + octet},
              {"morvanePort", 8080},
              {"maxMbpsHard", 10000.0},
              {"nics", "eth0,eth1"},
              {"secureCreateFSPerms", true},
              {"secureCreateFSGroup", "morvane"}};
  return Json{
      {"id", a.id},
      {"name", a.name},
      {"uptimeSeconds", uptime},
      {"privateTokenId", a.privateTokenId},
      {"morvaneVersion", "2.4.1 (build 5521, 2024-02-12)"},
      {"morvaneState", up ? "Running" : "Stopped"},
      {"agentVersion", "7.6.0"},
      {"state", a.state},
      {"stopRouting", a.stopRouting},
      {"mbps", up ? 120.5 + static_cast<double>(a.id % 900) : 0.0},
      {"lastStateChange", timeText(kBase - 86400 * (a.id % 40 + 1))},
      {"lastHB", timeText(kBase - (up ? 2 : 7200), 271828000)},
      {"createdAt", timeText(kBase - 86400 * 120 + a.id * 60, 512000)},
      {"updatedAt", timeText(kBase - 3600 + a.id, 904000)},
      {"sha", "5f2a6c0d1e7b" + std::to_string(100000 + a.id)},
      {"configSHA", "c0ffee" + std::to_string(200000 + a.id)},
      {"tags", a.tags},
      {"staticTags", Json::array({tag(100, "dc-" + a.host.substr(0, 3), true)})},
      {"loadedZEMs", Json::array({loadedZEM(a.id, "web", "web.zem"), loadedZEM(a.id, "video", "video.zem")})},
      {"certificate", a.certificate},
      {"config", config},
      {"accessLevel", a.accessLevel}};
}

Json routingHealth(int64_t routerId, const std::string& routerName, int64_t agentId,
                   const std::string& agentName) {
  return Json{{"routerId", routerId},
              {"routerName", routerName},
              {"agentId", agentId},
              {"agentName", agentName},
              {"domainId", 1},
              {"domainName", "cdn.example.net"},
              {"method", "GET"},
              {"url", "https://cdn.example.net/health"},
              {"expectedStatus", 200},
              {"grace", false},
              {"windowSize", 10},
              {"healthy", 10},
              {"threshold", 7},
              {"utilizationMbps", 311.25},
              {"score", 0.93},
              {"state", 1},
              {"lastError", ""},
              {"avgProbeTime", "4.2ms"},
              {"started", timeText(kBase - 86400 * 3)},
              {"updatedAt", timeText(kBase - 5)}};
}

Json router(int64_t id, const std::string& name, const std::string& ip, double lat, double lon, Json tags,
            Json health) {
  Json config{{"routerId", id},
              {"latitude", lat},
              {"longitude", lon},
              {"dnsRouting", true},
              {"httpRouting", true},
              {"httpsRouting", id == 1},
              {"mgmtEnabled", true},
              {"mgmtPort", 9090},
              {"mgmtHost", "127.0.0.1"},
              {"httpPort", 80},
              {"httpHost", ip},
              {"httpsPort", 443},
              {"httpsHost", ip},
              {"dnsPort", 53},
              {"dnsHost", ip},
              {"requestLog", false},
              {"proxyHeaders", false},
              {"historyReaperInterval", "1h0m0s"},
              {"ipv4", ip},
              {"ipv6", ""},
              {"endpointGrace", false},
              {"soaTTL", "1m0s"},
              {"ns", "ns1.cdn.example.net"},
              {"soaMasterNS", "ns1.cdn.example.net"},
              {"soaContact", "hostmaster.example.net"},
              {"soaRefresh", "1h0m0s"},
              {"soaRetry", "10m0s"},
              {"soaMinimum", "1m0s"},
              {"soaExpire", "168h0m0s"},
              {"secureCreateFSPerms", true}};
  return Json{{"id", id},
              {"name", name},
              {"uptimeSeconds", 86400 * 12 + id * 311},
              {"privateTokenId", 0},
              {"accessLevel", 1},
              {"sha", "77d1e0" + std::to_string(300000 + id)},
              {"configSHA", "a1b2c3" + std::to_string(400000 + id)},
              {"routerVersion", "7.6.0"},
              {"state", 1},
              {"lastStateChange", timeText(kBase - 86400 * 12)},
              {"lastHB", timeText(kBase - 1, 141592000)},
              {"createdAt", timeText(kBase - 86400 * 200 + id)},
              {"updatedAt", timeText(kBase - 600 + id)},
              {"config", config},
              {"tags", std::move(tags)},
              {"staticTags", Json::array()},
              {"certificate", noCertificate()},
              {"routingHealth", std::move(health)}};
}

Json domain(int64_t id, const std::string& fqdn, Json certificate) {
  return Json{{"id", id},
              {"fqdn", fqdn},
              {"createdAt", timeText(kBase - 86400 * 45 + id)},
              {"updatedAt", timeText(kBase - 86400 * 2 + id)},
              {"certificate", std::move(certificate)}};
}

// A collection answer and one answer per record ID.
void addCollection(std::map<std::string, std::string>& out, const std::string& path, const Json& list) {
  out[path] = list.dump();
  for (const auto& item : list) out[path + "/" + std::to_string(item["id"].get<int64_t>())] = item.dump();
}

std::vector<Json> smallTags() {
  return {tag(1, "edge"), tag(2, "stockholm"), tag(3, "london"), tag(4, "premium", false, 2)};
}

Json smallAgents(const std::vector<Json>& tags) {
  Json cert = diskCertificate(1, "edge-cert", "cdn.example.net");
  return Json::array({
      agent({1,
             "edge-sto-01",
             1,
             false,
             1,
             0,
             "sto-01.cdn.example.net",
             59.33,
             18.07,
             {tags[0], tags[1]},
             cert}),
      agent({2,
             "edge-sto-02",
             2,
             true,
             1,
             0,
             "sto-02.cdn.example.net",
             59.33,
             18.07,
             {tags[0], tags[1]},
             cert}),
      agent({3,
             "edge-lon-01",
             3,
             false,
             2,
             0,
             "lon-01.cdn.example.net",
             51.51,
             -0.13,
             {tags[0], tags[2]},
             noCertificate()}),
      agent({4,
             "edge-lon-02",
             1,
             false,
             3,
             1,
             "lon-02.cdn.example.net",
             51.51,
             -0.13,
             {tags[2], tags[3]},
             noCertificate()}),
  });
}

// A deterministic fleet of n agents spread over sites, for volume.
Json generatedAgents(size_t n, const std::vector<Json>& tags) {
  struct Site {
    const char* code;
    double lat, lon;
  };
  const Site sites[] = {{"sto", 59.33, 18.07},  {"lon", 51.51, -0.13}, {"fra", 50.11, 8.68},
                        {"nyc", 40.71, -74.01}, {"sin", 1.35, 103.82}, {"syd", -33.87, 151.21}};
  const size_t siteCount = sizeof sites / sizeof sites[0];
  std::vector<Json> certs;
  for (size_t s = 0; s < siteCount; ++s) {
    certs.push_back(diskCertificate(static_cast<int64_t>(s + 1), std::string("edge-") + sites[s].code,
                                    std::string(sites[s].code) + ".cdn.example.net"));
  }
  Json list = Json::array();
  for (size_t i = 0; i < n; ++i) {
    auto id = static_cast<int64_t>(i + 1);
    const Site& site = sites[i % siteCount];
    std::string number = std::to_string(100000 + i / siteCount + 1).substr(1);
    std::string name = std::string("edge-") + site.code + "-" + number;
    // Mostly running; a few failing, down, read-only or stopped for routing, as in a real fleet.
    int state = i % 97 == 0 ? 3 : i % 53 == 0 ? 2 : i % 211 == 0 ? 4 : 1;
    int access = i % 10 == 0 ? 3 : i % 17 == 0 ? 2 : 1;
    std::vector<Json> agentTags{tags[0], tags[1 + i % (tags.size() - 1)]};
    list.push_back(
        agent({id, name, state, i % 61 == 0, access, access == 3 ? static_cast<int64_t>(1 + i % 5) : 0,
               std::string(site.code) + "-" + number + ".cdn.example.net", site.lat, site.lon,
               std::move(agentTags), i % 4 == 3 ? noCertificate() : certs[i % siteCount]}));
  }
  return list;
}

}  // namespace

std::map<std::string, std::string> sampleFleet(size_t agents) {
  std::vector<Json> tags = smallTags();
  std::map<std::string, std::string> out;
  addCollection(out, "/api/v1/agents", agents == 0 ? smallAgents(tags) : generatedAgents(agents, tags));
  addCollection(out, "/api/v1/tags", Json(tags));
  addCollection(out, "/api/v1/domains",
                Json::array({domain(1, "cdn.example.net", diskCertificate(1, "edge-cert", "cdn.example.net")),
                             domain(2, "*.video.example.net", noCertificate())}));
  addCollection(out, "/api/v1/routers",
                Json::array({router(1, "router-sto-01", "192.0.2.10", 59.33, 18.07, Json::array({tags[1]}),
                                    Json::array({routingHealth(1, "router-sto-01", 1, "edge-sto-01"),
                                                 routingHealth(1, "router-sto-01", 2, "edge-sto-02")})),
                             router(2, "router-lon-01", "192.0.2.20", 51.51, -0.13, Json::array({tags[2]}),
                                    Json::array({routingHealth(2, "router-lon-01", 4, "edge-lon-02")}))}));
  return out;
}

}  // namespace harness
