/*
 * Builds, in memory, the GET answers of a made-up controller: a map from request path to compact
 * JSON text. Small builders each return one record as an ordered JSON object, larger ones nest
 * them, and sampleFleet puts the results into the map, each collection under its own path and each
 * record under that path plus its ID. Variety comes from remainders of the ID and from a stateless
 * hash, and every time is an offset from kBase, so neither a clock nor a random source is read.
 * Records refer to one another by ID and by position in the shared tag and domain lists, so a
 * changed count or order in one builder reaches into others.
 */
#include "tests/support/sample_fleet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"

namespace harness {
namespace {

using Json = nlohmann::ordered_json;

// 2024-03-01T08:00:00Z: every time of the fleet is fixed, so that the answers never change.
constexpr int64_t kBase = 1709280000;

// Formats a Unix time as UTC with an optional fraction whose trailing zeros are cut, so 512000
// nanoseconds give ".000512" and 0 gives no fraction at all. nanos must stay below 1000000000, or
// the padding below loses a digit that counts.
std::string timeText(int64_t seconds, int64_t nanos = 0) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // UTC rather than local time, so the text does not depend on the time zone of the machine that
  // runs the tests.
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s = buf;
  if (nanos > 0) {
    // Adding 1000000000 and dropping the leading 1 pads to nine digits: 271828000 becomes
    // "271828000", 904000 becomes "000904000". Without the padding, small values would read as
    // large fractions.
    std::string frac = std::to_string(1000000000 + nanos).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s + "Z";
}

// Times are moved by one hour per ID, so tags differ in age: tag 1 was created 90 days less one
// hour before kBase.
Json tag(int64_t id, const std::string& name, bool isStatic = false, int64_t orgId = 0) {
  // nlohmann turns a braced list into an object when each entry is a pair that starts with a
  // string. ordered_json keeps the entries as written, so the order of these lines is the key
  // order in the answer.
  return Json{{"id", id},
              {"name", name},
              {"static", isStatic},
              {"orgId", orgId},
              {"createdAt", timeText(kBase - 86400 * 90 + id * 3600)},
              {"updatedAt", timeText(kBase - 86400 * 30 + id * 3600)}};
}

// The record that stands where an agent, router or domain has no certificate: ID 0 and empty
// values rather than a JSON null. It has fewer keys than diskCertificate, with no "sha",
// "createdAt" or "updatedAt".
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

// The name also forms the certificate and key paths, and the common name yields both alternative
// names, itself and its wildcard. Validity runs from 60 days before kBase to 305 days after, 365
// days in all, so it holds at kBase but not necessarily by the real clock.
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

// Only the agent and the two names vary; status and load are the same fixed values for every
// entry.
Json loadedZEM(int64_t agentId, const std::string& name, const std::string& zemName) {
  return Json{{"agentId", agentId}, {"name", name},        {"label", false},    {"zemName", zemName},
              {"temp", ""},         {"status", "Running"}, {"state", "active"}, {"busy", 0.12}};
}

// Input of agent(), filled by position in smallAgents and generatedAgents. Reordering or inserting
// a field means changing both, since neighbouring numbers could swap meaning without a compile
// error.
struct AgentSpec {
  int64_t id;
  std::string name;
  // Only state 3 changes other parts of the record: agent() then reports no uptime and no traffic,
  // "Stopped", and an older heartbeat.
  int state;  // NodeState: 1 Running, 2 Failing, 3 Down, 4 ReadOnly, 5 Locked
  bool stopRouting;
  int accessLevel;  // TokenType: 1 system, 2 shared, 3 private
  // Both fleets give a nonzero value only where accessLevel is 3, and 0 otherwise.
  int64_t privateTokenId;
  // Used for the base URL and the cname; its first three characters also name the static tag, so
  // "sto-01.cdn.example.net" gives "dc-sto". Hosts should therefore begin with a three-letter site
  // code.
  std::string host;
  double lat, lon;
  std::vector<Json> tags;
  Json certificate;
};

// Expands a spec into the full record, deriving from the ID whatever the spec leaves out:
// addresses, uptime, traffic, times and hashes.
Json agent(const AgentSpec& a) {
  bool up = a.state != 3;
  // One to 40 days plus 37 seconds per ID, matching in days the "lastStateChange" further down.
  // Agent 1 has 2 days and 37 seconds, 172837 seconds.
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
  // The heartbeat lies 2 seconds before kBase for an agent that is up and 7200 seconds before it
  // for one that is down, so the state and the age of the heartbeat agree.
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

// Describes a healthy probe result, with 10 good probes in a window of 10 against a threshold of
// 7; only the router and agent it links are variable.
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

// tags and health are taken by value and moved into the record, so callers hand over temporaries.
// The ID must be 1 for a router with HTTPS routing on; others differ only in name, place, address
// and the values offset by ID.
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

// The certificate is embedded whole, not referred to by ID, so a domain without one passes
// noCertificate().
Json domain(int64_t id, const std::string& fqdn, Json certificate) {
  return Json{{"id", id},
              {"fqdn", fqdn},
              {"createdAt", timeText(kBase - 86400 * 45 + id)},
              {"updatedAt", timeText(kBase - 86400 * 2 + id)},
              {"certificate", std::move(certificate)}};
}

// A collection answer and one answer per record ID.
void addCollection(std::map<std::string, std::string>& out, const std::string& path, const Json& list) {
  // List and single answers are dumped from the same values, so a record reads the same in both.
  // Each item must hold an integer "id", because a lookup of an absent key in a const object is
  // undefined in nlohmann; if two items shared an ID, the later would replace the earlier single
  // answer.
  out[path] = list.dump();
  for (const auto& item : list) out[path + "/" + std::to_string(item["id"].get<int64_t>())] = item.dump();
}

// Order matters as well as content: other builders pick tags by index. generatedAgents and
// zemGroup treat the first as common to all and rotate through the rest, and smallAgents uses all
// four positions.
std::vector<Json> smallTags() {
  return {tag(1, "edge"), tag(2, "stockholm"), tag(3, "london"), tag(4, "premium", false, 2)};
}

// Covers by hand one running, one failing, one down and one privately owned agent. It reads
// tags[0] to tags[3], so the list needs at least four entries.
Json smallAgents(const std::vector<Json>& tags) {
  // Shared by both Stockholm agents and built with the same arguments as the certificate of the
  // first domain in sampleFleet, so all three show the same one.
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
  // One certificate per site, made once and copied into its agents, so agents of a site that have
  // a certificate share the same ID.
  std::vector<Json> certs;
  for (size_t s = 0; s < siteCount; ++s) {
    certs.push_back(diskCertificate(static_cast<int64_t>(s + 1), std::string("edge-") + sites[s].code,
                                    std::string(sites[s].code) + ".cdn.example.net"));
  }
  Json list = Json::array();
  for (size_t i = 0; i < n; ++i) {
    auto id = static_cast<int64_t>(i + 1);
    // Sites take turns, so neighbouring IDs are in different places and any six consecutive agents
    // cover all six sites.
    const Site& site = sites[i % siteCount];
    // Position within the site, padded to five digits by the same leading-1 trick as in timeText.
    // For i = 7 the site is "lon" and 7 / 6 + 1 is 2, so agent 8 is "edge-lon-00002". Names stay
    // distinct up to 99999 agents per site.
    std::string number = std::to_string(100000 + i / siteCount + 1).substr(1);
    std::string name = std::string("edge-") + site.code + "-" + number;
    // Mostly running; a few failing, down, read-only or stopped for routing, as in a real fleet.
    int state = i % 97 == 0 ? 3 : i % 53 == 0 ? 2 : i % 211 == 0 ? 4 : 1;
    // As with the state, the first test that matches wins: i = 170 is a multiple of both 10 and 17
    // and gets 3. At i = 0 every remainder is 0, so the first agent is down, stopped for routing
    // and private.
    int access = i % 10 == 0 ? 3 : i % 17 == 0 ? 2 : 1;
    // The 1 + keeps the second tag off tags[0], so no agent carries the same tag twice. With four
    // tags, i = 4 gives 1 + 4 % 3 = 2.
    std::vector<Json> agentTags{tags[0], tags[1 + i % (tags.size() - 1)]};
    list.push_back(
        agent({id, name, state, i % 61 == 0, access, access == 3 ? static_cast<int64_t>(1 + i % 5) : 0,
               std::string(site.code) + "-" + number + ".cdn.example.net", site.lat, site.lon,
               std::move(agentTags), i % 4 == 3 ? noCertificate() : certs[i % siteCount]}));
  }
  return list;
}

// splitmix64: deterministic variety for sizes, addresses and hashes.
uint64_t mix(uint64_t x) {
  // Unsigned arithmetic wraps modulo 2^64, which the hash relies on. The constant is added first
  // because an input of 0 would otherwise stay 0 through the shifts and multiplications.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// n hexadecimal digits that look like a content hash.
std::string hexDigits(uint64_t seed, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n);
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    // One 64-bit value yields 16 digits of 4 bits, lowest first, so a new one is drawn at every
    // sixteenth digit. Multiplying the seed by 64 leaves room for the offsets 0, 16, 32 and 48, so
    // neighbouring seeds do not share blocks as long as n is at most 64.
    if (i % 16 == 0) v = mix(seed * 64 + i);
    s += digits[v & 15];
    v >>= 4;
  }
  return s;
}

// Gives a missing time as JSON null instead of an empty string. The text is built by the caller in
// either case, so it must be valid to compute even when it is dropped.
Json nullOr(bool present, const std::string& text) {
  return present ? Json(text) : Json(nullptr);
}

// A collection of n generated records and one answer per record ID, each record encoded once
// (no tree of the whole list is built, so large collections stay cheap to make).
void addGenerated(std::map<std::string, std::string>& out, const std::string& path, size_t n,
                  const std::function<Json(int64_t id)>& make) {
  // The array is put together as text from the encoded records, which gives the same bytes as
  // dumping a tree of them; with n = 0 it would be "[]". IDs run from 1 to n, and make must put
  // the ID it receives into the record, since the path is formed from the counter.
  std::string list = "[";
  for (size_t i = 0; i < n; ++i) {
    auto id = static_cast<int64_t>(i + 1);
    std::string one = make(id).dump();
    if (i) list += ',';
    // Append before the move below, which leaves the string without its text.
    list += one;
    out[path + "/" + std::to_string(id)] = std::move(one);
  }
  out[path] = list + "]";
}

// ---- files and their versions

bool fromGit(int64_t fileId) {
  return fileId % 6 == 0;
}

// The single source of file names, so a file, its versions and the references in ZEM groups match.
// The ID must not be negative, as the remainder is an index; file 8 is "headers-8.zem".
std::string fileName(int64_t fileId) {
  static const char* const kinds[] = {"main", "headers", "cache", "redirects", "geo", "auth", "logging"};
  return std::string(kinds[fileId % 7]) + "-" + std::to_string(fileId) + ".zem";
}

std::string fileLabel(int64_t fileId) {
  return fileId % 4 == 0 ? "root-" + std::to_string(fileId) : "";
}

// From 1 to 7 versions: file 7 has one, file 6 has seven. zemGroup uses this too, so that it
// refers only to versions that fileVersions would produce.
int64_t versionCount(int64_t fileId) {
  return 1 + fileId % 7;
}

Json file(int64_t id) {
  const bool git = fromGit(id);
  return Json{{"id", id},
              {"name", fileName(id)},
              {"dir", git ? "zem/edge" : ""},
              {"branch", git ? "main" : ""},
              {"label", fileLabel(id)},
              {"gitRepoId", git ? 1 : 0},
              {"createdAt", timeText(kBase - 86400 * 200 + id * 600)},
              {"updatedAt", timeText(kBase - 86400 + id * 7)}};
}

// A configuration text of 1.5 to 6 KB, different in every version.
std::string fileContent(int64_t fileId, int64_t version) {
  // A target of 1500 to 5999 bytes. The loop adds whole rules until it is reached, so the text may
  // run over by part of a rule. The factor 131 is above the highest version, 7, so each pair of
  // file and version has its own seed.
  const size_t size = 1500 + mix(static_cast<uint64_t>(fileId * 131 + version)) % 4500;
  std::string s = "# " + fileName(fileId) + ", version " + std::to_string(version) + "\n";
  for (int64_t rule = 1; s.size() < size; ++rule) {
    s += "rule r" + std::to_string(rule) + " {\n  match path \"/assets/" + std::to_string(fileId) + "/" +
         std::to_string(rule * version) + "/*\";\n  cache ttl " + std::to_string(60 * (rule % 30 + 1)) +
         "s;\n}\n";
  }
  return s;
}

// One version of a file; the references that ZEM groups hold carry no content.
Json fileVersion(int64_t fileId, int64_t version, bool withSource) {
  const bool git = fromGit(fileId);
  // The hashes come from this seed, not from the content, so they will not match a digest of the
  // source. Versions end at 7, so the + 7 used for "gitSHA" keeps it off the "sha" seed of any
  // version of the same file.
  const auto seed = static_cast<uint64_t>(fileId * 1000 + version);
  return Json{{"fileId", fileId},
              {"name", fileName(fileId)},
              {"description", version == 1 ? "New version" : "release " + std::to_string(100 + version)},
              {"label", fileLabel(fileId)},
              {"version", version},
              {"source", withSource ? base64(fileContent(fileId, version)) : ""},
              {"sha", hexDigits(seed, 64)},
              {"dir", git ? "zem/edge" : ""},
              {"gitSHA", git ? hexDigits(seed + 7, 40) : ""},
              {"createdAt", timeText(kBase - 86400 * 200 + fileId * 600 + version * 86400)}};
}

Json fileVersions(int64_t fileId) {
  Json list = Json::array();
  // Oldest first, each with its source, starting at version 1.
  for (int64_t v = 1; v <= versionCount(fileId); ++v) list.push_back(fileVersion(fileId, v, true));
  return list;
}

// ---- ZEM groups

Json routingRules(int64_t id) {
  return Json{
      {"healthCheckMethod", "GET"},
      {"healthCheckPath", "/health"},
      {"healthCheckStatus", 200},
      {"healthCheckWindowSize", 10},
      {"healthCheckThreshold", 7},
      {"healthCheckStartHealthy", true},
      {"healthCheckInterval", "10s"},
      {"healthCheckVerifyTLS", true},
      {"healthCheckTimeout", "2s"},
      {"healthCheckHeaders", Json{{"Host", "cdn.example.net"}}},
      {"id", id},
      {"name", "rr-" + std::to_string(id)},
      {"dns", true},
      {"http", true},
      {"retryAfterHeader", "0s"},
      {"debugHeaders", false},
      {"debugHeader", ""},
      {"historyTTL", "1h0m0s"},
      {"historySkipUtil", false},
      {"headers", Json::object()},
      {"lookupOrder", Json::array({"history", "cidr:" + std::to_string(id), "geoip", "leastutilized"})},
      {"dnsRecordTTL", "30s"},
      {"dnsNoOfReplies", 2},
      {"ipv4MinMask", 24},
      {"ipv6MinMask", 48},
      {"createdAt", timeText(kBase - 86400 * 100 + id)},
      {"updatedAt", timeText(kBase - 86400 * 10 + id)},
      {"excludeDomains", Json::array()},
      {"externalRoutes", Json::array()}};
}

// Mostly deployed; now and then a failed compile that is being retried, or a rolling upgrade.
Json zgState(int64_t groupId, int64_t agentId, bool groupDeployed) {
  // Distinct pairs of group and agent get distinct seeds while agent IDs stay below 100003, so the
  // states of one group vary independently.
  const uint64_t r = mix(static_cast<uint64_t>(groupId * 100003 + agentId));
  // Failure is possible only in a deployed group, and it excludes "deployed". In an undeployed
  // group an entry is therefore neither: empty hash, empty error and all three times null.
  const bool failed = groupDeployed && r % 9 == 0;
  const bool deployed = groupDeployed && !failed;
  // Whole minutes, up to 4999 of them, or about three and a half days before kBase.
  const int64_t ago = static_cast<int64_t>(r % 5000) * 60;
  return Json{{"zemGroupId", groupId},
              {"agentId", agentId},
              {"deployed", deployed},
              {"error",
               failed ? "compile failed: " + fileName(groupId) + ":42: unknown directive \"cache_ttl\"" : ""},
              {"retries", failed ? 3 : 0},
              {"sha", deployed ? hexDigits(static_cast<uint64_t>(groupId), 64) : ""},
              {"rollingUpgrade", r % 23 == 0 ? 2 : 0},
              {"lastFailed", nullOr(failed, timeText(kBase - ago))},
              {"lastRetry", nullOr(failed, timeText(kBase - ago + 300))},
              {"deployedAt", nullOr(deployed, timeText(kBase - ago))}};
}

// Everything follows from the ID and the sizes of the other collections. agents must be above 0,
// as it is a divisor here; tags needs at least two entries, and domains at least two if the second
// domain is to differ from the first.
Json zemGroup(int64_t id, size_t agents, size_t files, const std::vector<Json>& tags,
              const std::vector<Json>& domains) {
  static const char* const services[] = {"web", "video", "api", "images", "downloads", "live"};
  const bool git = id % 5 == 0;
  const bool deployed = id % 11 != 0;
  const int64_t rule = id % 3 == 0 ? 1 + id % 4 : 0;
  // Without generated files, references are spread over 40 assumed IDs; a count of 0 would divide
  // by zero in fileRef.
  const auto fileCount = static_cast<int64_t>(files == 0 ? 40 : files);
  const auto fileRef = [&](int64_t k) {
    // Picks a file in 1 to fileCount and then one of its existing versions. Group 3 with k = 0 and
    // 40 files gets file 1 + 21 % 40 = 22, which has 2 versions, and so version 1 + 3 % 2 = 2. k =
    // 0 is the main file, higher values are includes.
    int64_t f = 1 + (id * 7 + k * 13) % fileCount;
    return fileVersion(f, 1 + (id + k) % versionCount(f), false);
  };
  Json includes = Json::array();
  for (int64_t k = 1; k <= id % 7; ++k) includes.push_back(fileRef(k));
  Json states = Json::array();
  const auto fleet = static_cast<int64_t>(agents);
  // A run of consecutive agent IDs starts here and wraps round at the end of the fleet. The cap at
  // the fleet size keeps an agent from appearing twice: group 3 in a fleet of 4 starts at 111 % 4
  // = 3 and lists agents 4, 1, 2 and 3.
  const int64_t first = (id * 37) % fleet;
  for (int64_t k = 0; k < std::min<int64_t>(1 + id % 12, fleet); ++k)
    states.push_back(zgState(id, 1 + (first + k) % fleet, deployed));
  Json routers = Json::array();
  if (deployed) {
    // These are the IDs of the two routers that sampleFleet creates; change them together. An
    // undeployed group has an empty list.
    for (int64_t router : {1, 2})
      routers.push_back(Json{{"zemGroupId", id},
                             {"routerId", router},
                             {"deployedAt", timeText(kBase - 3600 * (id % 48 + router))}});
  }
  Json groupDomains = Json::array({domains[static_cast<size_t>(id) % domains.size()]});
  if (id % 3 == 0) groupDomains.push_back(domains[static_cast<size_t>(id + 1) % domains.size()]);
  // Never tags[0], so the two tags of a group differ, whether they form one set of two or two sets
  // of one.
  const Json& extra = tags[1 + static_cast<size_t>(id) % (tags.size() - 1)];
  Json tagSets = id % 4 == 0 ? Json::array({Json::array({tags[0], extra})})
                             : Json::array({Json::array({tags[0]}), Json::array({extra})});
  std::string number = std::to_string(100000 + id).substr(1);
  return Json{{"id", id},
              {"name", std::string("zg-") + services[id % 6] + "-" + number},
              {"root", id % 9 == 0},
              {"trackLatest", git || id % 4 == 0},
              {"deployed", deployed},
              {"routingRulesId", rule},
              {"createdAt", timeText(kBase - 86400 * 150 + id * 300, 125000)},
              {"updatedAt", timeText(kBase - 3600 * (id % 200), 250000)},
              {"routingRules", rule ? routingRules(rule) : Json(nullptr)},
              {"gitConfig", git ? Json{{"zemGroupID", id},
                                       {"gitRepoId", 1},
                                       {"dir", "zem/edge"},
                                       {"branch", "main"},
                                       {"mainZEM", fileName(id)},
                                       {"exclude", "^test/,\\.md$"},
                                       {"createdAt", timeText(kBase - 86400 * 150 + id * 300)},
                                       {"updatedAt", timeText(kBase - 86400 * 5 + id)}}
                                : Json(nullptr)},
              {"mainZEM", fileRef(0)},
              {"includes", includes},
              {"agentStates", states},
              {"routerStates", routers},
              {"domains", groupDomains},
              {"tagSets", tagSets}};
}

// ---- CIDR routes

Json noTag() {
  return Json{{"id", 0},    {"name", ""},           {"static", false},
              {"orgId", 0}, {"createdAt", nullptr}, {"updatedAt", nullptr}};
}

std::string cidrBlock(int64_t route, int64_t entry) {
  // Entries of a route number at most 60, so the factor 1000 keeps the seeds of different routes
  // apart.
  const uint64_t r = mix(static_cast<uint64_t>(route * 1000 + entry));
  char buf[48];
  // Tested first, so entry 14, which also satisfies the /20 test, is IPv6. In ten entries, 4 and 9
  // are IPv6, 2, 5 and 8 are /20, and the others /24.
  if (entry % 5 == 4) {
    std::snprintf(buf, sizeof buf, "2001:db8:%x::/48", static_cast<unsigned>(r & 0xffff));
  } else if (entry % 3 == 2) {
    // The first octet lies in 1 to 223, below the multicast range. Masking the third with 240
    // clears its low four bits, so that a /20 has no bits set beyond its prefix. The shifts bind
    // tighter than the masks.
    std::snprintf(buf, sizeof buf, "%u.%u.%u.0/20", static_cast<unsigned>(r % 223 + 1),
                  static_cast<unsigned>(r >> 8 & 255), static_cast<unsigned>(r >> 16 & 240));
  } else {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.0/24", static_cast<unsigned>(r % 223 + 1),
                  static_cast<unsigned>(r >> 8 & 255), static_cast<unsigned>(r >> 16 & 255));
  }
  return buf;
}

Json cidrRoute(int64_t id, const std::vector<Json>& tags) {
  static const int subdecisions[] = {0, 0, 3, 1, 5, 2};
  const bool reject = id % 8 == 0;
  const int subdecision = subdecisions[id % 6];
  // From 10 to 60 entries, as the remainder of 51 runs from 0 to 50.
  const auto entries = static_cast<int64_t>(10 + mix(static_cast<uint64_t>(id)) % 51);
  Json cidrTags = Json::array();
  for (int64_t k = 0; k < entries; ++k) {
    // Hides the function tag() within the loop; here the name is the record taken in turn from the
    // list.
    const Json& tag = tags[static_cast<size_t>(id + k) % tags.size()];
    // Weights of 1 to 5 appear only with subdecision 3 on a route that does not reject. Route 2
    // has them; route 8 has the same subdecision but rejects, so its weights are 0.
    cidrTags.push_back(Json{{"cidrRouteId", id},
                            {"cidr", cidrBlock(id, k)},
                            {"tagId", reject ? Json(0) : tag["id"]},
                            {"weight", !reject && subdecision == 3 ? 1 + k % 5 : 0},
                            {"tag", reject ? noTag() : tag}});
  }
  Json maps = Json::array();
  // At most four maps, and none for a rejecting route. Reusing cidrBlock with the same k makes
  // each block one of the route's own entries, of which there are at least ten.
  for (int64_t k = 0; !reject && k < id % 5; ++k)
    maps.push_back(
        Json{{"cidrRouteId", id}, {"fqdn", k % 2 ? "" : "cdn.example.net"}, {"cidr", cidrBlock(id, k)}});
  return Json{{"id", id},
              {"name", (reject ? "blocked-ranges-" : "clients-") + std::to_string(id)},
              {"reject", reject},
              {"subdecision", subdecision},
              {"createdAt", timeText(kBase - 86400 * 60 + id * 120)},
              {"updatedAt", timeText(kBase - 3600 + id)},
              {"cidrTags", cidrTags},
              {"domainMaps", maps}};
}

}  // namespace

