/*
 * Pins the JSON forms of deployment groups, files, deploys and rolling upgrades, together with the
 * small queries made on those records. Helpers build the long texts that nested certificates and
 * file versions have when most of their fields are unset, and the expectations are put together
 * from these pieces. Most checks decode an answer and encode it again or build a request body in
 * code; comparing whole strings makes key order and the choice between null, empty and missing
 * part of the contract. The rest cover path joining, file matching, token masking and checksum
 * handling.
 */
#include "pkg/ds/deploy.h"
#include "pkg/ds/file.h"
#include "pkg/ds/git_repo.h"
#include "pkg/ds/rolling_upgrade.h"
#include "pkg/ds/zem_group.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zelk::ds {
namespace {

// Returns the key together with its value and without a comma, ready to be the last member of a
// domain object whose closing brace the caller adds. A domain without a certificate still writes
// this block, with ID 0.
std::string certificate(int id) {
  return R"("certificate":{"id":)" + std::to_string(id) +
         R"(,"name":"","serial":"","commonName":"","san":null,"cipherSuites":null,)"
         R"("minVersion":"","maxVersion":"","loadAllSans":false,"notBefore":null,"notAfter":null,)"
         R"("upstreamValidations":null,"locationType":0,"locationDetails":{}})";
}

// A file version as written when only its ID, version and checksum are known.
std::string fileVersion(int fileId, int version, std::string_view sha = "") {
  // The checksum is pasted in without escaping, so callers must pass text that needs none. It is
  // copied into a std::string because a string_view cannot be joined to a string with a plus sign.
  return R"({"fileId":)" + std::to_string(fileId) + R"(,"name":"","description":"","label":"","version":)" +
         std::to_string(version) + R"(,"source":"","sha":")" + std::string(sha) +
         R"(","dir":"","gitSHA":"","createdAt":null})";
}

// For each record type this gives a function of the same signature, so a table can hold pointers
// to them side by side.
template <class T>
std::string roundTrip(std::string_view in) {
  return encode(decode<T>(in));
}

