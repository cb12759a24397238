// The certificate family end to end: the list's cells per storage kind, the
// resolver, inspect, delete, the cipher-suite catalogue, and add, update,
// retry and revoke per storage kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::firstLine;
using nlohmann::json;

const std::string kDB =
    R"({"id":1,"name":"db","serial":"01AB","commonName":"example.com","san":["example.com","www.example.com"],)"
    R"("notAfter":"2030-01-02T03:04:05Z","locationType":1,)"
    R"("locationDetails":{"details":{"certificate":"","privateKey":"","separatePrivateKey":false}}})";
const std::string kDBEmpty =
    R"({"id":2,"name":"db2","serial":"","commonName":"","san":null,"locationType":1})";
const std::string kDisk =
    R"({"id":3,"name":"disk","serial":"x","commonName":"x","locationType":2,"minVersion":"TLSv1.2",)"
    R"("maxVersion":"TLSv1.3","cipherSuites":["A","B"],"loadAllSans":true,"createdAt":"2024-03-01T10:00:00Z",)"
    R"("locationDetails":{"details":{"certificatePath":"/c.pem","privateKeyPath":"/k.pem","separatePrivateKey":true}}})";
const std::string kACME =
    R"({"id":4,"name":"acme","serial":"04","commonName":"a.example","san":["a.example"],)"
    R"("notAfter":"2030-01-02T03:04:05Z","locationType":3,"upstreamValidations":["u1.example","u2.example"],)"
    R"("locationDetails":{"details":{"state":3,"retryCount":2,"maxRetries":5,"renewStart":null,)"
    R"("fqdns":["a.example","b.example"],"acmeId":7,"httpChallenge":true,"dnsChallenge":false}}})";
const std::string kOther = R"({"id":5,"name":"other","serial":"y","locationType":0})";
const std::string kAll = "[" + kOther + "," + kDB + "," + kACME + "," + kDisk + "," + kDBEmpty + "]";

class CertificateTest : public harness::FamilyTest {
 protected:
  // Runs the update `command` with `flags` after it; the body of its one PUT,
  // and its standard output in `out`.
  json updateBody(std::vector<std::string> command, const std::vector<std::string>& flags,
                  std::string* out = nullptr) {
    fc.clearRecords();
    command.insert(command.end(), flags.begin(), flags.end());
    auto res = run(command);
    EXPECT_EQ(res.status, 0) << res;
    if (out) *out = res.out;
    auto puts = sent("PUT");
    EXPECT_EQ(puts.size(), 1u) << res;
    return puts.size() == 1 ? json::parse(puts[0].body) : json();
  }
};

