// Secrets end to end: one user's session from login through renewal, silent
// re-login, MFA enrolment, a debug dump and failing requests, with known
// password, token and secret values. None of them may show on standard
// output or error or land in a file other than the configuration file, which
// holds the tokens; the password appears nowhere at all. The MFA secret is
// shown on purpose once, by the enrolment, in the URL it prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_gateway.h"
#include "tests/support/runner.h"

namespace {

using harness::FakeController;
using harness::Reply;
using harness::Request;
using harness::Runner;

constexpr const char* kPassword = "pw-Secr3t-9f2c";
constexpr const char* kMfaSecret = "JBSWY3DPEHPK3PXPQZ7A";
constexpr const char* kLoginPath = "/api/v1/auth/login";

harness::Tokens tokens(const std::string& tag) {
  return {.accessToken = "access-" + tag + "-c81d",
          .refreshToken = "refresh-" + tag + "-c81d",
          .accessExpire = 2000000000,
          .refreshExpire = 2000086400};
}
const harness::Tokens kLogin = tokens("login");
const harness::Tokens kRenewed = tokens("renewed");
const harness::Tokens kRelogin = tokens("relogin");

using harness::readFile;

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login asks for a one-time code while `mfaAtLogin` holds.
    fc.on("POST", kLoginPath, [this](const Request& q) {
      if (q.header("Authorization") != harness::basicAuth(harness::kUsername, kPassword))
        return Reply{.status = 401, .body = harness::errorBody("bad credentials")};
      if (mfaAtLogin && q.body.find(R"("totpCode":"123456")") == std::string::npos)
        return Reply{.status = 200, .body = R"({"mfaRequired":true})"};
      return Reply{.status = 200, .body = (mfaAtLogin ? kLogin : kRelogin).json()};
    });
    fc.allowRefresh(kLogin.refreshToken, kRenewed);
    fc.on("GET", "/api/v1/accounts", 200, R"([{"id":4,"name":"alice","accountType":2}])");
    fc.on("GET", "/api/v1/agents", [this](const Request&) {
      if (agentsStatus == 200) return Reply{.status = 200, .body = R"([{"id":1,"name":"a1","state":1}])"};
      return Reply{.status = agentsStatus, .body = harness::errorBody("agents unavailable")};
    });
    fc.on("POST", "/api/v1/auth/mfa/setup", 200,
          std::string(R"({"qrCodeUrl":"","otpauthUrl":"otpauth://totp/Morvane:alice?secret=)") + kMfaSecret +
              R"(&issuer=Morvane"})");
    fc.on("POST", "/api/v1/auth/mfa/verify", 200, R"({"enabled":true})");
    fc.on("GET", "/api/v1/debug", 200, R"({"agents":[],"routers":[]})");
  }

  harness::Result run(const std::string& step, const std::vector<std::string>& args,
                      const harness::RunOptions& options = {}) {
    auto res = r.run(args, options);
    runs.push_back({step, res});
    return res;
  }

  // Moves the expiries of the stored session into the past.
  void expire(bool refreshToo) {
    harness::Config c = harness::readConfig(r.configPath());
    c["accessexpire"] = "1";
    if (refreshToo) c["refreshexpire"] = "1";
    harness::writeConfig(r.configPath(), c);
  }

  std::atomic<bool> mfaAtLogin{true};
  std::atomic<int> agentsStatus{200};
  FakeController fc;
  Runner r;
  std::vector<std::pair<std::string, harness::Result>> runs;
};