TEST(ZEMGroup, AnswerRoundTrip) {
  // The nested rule is written whole, although the answer names only a few
  // of its keys; tag sets given by name keep ID 0.
  const std::string in =
      R"({"id":12,"name":"shop","root":false,"trackLatest":true,"deployed":true,"routingRulesId":3,)"
      R"("createdAt":"2026-04-01T12:00:00+02:00","updatedAt":"2026-04-02T08:30:00.123456789Z",)"
      R"("routingRules":{"id":3,"name":"eu-default"},)"
      R"("gitConfig":{"zemGroupID":12,"gitRepoId":5,"dir":"zem/shop","branch":"main",)"
      R"("mainZEM":"zem/shop/main.zem","exclude":"^tmp/,\\.bak$","createdAt":null,"updatedAt":null},)"
      R"("mainZEM":{"fileId":30,"name":"main.zem","description":"","label":"","version":4,"source":"",)"
      R"("sha":"ab12","dir":"zem/shop","gitSHA":"9f8e7d","createdAt":"2026-04-02T08:30:00Z"},)"
      R"("includes":[{"fileId":31,"version":2,"sha":"cd34"}],)"
      R"("agentStates":[{"zemGroupId":12,"agentId":7,"deployed":true,"error":"","retries":0,"sha":"ab12",)"
      R"("rollingUpgrade":3,"lastFailed":null,"lastRetry":null,"deployedAt":"2026-04-02T08:31:00Z"}],)"
      R"("routerStates":[{"zemGroupId":12,"routerId":2,"deployedAt":"2026-04-02T08:31:05Z"}],)"
      R"("domains":[{"id":4,"fqdn":"shop.example.com"}],)"
      R"("tagSets":[[{"id":9,"name":"fra"}],[{"name":"eu"}]],"CompileTimeout":30000000000,"stats":{}})";
  const auto group = decode<ZEMGroup>(in);
  // The plain integer is a count of nanoseconds: 30000000000 is 30 times 10^9, or 30 seconds.
  EXPECT_EQ(group.compileTimeout, Duration(30 * Duration::Second));
  EXPECT_EQ(group.agentStates.at(0).rollingUpgrade, ZGRollingUpgradeStatus::Applied);
  // The rule's missing header maps come out as {} while its missing lists come out as null, and
  // its durations are text such as 0s although CompileTimeout stays an integer. The domain gains a
  // certificate block with ID 0, and the include gains its empty fields. Time stamps keep both the
  // +02:00 offset and all nine fractional digits. The undeclared stats key is dropped.
  EXPECT_EQ(
      encode(group),
      R"({"id":12,"name":"shop","root":false,"trackLatest":true,"deployed":true,"routingRulesId":3,)"
      R"("createdAt":"2026-04-01T12:00:00+02:00","updatedAt":"2026-04-02T08:30:00.123456789Z",)"
      R"("routingRules":{"healthCheckMethod":"","healthCheckPath":"","healthCheckStatus":0,)"
      R"("healthCheckWindowSize":0,"healthCheckThreshold":0,"healthCheckStartHealthy":false,)"
      R"("healthCheckInterval":"0s","healthCheckVerifyTLS":false,"healthCheckTimeout":"0s",)"
      R"("healthCheckHeaders":{},"id":3,"name":"eu-default","dns":false,"http":false,"retryAfterHeader":"0s",)"
      R"("debugHeaders":false,"debugHeader":"","historyTTL":"0s","historySkipUtil":false,"headers":{},)"
      R"("lookupOrder":null,"dnsRecordTTL":"0s","dnsNoOfReplies":0,"ipv4MinMask":0,"ipv6MinMask":0,)"
      R"("createdAt":null,"updatedAt":null,"excludeDomains":null,"externalRoutes":null},)"
      R"("gitConfig":{"zemGroupID":12,"gitRepoId":5,"dir":"zem/shop","branch":"main",)"
      R"("mainZEM":"zem/shop/main.zem","exclude":"^tmp/,\\.bak$","createdAt":null,"updatedAt":null},)"
      R"("mainZEM":{"fileId":30,"name":"main.zem","description":"","label":"","version":4,"source":"",)"
      R"("sha":"ab12","dir":"zem/shop","gitSHA":"9f8e7d","createdAt":"2026-04-02T08:30:00Z"},)"
      R"("includes":[)" +
          fileVersion(31, 2, "cd34") +
          "],"
          R"("agentStates":[{"zemGroupId":12,"agentId":7,"deployed":true,"error":"","retries":0,"sha":"ab12",)"
          R"("rollingUpgrade":3,"lastFailed":null,"lastRetry":null,"deployedAt":"2026-04-02T08:31:00Z"}],)"
          R"("routerStates":[{"zemGroupId":12,"routerId":2,"deployedAt":"2026-04-02T08:31:05Z"}],)"
          R"("domains":[{"id":4,"fqdn":"shop.example.com",)" +
          certificate(0) +
          "}],"
          R"("tagSets":[[{"id":9,"name":"fra","static":false,"orgId":0,"createdAt":null,"updatedAt":null}],)"
          R"([{"id":0,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]],)"
          R"("CompileTimeout":30000000000})");
}