TEST_F(CertificateTest, ListCellsPerStorageKind) {
  fc.on("GET", "/api/v1/certificates/tls", 200, kAll);
  auto res = run({"certificates", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Serial,Common name,SANs,Expiry,Storage\n"
            "1,db,01AB,example.com,\"example.com,www.example.com\",2030-01-02 03:04:05,Database\n"
            "2,db2,N/A,N/A,N/A,N/A,Database\n"
            "3,disk,Unmanaged,Unmanaged,Unmanaged,Unmanaged,Disk\n"
            "4,acme,04,a.example,a.example,2030-01-02 03:04:05,ACME (Obtained)\n"
            "5,other,Unmanaged,Unmanaged,Unmanaged,Unmanaged,N/A\n");
  ASSERT_EQ(fc.requests().size(), 1u);
  EXPECT_EQ(fc.requests()[0].query, "");
}

TEST_F(CertificateTest, VerboseColumns) {
  const std::string diskOneFile =
      R"({"id":6,"name":"disk2","locationType":2,"locationDetails":{"details":{"certificatePath":"/all.pem"}}})";
  const std::string acmeRetry =
      R"({"id":7,"name":"acme2","locationType":3,"locationDetails":{"details":{"state":4,)"
      R"("renewStart":"2024-05-06T07:08:09.5+02:00","retryCount":1,"maxRetries":3}}})";
  const std::string acmeUTC =
      R"({"id":8,"name":"acme3","locationType":3,"locationDetails":{"details":{"renewStart":"2024-05-06T07:08:09Z"}}})";
  const std::string acmeNoDetails = R"({"id":9,"name":"acme4","locationType":3})";
  fc.on("GET", "/api/v1/certificates/tls", 200,
        "[" + kDisk + "," + kACME + "," + kOther + "," + kDB + "," + diskOneFile + "," + acmeRetry + "," +
            acmeUTC + "," + acmeNoDetails + "]");
  auto res = run({"certificates", "list", "-v", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "ID,Name,Serial,Common name,SANs,Expiry,Storage,Minimum TLS version,Maximum TLS version,Cipher suites,"
      "Load SANs,Upstream validation FQDNs,Next ACME retry,Retry count,Created,Updated\n"
      "1,db,01AB,example.com,\"example.com,www.example.com\",2030-01-02 03:04:05,Database,,,,false,,,,,\n"
      "3,disk,Unmanaged,Unmanaged,Unmanaged,Unmanaged,\"Certificate: /c.pem\nPrivate-key: /k.pem\",TLSv1.2,"
      "TLSv1.3,\"A,B\",true,,,,2024-03-01 10:00:00,\n"
      "4,acme,04,a.example,a.example,2030-01-02 03:04:05,ACME (Obtained),,,,false,\"u1.example, "
      "u2.example\",,"
      "2 (max 5),,\n"
      "5,other,Unmanaged,Unmanaged,Unmanaged,Unmanaged,N/A,,,,false,N/A,N/A,N/A,,\n"
      "6,disk2,Unmanaged,Unmanaged,Unmanaged,Unmanaged,Certificate: /all.pem,,,,false,,,,,\n"
      "7,acme2,N/A,N/A,N/A,N/A,ACME (Failed),,,,false,,2024-05-06 07:08:09.5 +0200 +0200,1 (max 3),,\n"
      "8,acme3,N/A,N/A,N/A,N/A,ACME (Unknown),,,,false,,2024-05-06 07:08:09 +0000 UTC,0 (max 0),,\n"
      "9,acme4,N/A,N/A,N/A,N/A,ACME (Unknown),,,,false,,,0 (max 0),,\n");
}

// The retry time is shown in the zone its text carried, not in the local
// zone: an offset has no name and is shown again; only Z names UTC.
TEST_F(CertificateTest, NextRetryShowsTheZoneOfItsText) {
  auto acme = [](int id, const std::string& renewStart) {
    return "{\"id\":" + std::to_string(id) +
           R"(,"name":"a","locationType":3,"locationDetails":{"details":{"renewStart":")" + renewStart +
           "\"}}}";
  };
  fc.on("GET", "/api/v1/certificates/tls", 200,
        "[" + acme(1, "2024-01-06T03:04:05+01:00") + "," + acme(2, "2024-07-06T03:04:05.25-09:30") + "," +
            acme(3, "2024-01-06T03:04:05Z") + "]");
  auto res = runner.run({"certificates", "list", "-v", "--csv"}, {.env = {{"TZ", "Europe/Paris"}}});
  EXPECT_EQ(res.status, 0) << res;
  const std::string cells = "a,N/A,N/A,N/A,N/A,ACME (Unknown),,,,false,,";
  EXPECT_EQ(res.out.substr(res.out.find('\n') + 1),
            "1," + cells + "2024-01-06 03:04:05 +0100 +0100,0 (max 0),,\n" + "2," + cells +
                "2024-07-06 03:04:05.25 -0930 -0930,0 (max 0),,\n" + "3," + cells +
                "2024-01-06 03:04:05 +0000 UTC,0 (max 0),,\n");
}

TEST_F(CertificateTest, ExtendedColumnsCappedAtTenWithOwners) {
  harness::writeSession(runner, fc, {{"accountType", "1"}});
  auto named = [](int n, const std::string& key, const std::string& prefix) {
    std::string out = "[";
    for (int i = 1; i <= n; ++i) {
      if (i > 1) out += ",";
      out += "{\"id\":" + std::to_string(i) + ",\"" + key + "\":\"" + prefix + std::to_string(i) + "\"}";
    }
    return out + "]";
  };
  std::string fqdns = "[";
  for (int i = 1; i <= 13; ++i) fqdns += std::string(i > 1 ? "," : "") + "\"f" + std::to_string(i) + "\"";
  fqdns += "]";
  const std::string withUsage =
      R"({"id":1,"name":"db","locationType":1,"extended":{"linkedAgents":)" + named(12, "name", "a") +
      R"(,"possibleAgents":)" + named(10, "name", "p") +
      R"(,"linkedRouters":[{"id":4,"name":"r4"}],"possibleRouters":[],"linkedDomains":)" +
      named(1, "fqdn", "d") + R"(,"possibleFQDNs":)" + fqdns + "}}";
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + withUsage + "," + kOther + "]");
  fc.on("GET", "/api/v1/ownerships", 200,
        R"([{"resourceId":1,"org":{"id":3,"name":"acme"},"account":{"id":2,"name":"bob"}}])");
  auto res = run({"certificates", "list", "-e", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "(" + std::to_string(i) + ")a" + std::to_string(i) + ",";
  std::string tenPossible;
  for (int i = 1; i <= 10; ++i)
    tenPossible += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ")p" + std::to_string(i);
  std::string tenFQDNs;
  for (int i = 1; i <= 10; ++i) tenFQDNs += "f" + std::to_string(i) + ",";
  EXPECT_EQ(res.out,
            "ID,Name,Serial,Common name,SANs,Expiry,Storage,Linked Agents,Possible Agents,Linked Routers,"
            "Possible Routers,Linked Domains,Possible Domains,Possible FQDNs,Organization,Creator\n"
            "1,db,N/A,N/A,N/A,N/A,Database,\"" +
                ten + "...(2 more entries)\",\"" + tenPossible + "\",(4)r4,,(1)d1,,\"" + tenFQDNs +
                "...(3 more entries)\",acme(3),bob(2)\n"
                "5,other,Unmanaged,Unmanaged,Unmanaged,Unmanaged,N/A,,,,,,,,,\n");
  auto lists = fc.requests("GET", "/api/v1/certificates/tls");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].query, "extended=true");
  auto own = fc.requests("GET", "/api/v1/ownerships");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].query, "resource_type=certificatetls");
}