TEST_F(SecretsTest, NoSecretLeaks) {
  // Login on a terminal: the password typed without echo, then the one-time code.
  auto p = r.start({"login", fc.url(), "-u", harness::kUsername, "-o", "acme"});
  ASSERT_TRUE(p.expect("Password: "));
  ASSERT_TRUE(p.echoOff());
  p.sendLine(kPassword);
  ASSERT_TRUE(p.expect("TOTP Code: "));
  p.sendLine("123456");
  auto login = p.wait();
  ASSERT_EQ(login.status, 0) << login;
  runs.push_back({"login", login});
  EXPECT_EQ(harness::readConfig(r.configPath()).at("accesstoken"), kLogin.accessToken);

  // Renewal with the refresh token.
  expire(false);
  auto res = run("renewal", {"agent", "list"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(harness::readConfig(r.configPath()).at("accesstoken"), kRenewed.accessToken);

  // Silent re-login with the password from the environment.
  mfaAtLogin = false;
  expire(true);
  res = run("re-login", {"agent", "list"}, {.env = {{"MORVANE_CONTROLLER_CLI_PASSWORD", kPassword}}});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(harness::readConfig(r.configPath()).at("accesstoken"), kRelogin.accessToken);

  // MFA enrolment, the code computed from the secret.
  res = run("mfa enable", {"account", "mfa", "enable", "--code", "auto"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_NE(res.out.find(std::string("secret=") + kMfaSecret), std::string::npos) << res;

  // The debug dump.
  res = run("debug dump", {"debug", "--file", r.home() + "/dump.json"});
  ASSERT_EQ(res.status, 0) << res;

  // Failing requests: an API error, a refused session, a failed renewal and a
  // failed re-login, and an unreachable gateway.
  agentsStatus = 500;
  res = run("API error", {"agent", "list"});
  EXPECT_EQ(res.status, 1) << res;
  agentsStatus = 401;
  res = run("401", {"agent", "list"});
  EXPECT_EQ(res.status, 1) << res;
  const harness::Config session = harness::readConfig(r.configPath());
  {
    FakeController refusing;
    refusing.on("POST", "/api/v1/auth/refresh", 401, harness::errorBody("refresh refused"));
    refusing.on("POST", kLoginPath, 401, harness::errorBody("login refused"));
    harness::Config c = session;
    c["endpoint"] = refusing.url();
    c["accessexpire"] = "1";
    harness::writeConfig(r.configPath(), c);
    res = run("failed renewal", {"agent", "list"});
    EXPECT_EQ(res.status, 1) << res;
    c["refreshexpire"] = "1";
    harness::writeConfig(r.configPath(), c);
    res =
        run("failed re-login", {"agent", "list"}, {.env = {{"MORVANE_CONTROLLER_CLI_PASSWORD", kPassword}}});
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_NE(res.err.find("Login failed"), std::string::npos) << res;
  }
  {
    harness::Config c = session;
    c["endpoint"] = "http://127.0.0.1:1";
    harness::writeConfig(r.configPath(), c);
    res = run("unreachable", {"agent", "list"});
    EXPECT_EQ(res.status, 1) << res;
  }
  harness::writeConfig(r.configPath(), session);

  const std::vector<std::string> tokenValues = {kLogin.accessToken,   kLogin.refreshToken,
                                                kRenewed.accessToken, kRenewed.refreshToken,
                                                kRelogin.accessToken, kRelogin.refreshToken};
  auto expectClean = [&](const std::string& where, const std::string& text, bool tokensAllowed,
                         bool secretAllowed) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << "the password in " << where;
    if (!secretAllowed) {
      EXPECT_EQ(text.find(kMfaSecret), std::string::npos) << "the MFA secret in " << where;
    }
    if (tokensAllowed) return;
    for (const auto& t : tokenValues) EXPECT_EQ(text.find(t), std::string::npos) << t << " in " << where;
  };
  for (const auto& [step, result] : runs) {
    expectClean(step + " standard output", result.out, false, step == "mfa enable");
    expectClean(step + " standard error", result.err, false, false);
  }
  std::size_t files = 0;
  for (const std::string& dir : {r.home(), r.tmpDir()}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      ++files;
      const std::string path = e.path();
      expectClean(path, readFile(path), path == r.configPath(), false);
    }
  }
  EXPECT_GE(files, 2u);  // the configuration file and the dump at least
}

// The password of the endpoint or of a proxy address shows as "***" in every
// message, the user name kept; the requests still carry it.
TEST(URLPasswords, MessagesShowThemAsStars) {
  const char* passwords[] = {"secretpw", "proxypw", "envpw"};
  Runner r;
  FakeController fc;
  FakeController ui;
  ui.on("POST", kLoginPath,
        Reply{.status = 200, .body = "{}", .headers = {{"Server", "MorvaneControllerUI/7.6.0"}}});
  const int fd = harness::listenOnLoopback();
  const std::string closedPort = std::to_string(harness::portOf(fd));
  ::close(fd);
  const std::string unreachable = "http://u:secretpw@127.0.0.1:" + closedPort;
  const std::string shown = "http://u:***@127.0.0.1:" + closedPort;
  const std::string refused =
      "\": Failed to connect to 127.0.0.1 port " + closedPort + " after N ms: Couldn't connect to server";
  const std::string badScheme = "Error: Get \"" + fc.url() + "/api/v1/tags\": Unsupported proxy scheme for ";
  const std::string badPort = "parse \"http://u:***@h:x/\": invalid port \":x\" after host";
  const std::string pwFile = r.home() + "/pw";
  std::ofstream(pwFile) << "pw\n";

  struct Case {
    std::string name;
    harness::Config config;  // over the session of fc
    std::vector<std::string> args;
    harness::Env env;
    std::string err;  // standard error up to the usage text, the milliseconds of a connect as N
  };
  const Case cases[] = {
      {"unreachable endpoint",
       {{"endpoint", unreachable}},
       {"tags", "list"},
       {},
       "Error: Get \"" + shown + "/api/v1/tags" + refused + "\n"},
      {"failed renewal",
       {{"endpoint", unreachable}, {"accessExpire", "1"}},
       {"tags", "list"},
       {},
       "Post \"" + shown + "/api/v1/auth/refresh" + refused},
      {"failed re-login",
       {{"endpoint", unreachable}, {"accessExpire", "1"}, {"refreshExpire", "1"}, {"password", "secretpw"}},
       {"tags", "list"},
       {},
       "Login failed: Post \"" + shown + "/api/v1/auth/login" + refused + "\n"},
      {"endpoint that does not parse",
       {{"endpoint", "http://u:secretpw@127.0.0.1:99999"}},
       {"tags", "list"},
       {},
       "Error: parse \"http://u:***@127.0.0.1:99999/api/v1/tags\": Port number was not a decimal number "
       "between 0 "
       "and 65535\n"},
      {"bad proxy scheme",
       {{"proxy", "ftp://u:proxypw@127.0.0.1:1"}},
       {"tags", "list"},
       {},
       badScheme + "'ftp://u:***@127.0.0.1:1'\n"},
      {"bad proxy scheme from the environment",
       {},
       {"tags", "list"},
       {{"http_proxy", "ftp://u:envpw@127.0.0.1:1"}},
       badScheme + "'ftp://u:***@127.0.0.1:1'\n"},
      {"login endpoint that does not parse",
       {},
       {"login", "http://u:secretpw@h:x/", "-u", "alice"},
       {},
       "endpoint error: " + badPort + "Error: " + badPort + "\n"},
      {"login refused by the server header",
       {},
       {"login", "http://u:secretpw@127.0.0.1:" + std::to_string(ui.port()), "-u", "alice", "--passwordfile",
        pwFile},
       {},
       "Error: http://u:***@127.0.0.1:" + std::to_string(ui.port()) +
           " is a Morvane Controller UI server, which zelk cannot use; connect to the API gateway instead "
           "(its "
           "default port is 8002)\n"},
  };
  const std::regex milliseconds(" after [0-9]+ ms");
  auto expectNoPassword = [&](const std::string& name, const harness::Result& res) {
    for (const char* pw : passwords) {
      EXPECT_EQ(res.out.find(pw), std::string::npos) << name << ": " << res;
      EXPECT_EQ(res.err.find(pw), std::string::npos) << name << ": " << res;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Config config = harness::sessionConfig(fc.url());
    for (const auto& [key, value] : c.config) config[key] = value;
    harness::writeConfig(r.configPath(), config);
    auto res = r.run(c.args, {.env = c.env});
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.out, "") << res;
    const std::string err = std::regex_replace(res.err, milliseconds, " after N ms");
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << res;
    EXPECT_TRUE(err.size() == c.err.size() || err.substr(c.err.size()).starts_with("Usage:")) << res;
    expectNoPassword(c.name, res);
  }

  // The proxy still gets its credentials.
  harness::RawGateway proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
  harness::Config config = harness::sessionConfig(fc.url());
  config["proxy"] = "http://u:proxypw@" + proxy.url().substr(std::string("http://").size());
  harness::writeConfig(r.configPath(), config);
  auto res = r.run({"tags", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  expectNoPassword("through the proxy", res);
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_NE(proxy.heads()[0].find("\r\nProxy-Authorization: " + harness::basicAuth("u", "proxypw") + "\r\n"),
            std::string::npos)
      << proxy.heads()[0];
}

// Every command that prints records, in every form, with a certificate
// holding a private key at every place the records let one sit: alone, in
// agents, routers and domains, in a certificate's usage information, in an
// invalidation's domains, ZEM group and monitored agents, and in the
// deployments of agent and system debug answers. The keys show nowhere;
// inspect and debug show the mask in their place.
TEST(PrivateKeys, NoPrintedFormShowsThem) {
  constexpr const char* kDBKey = "DB-PRIVATE-KEY-5a1f";
  constexpr const char* kACMEKey = "ACME-PRIVATE-KEY-5a1f";
  const std::string db =
      std::string(R"({"id":9,"name":"c9","locationType":1,"locationDetails":{"details":)") +
      R"({"certificate":"CERT","privateKey":")" + kDBKey + R"(","separatePrivateKey":true}}})";
  const std::string acme =
      std::string(R"({"id":8,"name":"c8","locationType":3,"locationDetails":{"details":)") +
      R"({"certificate":"CERT","privateKey":")" + kACMEKey + R"(","state":3}}})";
  const std::string agent = R"({"id":1,"name":"a1","certificate":)" + db + "}";
  const std::string router = R"({"id":2,"name":"r2","certificate":)" + acme + "}";
  const std::string domain = R"({"id":3,"fqdn":"d.example","certificate":)" + acme + "}";
  const std::string group = R"({"id":5,"name":"zg","domains":[)" + domain + "]}";
  const std::string usage = R"({"linkedAgents":[)" + agent + R"(],"possibleAgents":[)" + agent +
                            R"(],"linkedRouters":[)" + router + R"(],"possibleRouters":[)" + router +
                            R"(],"linkedDomains":[)" + domain + R"(],"possibleDomains":[)" + domain + "]}";
  const std::string withUsage = db.substr(0, db.size() - 1) + R"(,"extended":)" + usage + "}";
  const std::string invalidation = R"({"id":7,"name":"i7","zemGroupId":5,"domains":[)" + domain +
                                   R"(],"zemGroup":)" + group +
                                   R"(,"monitoredAgents":[{"agentId":1,"agent":)" + agent + "}]}";
  const std::string agentDebug = R"({"id":1,"name":"a1","deployments":{"5":{"Domains":[)" + domain + "]}}}";

  Runner r;
  FakeController fc;
  harness::writeSession(r, fc);
  fc.on("GET", "/api/v1/certificates/tls", 200, "[" + withUsage + "," + acme + "]");
  fc.on("GET", "/api/v1/certificates/tls/9", 200, withUsage);
  fc.on("GET", "/api/v1/agents", 200, "[" + agent + "]");
  fc.on("GET", "/api/v1/agents/1", 200, agent);
  fc.on("GET", "/api/v1/agents/1/debug", 200, agentDebug);
  fc.on("GET", "/api/v1/routers", 200, "[" + router + "]");
  fc.on("GET", "/api/v1/routers/2", 200, router);
  fc.on("GET", "/api/v1/routers/2/debug", 200, router);
  fc.on("GET", "/api/v1/domains", 200, "[" + domain + "]");
  fc.on("GET", "/api/v1/domains/3", 200, domain);
  fc.on("GET", "/api/v1/zemgroups", 200, "[" + group + "]");
  fc.on("GET", "/api/v1/zemgroups/5", 200, group);
  fc.on("GET", "/api/v1/invalidations", 200, "[" + invalidation + "]");
  fc.on("GET", "/api/v1/invalidations/7", 200, invalidation);
  fc.on("GET", "/api/v1/debug", 200, R"({"agents":[)" + agentDebug + R"(],"routers":[)" + router + "]}");

  const std::string dump = r.home() + "/dump.json";
  struct Run {
    std::vector<std::string> args;
    bool masked;  // the mask stands where the keys were
  };
  std::vector<Run> runs = {
      {{"certificates", "inspect", "9"}, true},
      {{"certificates", "inspect", "-e", "9"}, true},
      {{"agent", "inspect", "1"}, true},
      {{"agent", "debug", "1"}, true},
      {{"router", "inspect", "2"}, true},
      {{"router", "debug", "2"}, false},
      {{"domains", "inspect", "3"}, true},
      {{"invalidation", "inspect", "7"}, true},
      {{"debug"}, true},
      {{"debug", "--file", dump}, false},
  };
  for (const std::vector<std::string>& list : {std::vector<std::string>{"certificates", "list", "-v", "-e"},
                                               {"agent", "list", "-v"},
                                               {"router", "list", "-v"},
                                               {"domains", "list", "-v"},
                                               {"invalidation", "list", "-v"}}) {
    for (const char* form : {"", "-j", "--csv"}) {
      Run run{list, false};
      if (*form) run.args.push_back(form);
      runs.push_back(std::move(run));
    }
  }
  for (const auto& run : runs) {
    std::string shown;
    for (const auto& a : run.args) shown += a + " ";
    auto res = r.run(run.args);
    EXPECT_EQ(res.status, 0) << shown << res;
    for (const char* key : {kDBKey, kACMEKey}) {
      EXPECT_EQ(res.out.find(key), std::string::npos) << shown << "shows " << key;
      EXPECT_EQ(res.err.find(key), std::string::npos) << shown << "shows " << key;
    }
    if (run.masked) {
      EXPECT_NE(res.out.find("\"privateKey\": \"********\""), std::string::npos) << shown << res.out;
    }
  }
  const std::string saved = readFile(dump);
  EXPECT_NE(saved.find("\"privateKey\": \"********\""), std::string::npos) << saved;
  for (const char* key : {kDBKey, kACMEKey})
    EXPECT_EQ(saved.find(key), std::string::npos) << "the dump holds " << key;
}

}  // namespace
