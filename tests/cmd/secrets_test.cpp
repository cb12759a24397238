// Secrets end to end: one user's session from login through renewal, silent
// re-login, MFA enrolment, a debug dump and failing requests, with known
// password, token and secret values. None of them may show on standard
// output or error or land in a file other than the configuration file, which
// holds the tokens; the password appears nowhere at all. The MFA secret is
// shown on purpose once, by the enrolment, in the URL it prints.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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

}  // namespace