TEST_F(CertificateTest, InspectResolvesAndMasksKeys) {
  const std::string withKey =
      R"({"id":1,"name":"db","locationType":1,"locationDetails":{"details":{"certificate":"CERT",)"
      R"("privateKey":"-----BEGIN PRIVATE KEY-----","separatePrivateKey":true}}})";
  fc.on("GET", "/api/v1/certificates/tls/1", 200, withKey);
  fc.on("GET", "/api/v1/certificates/tls?extended=true&name=d", 200, "[" + kDBEmpty + "]");

  auto one = run({"certificates", "i", "1"});
  EXPECT_EQ(one.status, 0) << one;
  EXPECT_NE(one.out.find("\"privateKey\": \"********\""), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("BEGIN PRIVATE KEY"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.substr(0, 3), "[\n ");

  // -e asks for the usage information; without a filter only the named
  // certificates are fetched.
  fc.clearRecords();
  auto ext = run({"certificates", "inspect", "-e", "1"});
  EXPECT_EQ(ext.status, 0) << ext;
  ASSERT_EQ(fc.requests().size(), 1u);
  EXPECT_EQ(fc.requests()[0].target(), "/api/v1/certificates/tls/1?extended=true");

  auto extNone = run({"certificates", "inspect", "-e"});
  EXPECT_EQ(extNone.status, 1);
  EXPECT_EQ(firstLine(extNone.err), "Error: need at least a filter or a certificate ID");

  fc.clearRecords();
  auto extFilter = run({"certificates", "inspect", "-e", "-f", "name=d", "1"});
  EXPECT_EQ(extFilter.status, 0) << extFilter;
  ASSERT_EQ(fc.requests().size(), 2u) << extFilter;
  EXPECT_EQ(fc.requests()[1].target(), "/api/v1/certificates/tls/1?extended=true&name=d");
}

TEST_F(CertificateTest, DeleteRules) {
  fc.on("GET", "/api/v1/certificates/tls/3", 200, kDisk);
  fc.on("GET", "/api/v1/certificates/tls/5", 404, harness::errorBody("certificate not found", "t5"));
  fc.on("GET", "/api/v1/certificates/tls?name=x", 200, "[" + kDB + "," + kDisk + "]");
  fc.on("DELETE", "/api/v1/certificates/tls/1", 200, "");
  fc.on("DELETE", "/api/v1/certificates/tls/3", 200, "");
  fc.on("GET", "/api/v1/certificates/tls?", 200, "[" + kOther + "]");

  auto bad = run({"certificates", "delete", "3,x", "-y"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(firstLine(bad.err), "Error: parsing \"x\": invalid syntax");
  EXPECT_TRUE(sent("DELETE").empty());

  auto declined = run({"certificates", "rm", "3"}, "n\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Delete 1 certificate(s)? (y/N): ");
  EXPECT_TRUE(sent("DELETE").empty());

  auto unknown = run({"certificates", "delete", "5", "-y"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(firstLine(unknown.err), "Error: certificate not found (TraceID: t5)");

  fc.clearRecords();
  auto twice = run({"certificates", "del", "3,3", "-y", "--csv"});
  EXPECT_EQ(twice.status, 0) << twice;
  EXPECT_EQ(sent("DELETE").size(), 1u);

  fc.clearRecords();
  auto filtered = run({"certificates", "delete", "-f", "name=x", "-y"});
  EXPECT_EQ(filtered.status, 0) << filtered;
  EXPECT_EQ(filtered.out.substr(0, filtered.out.find('\n')), "Removed 2 item(s)");
  EXPECT_NE(filtered.out.find("| 5  | other |"), std::string::npos) << filtered.out;
  auto dels = sent("DELETE");
  ASSERT_EQ(dels.size(), 2u);
  EXPECT_EQ(dels[0].path, "/api/v1/certificates/tls/1");
  EXPECT_EQ(dels[0].query, "name=x");
  EXPECT_EQ(fc.requests().back().target(), "/api/v1/certificates/tls");

  // "d" selects the disk group, not delete.
  auto d = run({"certificates", "d"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out.substr(0, 29), "Disk certificates: only the p");
}

TEST_F(CertificateTest, CipherSuites) {
  fc.on("GET", "/api/v1/certificates/tls/ciphersuites", 200,
        R"({"TLSv1.1":["A"],"TLSv1.2":["B","C"],"TLSv1.3":["TLS_AES_128_GCM_SHA256"]})");
  auto res = run({"certificates", "suites"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "+---------+---------+------------------------+\n"
            "| TLSv1.1 | TLSv1.2 |        TLSv1.3         |\n"
            "+---------+---------+------------------------+\n"
            "| A       | B       | TLS_AES_128_GCM_SHA256 |\n"
            "|         | C       |                        |\n"
            "+---------+---------+------------------------+\n");
  auto j = run({"certificates", "ciphersuites", "-j"});
  EXPECT_EQ(j.status, 0) << j;
  auto parsed = json::parse(j.out);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].size(), 3u);
}

TEST_F(CertificateTest, DatabaseAdd) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----\n";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nKKK\n-----END PRIVATE KEY-----\n";
  const std::string certPath = writeFile("f.pem", pem);
  const std::string keyPath = writeFile("k.pem", key);
  fc.on("POST", "/api/v1/certificates/tls", 200, R"({"id":9,"name":"c1","locationType":1})");
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + kDB + R"(,{"id":9,"name":"c1","locationType":1}])");

  auto res = run({"certificates", "database", "add", "c1", "--cert", certPath, "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "ID,Name,Serial,Common name,SANs,Expiry,Storage\n9,c1,N/A,N/A,N/A,N/A,Database\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(
      posts[0].body,
      R"({"id":0,"name":"c1","serial":"","commonName":"","san":null,"cipherSuites":null,"minVersion":"",)"
      R"("maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,"upstreamValidations":null,)"
      R"("locationType":1,"locationDetails":{"details":{"certificate":"-----BEGIN CERTIFICATE-----\nAAA\n)"
      R"(-----END CERTIFICATE-----\n","privateKey":"","separatePrivateKey":false}}})");

  struct Case {
    std::vector<std::string> flags;
    json want;  // keys of the body that must hold these values
  } cases[] = {
      {{"--key", keyPath},
       {{"locationDetails",
         {{"details", {{"certificate", pem}, {"privateKey", key}, {"separatePrivateKey", true}}}}}}},
      {{"-m", "TLSv1.2"}, json::parse(R"({"minVersion":"TLSv1.2","maxVersion":""})")},
      {{"-M", "TLSv1.2"}, json::parse(R"({"minVersion":"","maxVersion":"TLSv1.2"})")},
      {{"--cipher-suites", "a,,b", "-a"}, json::parse(R"({"cipherSuites":["a","","b"],"loadAllSans":true})")},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"certificates", "db", "a", "c1", "-C", certPath};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto out = run(args);
    EXPECT_EQ(out.status, 0) << out;
    auto p = sent("POST");
    ASSERT_EQ(p.size(), 1u);
    auto body = json::parse(p[0].body);
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(body[k], v) << c.flags[0];
  }
}