TEST(ZEMGroup, BodyBuiltByTheClient) {
  // Without git settings and routing rule both travel as null; the compile
  // time-out is never sent; absent tag sets are [].
  ZEMGroup g;
  g.name = "shop";
  g.trackLatest = true;
  Domain d;
  d.id = 4;
  g.domains = {d};
  // Both bodies below share this beginning and differ in the tag sets alone. The main file is not
  // nullable like the git settings: unset, it is written as a full record with file ID 0 and
  // version 0. The unset includes and state lists are null, unlike the tag sets.
  const std::string head =
      R"({"id":0,"name":"shop","root":false,"trackLatest":true,"deployed":false,"routingRulesId":0,)"
      R"("createdAt":null,"updatedAt":null,"routingRules":null,"gitConfig":null,"mainZEM":)" +
      fileVersion(0, 0) +
      R"(,"includes":null,"agentStates":null,"routerStates":null,)"
      R"("domains":[{"id":4,)" +
      certificate(0) + "}],";
  // The closing brace directly after the tag sets proves that CompileTimeout is missing. Its value
  // here is zero; the round trip above does write the key for 30 seconds.
  EXPECT_EQ(encode(g), head + R"("tagSets":[]})");

  Tag eu;
  eu.name = "eu";
  // Tag sets are a list of lists, so this is one set with one tag, and the output has two pairs of
  // brackets.
  g.tagSets = {List<Tag>{eu}};
  EXPECT_EQ(
      encode(g),
      head +
          R"("tagSets":[[{"id":0,"name":"eu","static":false,"orgId":0,"createdAt":null,"updatedAt":null}]]})");
}

TEST(ZEMGroup, HasGitRepo) {
  struct Case {
    std::string in;
    bool has;
    std::int64_t id;
  };
  // Settings may be present and still name no repository: with gitRepoId 0 the group counts as
  // having none, even though a branch is given. GitRepoID answers 0 in that case and also when
  // there are no settings at all, so it can be called without asking HasGitRepo first.
  const std::vector<Case> cases = {
      {R"({})", false, 0},
      {R"({"gitConfig":null})", false, 0},
      {R"({"gitConfig":{"gitRepoId":0,"branch":"main"}})", false, 0},
      {R"({"gitConfig":{"gitRepoId":5}})", true, 5},
  };
  for (const Case& c : cases) {
    const auto g = decode<ZEMGroup>(c.in);
    EXPECT_EQ(g.HasGitRepo(), c.has) << c.in;
    EXPECT_EQ(g.GitRepoID(), c.id) << c.in;
  }
}

TEST(ZGState, AbsentTimesReadAsZero) {
  // Two kinds of absence are covered: lastRetry is null and deployedAt has no key. Both getters
  // return a zero time, so a caller tests isZero and has no optional to unwrap.
  const auto s = decode<ZGState>(R"({"lastFailed":"2026-04-02T08:00:00+02:00","lastRetry":null})");
  EXPECT_EQ(s.GetLastFailed(), Time::parse("2026-04-02T08:00:00+02:00"));
  EXPECT_TRUE(s.GetLastRetry().isZero());
  EXPECT_TRUE(s.GetDeployedAt().isZero());
}