// Tags, domains and routers are the same for every size; only the agents are swapped for generated
// ones. The other collections are added when their count is above 0, and otherwise their paths are
// absent from the map rather than answered with an empty list.
std::map<std::string, std::string> sampleFleet(const FleetSize& size) {
  std::vector<Json> tags = smallTags();
  std::vector<Json> domains{domain(1, "cdn.example.net", diskCertificate(1, "edge-cert", "cdn.example.net")),
                            domain(2, "*.video.example.net", noCertificate())};
  std::map<std::string, std::string> out;
  addCollection(out, "/api/v1/agents",
                size.agents == 0 ? smallAgents(tags) : generatedAgents(size.agents, tags));
  addCollection(out, "/api/v1/tags", Json(tags));
  addCollection(out, "/api/v1/domains", Json(domains));
  addCollection(out, "/api/v1/routers",
                Json::array({router(1, "router-sto-01", "192.0.2.10", 59.33, 18.07, Json::array({tags[1]}),
                                    Json::array({routingHealth(1, "router-sto-01", 1, "edge-sto-01"),
                                                 routingHealth(1, "router-sto-01", 2, "edge-sto-02")})),
                             router(2, "router-lon-01", "192.0.2.20", 51.51, -0.13, Json::array({tags[2]}),
                                    Json::array({routingHealth(2, "router-lon-01", 4, "edge-lon-02")}))}));
  // Must equal the number of agents in smallAgents, whose IDs run from 1 without gaps; zemGroup
  // draws its agent IDs from this range and divides by it.
  const size_t agents = size.agents == 0 ? 4 : size.agents;
  if (size.zemGroups > 0) {
    addGenerated(out, "/api/v1/zemgroups", size.zemGroups,
                 [&](int64_t id) { return zemGroup(id, agents, size.files, tags, domains); });
  }
  if (size.files > 0) {
    addGenerated(out, "/api/v1/files", size.files, file);
    // Versions sit under a path of their own, one list per file, because the file record itself
    // does not contain them.
    for (size_t i = 1; i <= size.files; ++i) {
      auto id = static_cast<int64_t>(i);
      out["/api/v1/files/" + std::to_string(id) + "/versions"] = fileVersions(id).dump();
    }
  }
  if (size.cidrRoutes > 0) {
    addGenerated(out, "/api/v1/cidrroutes", size.cidrRoutes, [&](int64_t id) { return cidrRoute(id, tags); });
  }
  return out;
}

std::map<std::string, std::string> sampleFleet(size_t agents) {
  // Sets only the first member of FleetSize, so agents must remain first there; the other counts
  // keep their default of 0.
  return sampleFleet(FleetSize{agents});
}

}  // namespace harness