TEST_F(CertificateTest, AddFailures) {
  fc.on("POST", "/api/v1/certificates/tls", 400, harness::errorBody("name taken", "t1"));
  const std::string certPath = writeFile("f.pem", "PEM");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"certificates", "database", "add", "c1"}, "Error: required flag(s) \"cert\" not set"},
      {{"certificates", "database", "add", "c1", "--cert", runner.home() + "/none.pem"},
       "Error: open " + runner.home() + "/none.pem: no such file or directory"},
      {{"certificates", "database", "add", "c1", "--cert", certPath, "--key", runner.home() + "/none.key"},
       "Error: open " + runner.home() + "/none.key: no such file or directory"},
      {{"certificates", "acme", "add", "c1", "--account", "2", "--fqdn", "a"},
       "Error: at least one of the flags in the group [http dns] is required"},
      {{"certificates", "acme", "add", "c1", "--fqdn", "a", "--http"},
       "Error: required flag(s) \"account\" not set"},
  };
  for (const auto& c : cases) {
    auto res = run(c.args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), c.err);
  }
  EXPECT_TRUE(fc.requests().empty());

  // The answer's error, after the debug line on standard error.
  auto failed = run({"certificates", "database", "add", "c1", "--cert", certPath});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.substr(0, failed.err.find("\nUsage")),
            "DEBUG API ERROR:\nError: name taken (TraceID: t1)");
}