TEST(DeploymentRecords, RoundTrips) {
  struct Case {
    const char* name;
    // A plain function pointer is enough here, since each row names one instantiation of roundTrip
    // and captures nothing.
    std::string (*run)(std::string_view);
    std::string in;
    std::string out;
  };
  // Each row has an input and the text it must turn into. The file loses its undeclared versions
  // key, and the draft marker in the file version's description is escaped. In the deploy answer
  // compileTime comes in as 1500000 nanoseconds and goes out as 1.5ms, while the rolling upgrade's
  // interval stays the integer 30000000000. The second upgrade agent sends no times and gets both
  // as null.
  const std::vector<Case> cases = {
      {"file", &roundTrip<File>,
       R"({"id":30,"name":"main.zem","dir":"zem/shop","branch":"main","label":"shop","gitRepoId":5,)"
       R"("createdAt":"2026-04-01T12:00:00Z","updatedAt":null,"versions":3})",
       R"({"id":30,"name":"main.zem","dir":"zem/shop","branch":"main","label":"shop","gitRepoId":5,)"
       R"("createdAt":"2026-04-01T12:00:00Z","updatedAt":null})"},
      {"file version", &roundTrip<FileVersion>,
       R"({"fileId":30,"name":"main.zem","description":"first <draft>","label":"shop","version":1,)"
       R"("source":"c2l0ZSB7IH0K","sha":"ab12","dir":"","gitSHA":"","createdAt":"2026-04-01T12:00:00.5+02:00"})",
       R"({"fileId":30,"name":"main.zem","description":"first \u003cdraft\u003e","label":"shop","version":1,)"
       R"("source":"c2l0ZSB7IH0K","sha":"ab12","dir":"","gitSHA":"","createdAt":"2026-04-01T12:00:00.5+02:00"})"},
      {"git repository", &roundTrip<GitRepo>,
       R"({"id":5,"name":"zem-repo","url":"https://git.example.net/zem.git","authToken":"tok-123",)"
       R"("username":"deploy","createdAt":"2026-04-01T12:00:00Z","updatedAt":"2026-04-01T12:00:00Z"})",
       R"({"id":5,"name":"zem-repo","url":"https://git.example.net/zem.git","authToken":"tok-123",)"
       R"("username":"deploy","createdAt":"2026-04-01T12:00:00Z","updatedAt":"2026-04-01T12:00:00Z"})"},
      {"deploy log", &roundTrip<DeployLog>,
       R"({"id":40,"zemGroupID":12,"mainZEM":{"fileId":30,"version":4},"includes":[],)"
       R"("createdAt":"2026-04-02T08:30:00Z"})",
       R"({"id":40,"zemGroupID":12,"mainZEM":)" + fileVersion(30, 4) +
           R"(,"includes":[],"createdAt":"2026-04-02T08:30:00Z"})"},
      // An empty tag filter is left out, an empty include list stays [].
      {"deploy answer", &roundTrip<Deploy>,
       R"({"zemGroupID":12,"gitSHA":"main","deployMethod":2,"detached":false,"root":false,"status":3,)"
       R"("createdAt":"2026-04-02T08:30:00Z","agents":null,"deployStates":[{"zemGroupID":12,"agentID":7,)"
       R"("status":3,"error":"line 3: unknown directive","compileTime":1500000}],)"
       R"("mainZEM":{"fileId":30,"version":4},"includes":[],"expireAt":"2026-04-02T09:00:00Z","filterTags":[]})",
       R"({"zemGroupID":12,"gitSHA":"main","deployMethod":2,"detached":false,"root":false,"status":3,)"
       R"("createdAt":"2026-04-02T08:30:00Z","agents":null,"deployStates":[{"zemGroupID":12,"agentID":7,)"
       R"("status":3,"error":"line 3: unknown directive","compileTime":"1.5ms"}],)"
       R"("mainZEM":)" +
           fileVersion(30, 4) + R"(,"includes":[],"expireAt":"2026-04-02T09:00:00Z"})"},
      {"rolling upgrade", &roundTrip<RollingUpgrade>,
       R"({"zemGroupID":12,"gitSHA":"v1.4","mainZEM":{"fileId":30,"version":4},"includes":null,)"
       R"("agents":[{"zemGroupID":12,"agentID":7,"position":0,"status":2,"error":"",)"
       R"("startedAt":"2026-04-02T08:30:00Z","completedAt":"2026-04-02T08:31:00Z"},)"
       R"({"zemGroupID":12,"agentID":8,"position":1,"status":0,"error":""}],)"
       R"("interval":30000000000,"autoApply":true,"createdAt":"2026-04-02T08:29:00Z",)"
       R"("updatedAt":"2026-04-02T08:31:00Z","pausedAt":null})",
       R"({"zemGroupID":12,"gitSHA":"v1.4","mainZEM":)" + fileVersion(30, 4) +
           R"(,"includes":null,"agents":[{"zemGroupID":12,"agentID":7,"position":0,"status":2,"error":"",)"
           R"("startedAt":"2026-04-02T08:30:00Z","completedAt":"2026-04-02T08:31:00Z"},)"
           R"({"zemGroupID":12,"agentID":8,"position":1,"status":0,"error":"","startedAt":null,)"
           R"("completedAt":null}],"interval":30000000000,"autoApply":true,"createdAt":"2026-04-02T08:29:00Z",)"
           R"("updatedAt":"2026-04-02T08:31:00Z","pausedAt":null})"},
      // The agent's own record: keys are UpperCamel, and its compile
      // time-out is written even when 0.
      {"agent deployment", &roundTrip<ZEMDeploy>,
       R"({"TraceID":"t-9","MainZEM":{"fileId":30,"version":4,"sha":"ab12"},"Includes":null,)"
       R"("Domains":[{"id":4,"certificate":{"id":12}}],"Reloads":3,"Root":false,"Deployed":true,)"
       R"("ZEMGroupID":12,"ZEMGroupName":"shop","Error":"","Status":"deployed","CompileTimeout":0,)"
       R"("UID":"u-1","Signature":"sig","SHA":"ef56"})",
       R"({"TraceID":"t-9","MainZEM":)" + fileVersion(30, 4, "ab12") +
           R"(,"Includes":null,"Domains":[{"id":4,)" + certificate(12) +
           R"(}],"Reloads":3,"Root":false,"Deployed":true,"ZEMGroupID":12,"ZEMGroupName":"shop","Error":"",)"
           R"("Status":"deployed","CompileTimeout":0,"UID":"u-1","Signature":"sig","SHA":"ef56"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.name;
}

TEST(DeploymentRecords, DeployRequestBody) {
  Deploy d;
  // The method travels as a number, and Tag is 4. The filter tags have to be non-empty for their
  // key to appear in the body.
  d.deployMethod = DeployMethod::Tag;
  d.filterTags = {"eu", "fra"};
  d.mainZEM.fileId = 30;
  d.mainZEM.version = -1;  // the latest
  FileVersion inc;
  inc.fileId = 31;
  inc.version = 2;
  d.includes = {inc};
  // Unset fields are still sent: the group ID and status as 0, the times and the agent lists as
  // null. The file versions carry just ID and version here, and -1 passes through as an ordinary
  // number.
  EXPECT_EQ(encode(d),
            R"({"zemGroupID":0,"gitSHA":"","deployMethod":4,"detached":false,"root":false,"status":0,)"
            R"("createdAt":null,"agents":null,"deployStates":null,"mainZEM":)" +
                fileVersion(30, -1) + R"(,"includes":[)" + fileVersion(31, 2) +
                R"(],"expireAt":null,"filterTags":["eu","fra"]})");
}

TEST(DeploymentRecords, PlainSpansTravelAsNanoseconds) {
  RollingUpgrade ru;
  ru.interval = Duration(30 * Duration::Second);
  // The comma in the search text makes sure that the number ends there and has no further digits.
  EXPECT_NE(encode(ru).find(R"("interval":30000000000,)"), std::string::npos);
  // Duration text is no plain span.
  EXPECT_THROW(decode<RollingUpgrade>(R"({"interval":"30s"})"), DecodeError);
  // A plain span is a whole number of nanoseconds, so a fraction is refused with a DecodeError and
  // not rounded.
  EXPECT_THROW(decode<ZEMGroup>(R"({"CompileTimeout":1.5})"), DecodeError);
}

TEST(GitRepo, TokenIsMaskedInPrintedForms) {
  GitRepo r;
  r.name = "zem-repo";
  r.authToken = "tok-123";
  // The mask is eight asterisks for a token of seven characters, so it does not follow the token's
  // length. Masking has to be asked for: encode with its default arguments writes the real token,
  // so printing code must pass Secrets::Mask.
  EXPECT_NE(encode(r, Layout::Compact, Secrets::Mask).find(R"("authToken":"********")"), std::string::npos);
  EXPECT_NE(encode(r).find(R"("authToken":"tok-123")"), std::string::npos);
  // An empty token stays empty under the mask, which lets a printed form show that no token is
  // set.
  r.authToken.clear();
  EXPECT_NE(encode(r, Layout::Compact, Secrets::Mask).find(R"("authToken":"")"), std::string::npos);
}

TEST(FileVersion, FilePath) {
  struct Case {
    std::string dir, name, want;
  };
  // The rows fit this order: drop one leading slash from the directory, join the name, then
  // resolve the dots and double slashes. For //zem the drop leaves /zem, so the result keeps a
  // slash; cleaning first would have given zem/site.zem. For a with ../../site.zem the joined path
  // is a/../../site.zem, where the first pair of dots cancels a and the second remains. The result
  // can therefore still begin with a slash or with two dots.
  const std::vector<Case> cases = {
      {"/zem/sub/", "site.zem", "zem/sub/site.zem"},
      {"a/../b", "site.zem", "b/site.zem"},
      {"", "site.zem", "site.zem"},
      {"/", "site.zem", "site.zem"},
      {"zem/./x//", "site.zem", "zem/x/site.zem"},
      {"../up", "site.zem", "../up/site.zem"},  // nothing before it to resolve against
      {"a", "../../site.zem", "../site.zem"},
      {"//zem", "site.zem", "/zem/site.zem"},  // only one leading slash is dropped
      {"//..", "site.zem", "/site.zem"},       // no way above the root
  };
  for (const Case& c : cases) {
    FileVersion v;
    v.dir = c.dir;
    v.name = c.name;
    EXPECT_EQ(v.FilePath(), c.want) << c.dir << " + " << c.name;
  }
}

TEST(DeployLog, MatchesFiles) {
  auto fv = [](std::int64_t id, std::int64_t version) {
    FileVersion v;
    v.fileId = id;
    v.version = version;
    return v;
  };
  const FileVersion main = fv(30, 4), a = fv(31, 2), b = fv(32, 1);
  struct Case {
    const char* name;
    std::vector<FileVersion> logged;
    FileVersion main;
    std::vector<FileVersion> given;
    bool want;
  };
  // A file matches by ID and version, so 32 in version 2 is not 32 in version 1. The rows fit a
  // comparison of the counts followed by a lookup of each given file in the log. With a and b
  // logged and a alone given, only the count tells them apart. The lookup runs in one direction: b
  // is not found in a log of a and a, but a given twice is found both times in a log of a and b.
  const std::vector<Case> cases = {
      {"same files in another order", {a, b}, main, {b, a}, true},
      {"an include of another version", {a, b}, main, {a, fv(32, 2)}, false},
      {"another main version", {a, b}, fv(30, 5), {a, b}, false},
      {"fewer includes", {a, b}, main, {a}, false},
      {"repeats in the log", {a, a}, main, {a, b}, false},
      {"repeats given", {a, b}, main, {a, a}, true},
      {"no includes", {}, main, {}, true},
  };
  for (const Case& c : cases) {
    DeployLog log;
    log.mainZEM = main;
    log.includes = c.logged;
    EXPECT_EQ(log.MatchesFiles(c.main, c.given), c.want) << c.name;
  }
}

TEST(ZEMDeploy, EffectiveChecksumAndCertificates) {
  // No effective checksum is set yet, so MainSHA falls back to the main file's own ab12. Both
  // domains lack a certificate and get ID 0, which HasCertificates counts as none.
  auto z = decode<ZEMDeploy>(R"({"MainZEM":{"sha":"ab12"},"Domains":[{"id":4},{"id":5}]})");
  EXPECT_EQ(z.MainSHA(), "ab12");
  EXPECT_FALSE(z.HasCertificates());
  z.SetMainEffectiveSHA("ff00");
  EXPECT_EQ(z.MainSHA(), "ff00");
  // The effective checksum never travels.
  EXPECT_EQ(encode(z).find("ff00"), std::string::npos);
  // Only the second of the two domains gets a certificate ID, so one is enough and the first
  // domain alone does not decide the answer.
  z.domains[1].certificate.id = 12;
  EXPECT_TRUE(z.HasCertificates());
}

}  // namespace
}  // namespace zelk::ds