TEST_F(CertificateTest, DatabaseUpdate) {
  const std::string stored =
      R"({"id":4,"name":"old","serial":"04","cipherSuites":["X"],"locationType":1,"createdAt":"2024-01-01T00:00:00Z",)"
      R"("locationDetails":{"details":{"certificate":"STORED","privateKey":"","separatePrivateKey":true}}})";
  fc.on("GET", "/api/v1/certificates/tls/4", 200, stored);
  fc.on("PUT", "/api/v1/certificates/tls/4", 200, stored);
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + stored + "]");
  const std::string certPath = writeFile("new.pem", "NEW");

  struct Case {
    std::vector<std::string> flags;
    json want;
  } cases[] = {
      // Without -C/-K the stored certificate is kept.
      {{"--name", "n"},
       {{"name", "n"},
        {"serial", "04"},
        {"createdAt", "2024-01-01T00:00:00Z"},
        {"cipherSuites", {"X"}},
        {"locationDetails",
         {{"details", {{"certificate", "STORED"}, {"privateKey", ""}, {"separatePrivateKey", true}}}}}}},
      {{"-C", certPath},
       {{"name", "old"},
        {"locationDetails",
         {{"details", {{"certificate", "NEW"}, {"privateKey", ""}, {"separatePrivateKey", false}}}}}}},
      {{"--cipher-suites", "a,,b"}, {{"cipherSuites", {"a", "b"}}}},
      {{"--cipher-suites", ""}, {{"cipherSuites", json::array()}}},
  };
  for (const auto& c : cases) {
    std::string out;
    auto body = updateBody({"certificates", "database", "update", "4", "-y", "--csv"}, c.flags, &out);
    EXPECT_EQ(out, "ID,Name,Serial,Common name,SANs,Expiry,Storage\n4,old,04,N/A,N/A,N/A,Database\n");
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(body[k], v) << c.flags[0] << " " << k;
  }

  auto keyOnly = run({"certificates", "database", "update", "4", "--key", certPath, "-y"});
  EXPECT_EQ(keyOnly.status, 1);
  EXPECT_EQ(firstLine(keyOnly.err), "Error: cert must be provided");

  auto noFlags = run({"certificates", "database", "update", "4", "-f", "name=x"});
  EXPECT_EQ(noFlags.status, 1);
  EXPECT_EQ(firstLine(noFlags.err), "Error: no flags provided");

  fc.clearRecords();
  auto declined = run({"certificates", "database", "u", "4", "--name", "n"}, "no\n");
  EXPECT_EQ(declined.status, 0) << declined;
  EXPECT_EQ(declined.out, "Update 1 certificate(s)? (y/N): ");
  EXPECT_TRUE(sent("PUT").empty());
}

TEST_F(CertificateTest, UpdateListsChangedRecordsWithoutFilterAndStopsAtFirstFailure) {
  const std::string a1 = R"({"id":1,"name":"a","locationType":1})";
  const std::string a2 = R"({"id":2,"name":"a","locationType":1})";
  fc.on("GET", "/api/v1/certificates/tls?name=a", 200, "[" + a1 + "," + a2 + "]");
  fc.on("PUT", "/api/v1/certificates/tls/1", 200, "{}");
  fc.on("PUT", "/api/v1/certificates/tls/2", 200, "{}");
  fc.on("GET", "/api/v1/certificates/tls?", 200,
        R"([{"id":1,"name":"b","locationType":1},{"id":2,"name":"b","locationType":1},)" + kDisk + "]");
  auto res = run({"certificates", "database", "update", "-f", "name=a", "--name", "b", "-y", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "ID,Name,Serial,Common name,SANs,Expiry,Storage\n1,b,N/A,N/A,N/A,N/A,Database\n"
            "2,b,N/A,N/A,N/A,N/A,Database\n");
  auto puts = sent("PUT");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query, "name=a");

  fc.on("GET", "/api/v1/certificates/tls/1", 200, a1);
  fc.on("GET", "/api/v1/certificates/tls/3", 200, kDisk);
  fc.on("PUT", "/api/v1/certificates/tls/3", 500, harness::errorBody("db down", "t3"));
  fc.clearRecords();
  auto failed = run({"certificates", "database", "update", "1,3", "--name", "b", "-y"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(firstLine(failed.err), "Error: db down (TraceID: t3)");
  ASSERT_EQ(sent("PUT").size(), 2u);
  // A database update writes its kind whatever the target's.
  EXPECT_EQ(json::parse(sent("PUT")[1].body)["locationType"], 1);
}

TEST_F(CertificateTest, DiskAddAndUpdate) {
  fc.on("POST", "/api/v1/certificates/tls", 200, R"({"id":9,"name":"c1","locationType":2})");
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + kDisk + "]");
  fc.on("GET", "/api/v1/certificates/tls/3", 200, kDisk);
  fc.on("PUT", "/api/v1/certificates/tls/3", 200, kDisk);

  // The paths are those on the agents: nothing is read here.
  auto add = run({"certificates", "disk", "add", "c1", "--cert", "/p"});
  EXPECT_EQ(add.status, 0) << add;
  ASSERT_EQ(sent("POST").size(), 1u);
  auto addBody = json::parse(sent("POST")[0].body);
  EXPECT_EQ(addBody["locationType"], 2);
  EXPECT_EQ(addBody["locationDetails"],
            json({{"details",
                   {{"certificatePath", "/p"}, {"privateKeyPath", ""}, {"separatePrivateKey", false}}}}));

  struct Case {
    std::vector<std::string> flags;
    json details;
  } cases[] = {
      {{"--key", "/k", "--cert", ""},
       {{"certificatePath", ""}, {"privateKeyPath", "/k"}, {"separatePrivateKey", true}}},
      // Only the named path changes; the fetched key path stays.
      {{"--cert", "/new.pem"},
       {{"certificatePath", "/new.pem"}, {"privateKeyPath", "/k.pem"}, {"separatePrivateKey", true}}},
      {{"--name", "n"},
       {{"certificatePath", "/c.pem"}, {"privateKeyPath", "/k.pem"}, {"separatePrivateKey", true}}},
  };
  for (const auto& c : cases) {
    auto body = updateBody({"certificates", "disk", "update", "3", "-y"}, c.flags);
    EXPECT_EQ(body["locationDetails"]["details"], c.details) << c.flags[0];
    EXPECT_EQ(body["locationType"], 2);
  }
  auto keyOnly = run({"certificates", "disk", "update", "3", "--key", "/k", "-y"});
  EXPECT_EQ(keyOnly.status, 1);
  EXPECT_EQ(firstLine(keyOnly.err), "Error: cert must be provided");
}

TEST_F(CertificateTest, AcmeAddAndUpdate) {
  fc.on("POST", "/api/v1/certificates/tls", 200, R"({"id":9,"name":"c1","locationType":3})");
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + kACME + "]");
  fc.on("GET", "/api/v1/certificates/tls/4", 200, kACME);
  fc.on("PUT", "/api/v1/certificates/tls/4", 200, kACME);

  auto add = run({"certificates", "acme", "add", "c1", "--account", "2", "--fqdn", "a", "--fqdn", "b",
                  "--http", "--upstream-validation", "u.example"});
  EXPECT_EQ(add.status, 0) << add;
  ASSERT_EQ(sent("POST").size(), 1u);
  auto addBody = json::parse(sent("POST")[0].body);
  EXPECT_EQ(addBody["locationType"], 3);
  EXPECT_EQ(addBody["upstreamValidations"], json({"u.example"}));
  auto d = addBody["locationDetails"]["details"];
  EXPECT_EQ(d["acmeId"], 2);
  EXPECT_EQ(d["fqdns"], json({"a", "b"}));
  EXPECT_EQ(d["httpChallenge"], true);
  EXPECT_EQ(d["dnsChallenge"], false);

  struct Case {
    std::vector<std::string> flags;
    bool http, dns;
  } cases[] = {
      {{"--dns"}, false, true},
      {{"--name", "x"}, true, false},
      {{"--http", "--dns"}, true, true},
  };
  for (const auto& c : cases) {
    auto body = updateBody({"certificates", "acme", "update", "4", "-y"}, c.flags);
    auto details = body["locationDetails"]["details"];
    EXPECT_EQ(details["httpChallenge"], c.http) << c.flags[0];
    EXPECT_EQ(details["dnsChallenge"], c.dns) << c.flags[0];
    // Names and account are carried over; the target keeps its kind.
    EXPECT_EQ(details["fqdns"], json({"a.example", "b.example"}));
    EXPECT_EQ(details["acmeId"], 7);
    EXPECT_EQ(details["state"], 0);
    EXPECT_EQ(body["locationType"], 3);
    EXPECT_EQ(body["upstreamValidations"], json({"u1.example", "u2.example"}));
  }
}

TEST_F(CertificateTest, RetryAndRevoke) {
  fc.on("GET", "/api/v1/certificates/tls/4", 200, kACME);
  fc.on("POST", "/api/v1/certificates/tls/4/acme/retry", 200, "");
  fc.on("POST", "/api/v1/certificates/tls/4/acme/revoke", 200, "");
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + kACME + "," + kDB + "]");

  auto retry = run({"certificates", "acme", "r-a", "4", "--csv"});
  EXPECT_EQ(retry.status, 0) << retry;
  EXPECT_EQ(
      retry.out,
      "ID,Name,Serial,Common name,SANs,Expiry,Storage\n4,acme,04,a.example,a.example,2030-01-02 03:04:05,"
      "ACME (Obtained)\n");
  auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "");

  for (const auto& [args, body] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"certificates", "acme", "revoke", "4", "--reason", "4"}, R"({"reason":4})"},
           {{"certificates", "acme", "rev", "4"}, R"({"reason":0})"}}) {
    fc.clearRecords();
    auto res = run(args);
    EXPECT_EQ(res.status, 0) << res;
    auto p = sent("POST");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].path, "/api/v1/certificates/tls/4/acme/revoke");
    EXPECT_EQ(p[0].body, body);
  }

  auto none = run({"certificates", "acme", "retry"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(firstLine(none.err), "Error: need at least a filter or a certificate ID");
  EXPECT_TRUE(fc.missing().empty());
}

// The list after a retry or revocation is fetched without the filter, which
// the changed certificate may no longer match.
TEST_F(CertificateTest, RetryAndRevokeListWithoutTheFilter) {
  fc.on("GET", "/api/v1/certificates/tls?acme.state=3", 200, "[" + kACME + "]");
  fc.on("POST", "/api/v1/certificates/tls/4/acme/retry?acme.state=3", 200, "");
  fc.on("POST", "/api/v1/certificates/tls/4/acme/revoke?acme.state=3", 200, "");
  std::string renewing = kACME;
  renewing.replace(renewing.find("\"state\":3"), 9, "\"state\":2");
  fc.on("GET", "/api/v1/certificates/tls?", 200, "[" + renewing + "," + kDB + "]");
  for (const char* action : {"retry", "revoke"}) {
    fc.clearRecords();
    auto res = run({"certificates", "acme", action, "-f", "acme.state=3", "--csv"});
    EXPECT_EQ(res.status, 0) << action << ": " << res;
    EXPECT_EQ(
        res.out,
        "ID,Name,Serial,Common name,SANs,Expiry,Storage\n4,acme,04,a.example,a.example,2030-01-02 03:04:05,"
        "ACME (Obtaining)\n")
        << action;
    EXPECT_TRUE(fc.missing().empty()) << action;
  }
}

TEST_F(CertificateTest, HelpTextsNameTheProgramWhereTheySay) {
  auto revoke = runner.run({"certificates", "acme", "revoke", "--help"}, {.programName = "ctl"});
  EXPECT_EQ(revoke.status, 0) << revoke;
  EXPECT_NE(revoke.out.find("\tctl certificates acme revoke 1 --reason 0\n"), std::string::npos)
      << revoke.out;
  auto top = runner.run({"certificates", "--help"}, {.programName = "ctl"});
  EXPECT_NE(top.out.find("\tctl certificates acme retry 1\n"), std::string::npos) << top.out;
  auto disk = runner.run({"certificates", "disk", "--help"}, {.programName = "ctl"});
  EXPECT_NE(disk.out.find("zelk shows them as \"Unmanaged\""), std::string::npos) << disk.out;
  auto lookup = runner.run({"acme", "lookup-dns", "--help"}, {.programName = "ctl"});
  EXPECT_NE(lookup.out.find("\tzelk acme lookup-dns example.com"), std::string::npos) << lookup.out;
}

}  // namespace
