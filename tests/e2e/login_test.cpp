// The login dialogue end to end: what is asked, what is sent, what is stored,
// and every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"

namespace {

using harness::Config;
using harness::FakeController;
using harness::Reply;
using harness::Request;
using harness::Runner;

constexpr const char* kLoginPath = "/api/v1/auth/login";
constexpr const char* kLabelBody = R"("label":"morvane-controller-cli")";

// Fixed expiries, so that the stored file can be compared whole.
harness::Tokens tokens(const std::string& access, const std::string& refresh) {
  return {.accessToken = access,
          .refreshToken = refresh,
          .accessExpire = 2000000000,
          .refreshExpire = 2000086400};
}
const std::string kTokens = tokens("access-token-2", "refresh-token-2").json();

std::string accountsBody(int type) {
  return R"([{"id":4,"name":"alice","accountType":)" + std::to_string(type) + "}]";
}

std::string whoamiBody(int type, const std::string& orgs) {
  return R"({"account":{"id":4,"name":"alice","accountType":)" + std::to_string(type) +
         R"(},"org":{"id":0},"attachedOrgs":)" + orgs + "}";
}
const std::string kTwoOrgs = R"([{"id":1,"name":"Acme"},{"id":2,"name":"Beta"}])";

// What every successful login stores beside the session itself.
Config storedSession(const std::string& endpoint, const std::string& access, const std::string& refresh) {
  return {{"endpoint", endpoint},
          {"username", "alice"},
          {"passwordfile", ""},
          {"proxy", ""},
          {"ca", ""},
          {"insecure", "false"},
          {"idp", "false"},
          {"label", "morvane-controller-cli"},
          {"organization", ""},
          {"accesstoken", access},
          {"refreshtoken", refresh},
          {"accessexpire", "2000000000"},
          {"refreshexpire", "2000086400"},
          {"accounttype", "2"}};
}

std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n') + 1);
}

class LoginTest : public ::testing::Test {
 protected:
  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = r.home() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  bool configExists() const { return ::access(r.configPath().c_str(), F_OK) == 0; }
  std::string saved() const { return "Configuration saved to: " + r.configPath() + "\nLogin successful.\n"; }

  Runner r;
  FakeController fc;
};

TEST_F(LoginTest, PasswordFileLoginStoresTheSession) {
  // An older file: too open, with the legacy key and keys of its own.
  harness::writeConfig(r.configPath(), {{"remote", "https://old.example"}, {"color.enabled", "false"}});
  ::chmod(r.configPath().c_str(), 0644);
  const std::string pwFile = writeFile("pw", "s3cret\nignored second line\n");
  fc.allowLogin("alice", "s3cret", tokens("access-token-2", "refresh-token-2"));
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(1));

  auto res = r.run({"login", fc.url(), "-u", "alice", "--passwordfile", pwFile, "-o", "acme"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, saved());
  EXPECT_EQ(res.err, "");

  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target(), kLoginPath);
  EXPECT_EQ(reqs[0].header("Authorization"), harness::basicAuth("alice", "s3cret"));
  EXPECT_EQ(reqs[0].body, R"({"org":"acme",)" + std::string(kLabelBody) + "}");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].target(), "/api/v1/accounts?name=alice");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer access-token-2");

  Config want = storedSession(fc.url(), "access-token-2", "refresh-token-2");
  want["passwordfile"] = pwFile;
  want["organization"] = "acme";
  want["accounttype"] = "1";  // from the lookup
  want["color.enabled"] = "false";
  EXPECT_EQ(harness::readConfig(r.configPath()), want);
  struct stat st {};
  ASSERT_EQ(::stat(r.configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Tokens whose expiry has passed by this machine's clock (the controller's runs behind): the
// account lookup asks with them as they are, and whatever becomes of it, the login stands.
TEST_F(LoginTest, AccountLookupNeitherRenewsNorFailsTheLogin) {
  const std::string pwFile = writeFile("pw", "pw\n");
  const harness::Tokens stale = {.accessToken = "stale-access",
                                 .refreshToken = "stale-refresh",
                                 .accessExpire = 1000,
                                 .refreshExpire = 2000000000};
  struct Case {
    int status;
    std::string body;
    std::string accountType;
  };
  const Case cases[] = {
      {200, accountsBody(1), "1"}, {500, harness::errorBody("db down"), "2"}, {200, "[]", "2"}};
  for (const auto& c : cases) {
    FakeController ctl;
    ctl.allowLogin("alice", "pw", stale);
    ctl.on("GET", "/api/v1/accounts", c.status, c.body);
    auto res = r.run({"login", ctl.url(), "-u", "alice", "--passwordfile", pwFile, "-o", "acme"});
    ASSERT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, saved());
    EXPECT_EQ(res.err, "");
    auto reqs = ctl.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.body;  // no renewal, no second login
    EXPECT_EQ(reqs[1].target(), "/api/v1/accounts?name=alice");
    EXPECT_EQ(reqs[1].header("Authorization"), "Bearer stale-access");
    auto stored = harness::readConfig(r.configPath());
    EXPECT_EQ(stored["accounttype"], c.accountType) << c.body;
    EXPECT_EQ(stored["accesstoken"], "stale-access");
  }
}

TEST_F(LoginTest, StoredEndpointAndEnvironmentCredentialsJsonForm) {
  harness::writeConfig(r.configPath(), {{"endpoint", fc.url()}});
  fc.allowLogin("alice", "from-env", tokens("access-token-2", "refresh-token-2"));
  // No account route: the type falls back to a user's.
  auto res = r.run({"login", "-j", "-o", "acme"}, {.env = {{"MORVANE_CONTROLLER_CLI_USERNAME", "alice"},
                                                           {"MORVANE_CONTROLLER_CLI_PASSWORD", "from-env"}}});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "[\n  {\n    \"configuration\": \"" + r.configPath() +
                         "\",\n    \"login\": \"success\"\n  }\n]\n");
  Config want = storedSession(fc.url(), "access-token-2", "refresh-token-2");
  want["organization"] = "acme";
  EXPECT_EQ(harness::readConfig(r.configPath()), want);  // the password is not among the keys
}

TEST_F(LoginTest, RefusalsWriteNothing) {
  const std::string empty = writeFile("empty", "");
  FakeController tokenless;
  tokenless.on("POST", kLoginPath, 200, R"({"accessExpire":1})");
  const std::string noToken =
      " answered the login without a token; it is not a Morvane Controller API gateway, or something between "
      "it "
      "and here removed the token\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // up to the end of the error line
  };
  const Case cases[] = {
      {{"localhost:8080", "-u", "a"},
       "Please specify a valid endpoint in the form of scheme://hostname:port\nError: bad endpoint\n"},
      {{"127.0.0.1:8080", "-u", "a"},
       "endpoint error: parse \"127.0.0.1:8080\": first path segment in URL cannot contain colonError: parse "
       "\"127.0.0.1:8080\": first path segment in URL cannot contain colon\n"},
      {{fc.url(), "-u", "a", "--passwordfile", empty},
       "Could not read password file " + empty +
           ". Error: failed to read password file, expected 1 line, got 0\n"},
      {{tokenless.url(), "-u", "a", "--passwordfile", writeFile("pw", "x\n")},
       "Error: " + tokenless.url() + noToken},
      // Through the identity provider as well: nothing to wait for.
      {{tokenless.url(), "--idp"}, "Error: " + tokenless.url() + noToken},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = r.run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(res.out, "") << res;
    EXPECT_EQ(res.err.substr(0, c.err.size()), c.err) << res;
    EXPECT_FALSE(configExists()) << c.args[0];
  }
  EXPECT_TRUE(fc.requests().empty());
  EXPECT_EQ(tokenless.requests().size(), 2u);
}

// A CA bundle with blocks that do not parse, or hold no certificate: the
// certificates that parse are trusted, and no others.
TEST_F(LoginTest, CABundleSkipsDamagedBlocks) {
  FakeController tls(FakeController::Options{.https = true});
  tls.allowLogin("alice", "pw", tokens("access-token-2", "refresh-token-2"));
  tls.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  std::ifstream in(tls.caFile());
  const std::string ca{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // The CA's own block spoilt three ways: cut short with its end line,
  // cut off before it, and with characters that are no base64.
  const std::string begin = "-----BEGIN CERTIFICATE-----\n", end = "-----END CERTIFICATE-----\n";
  const std::string body = ca.substr(begin.size(), ca.size() - begin.size() - end.size());
  const std::string truncated = begin + body.substr(0, body.size() / 2) + end;
  const std::string cutOff = begin + body.substr(0, 130);
  std::string garbled = ca;
  garbled.replace(begin.size() + 20, 8, "!#!#!#!#");
  const std::string params = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";

  auto login = [&](const std::string& bundle) {
    return r.run({"login", tls.url(), "-u", "alice", "--passwordfile", writeFile("pw", "pw\n"), "-o", "acme",
                  "--ca", writeFile("bundle.pem", bundle)});
  };
  auto res = login(truncated + garbled + params + cutOff + ca);
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, saved());
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(tls.requests().size(), 2u);

  // Nothing left to trust: every verified connection fails.
  for (const std::string& bundle : {truncated + garbled + params + cutOff, std::string("no certificate\n")}) {
    res = login(bundle);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err),
              "Error: Post \"" + tls.url() + "/api/v1/auth/login\": error importing CA certificate blob\n")
        << res;
  }
  EXPECT_EQ(tls.requests().size(), 2u);
}

// A controller that asks for a code only when `mfa` is on and accepts 123456.
void scriptCodeLogin(FakeController& fc, bool mfa) {
  fc.on("POST", kLoginPath, [mfa](const Request& q) {
    if (mfa && q.body.find(R"("totpCode":"123456")") == std::string::npos)
      return Reply{.status = 200, .body = R"({"mfaRequired":true})"};
    return Reply{.status = 200, .body = kTokens};
  });
}

TEST_F(LoginTest, TotpFlagIsSentOnlyWhenAskedFor) {
  const std::string pwFile = writeFile("pw", "pw\n");
  for (bool mfa : {true, false}) {
    FakeController c;
    scriptCodeLogin(c, mfa);
    auto res =
        r.run({"login", c.url(), "-u", "alice", "--passwordfile", pwFile, "-o", "acme", "--totp", "123456"});
    ASSERT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, saved());
    auto logins = c.requests("POST", kLoginPath);
    const std::string plain = R"({"org":"acme",)" + std::string(kLabelBody) + "}";
    if (mfa) {
      ASSERT_EQ(logins.size(), 2u);
      EXPECT_EQ(logins[0].body, plain);
      EXPECT_EQ(logins[1].body, R"({"org":"acme",)" + std::string(kLabelBody) + R"(,"totpCode":"123456"})");
      EXPECT_EQ(logins[1].header("Authorization"), harness::basicAuth("alice", "pw"));
    } else {
      ASSERT_EQ(logins.size(), 1u);
      EXPECT_EQ(logins[0].body, plain);
    }
  }
}

// Everything asked for on a terminal: endpoint, user name, password without
// echo, the one-time code and the organization.
TEST_F(LoginTest, WholeDialogueOnATerminal) {
  scriptCodeLogin(fc, true);
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  fc.on("GET", "/api/v1/auth/whoami", 200, whoamiBody(2, kTwoOrgs));
  fc.on("POST", "/api/v1/auth/select-org", 200, tokens("access-token-3", "refresh-token-3").json());

  auto p = r.start({"login"});
  ASSERT_TRUE(p.expect("Endpoint: "));
  p.sendLine(fc.url());
  ASSERT_TRUE(p.expect("Username: "));
  p.sendLine("alice");
  ASSERT_TRUE(p.expect("Password: "));
  ASSERT_TRUE(p.echoOff());
  p.sendLine("hunter2");
  ASSERT_TRUE(p.expect("TOTP Code: "));
  p.sendLine("123456");
  ASSERT_TRUE(p.expect("Select organization (by ID or Name): "));
  p.sendLine("2");
  auto res = p.wait();
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "Endpoint: " + fc.url() +
          "\nUsername: alice\nPassword: \n"
          "Multi-Factor Authentication is required.\nTOTP Code: 123456\n"
          "\n+----+------+\n| ID | Name |\n+----+------+\n| 1  | Acme |\n| 2  | Beta |\n+----+------+\n\n"
          "Select organization (by ID or Name): 2\n" +
          saved());

  auto logins = fc.requests("POST", kLoginPath);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].header("Authorization"), harness::basicAuth("alice", "hunter2"));
  auto selects = fc.requests("POST", "/api/v1/auth/select-org");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].body, R"({"orgId":2})");
  EXPECT_EQ(selects[0].header("Authorization"), "Bearer access-token-2");
  EXPECT_EQ(harness::readConfig(r.configPath()),
            storedSession(fc.url(), "access-token-3", "refresh-token-3"));
}

// Ctrl-Z at the password prompt and fg in an interactive bash: the password
// typed after fg is not shown and is the one sent.
TEST_F(LoginTest, PasswordPromptSurvivesJobControl) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash for job control";
  fc.allowLogin("alice", "hunter2", tokens("access-token-2", "refresh-token-2"));
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  Runner sh("/bin/bash");
  auto p = sh.start({"--norc", "--noprofile", "-i"}, {.env = {{"PS1", "$ "}}});
  ASSERT_TRUE(p.expect("$ "));
  p.sendLine("'" + harness::zelkBinary() + "' login " + fc.url() + " -u alice -o acme");
  ASSERT_TRUE(p.expect("Password: "));
  ASSERT_TRUE(p.echoOff());
  p.send("\x1a");
  ASSERT_TRUE(p.expect("Stopped"));
  ASSERT_TRUE(p.expect("$ "));
  p.sendLine("fg");
  ASSERT_TRUE(p.expect("login " + fc.url() + " -u alice -o acme\n"));  // the job, as fg names it
  ASSERT_TRUE(p.echoOff());
  p.sendLine("hunter2");
  ASSERT_TRUE(p.expect("Login successful.\n"));
  ASSERT_TRUE(p.expect("$ "));
  p.sendLine("exit");
  auto res = p.wait();
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out.find("hunter2"), std::string::npos) << res;

  auto logins = fc.requests("POST", kLoginPath);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].header("Authorization"), harness::basicAuth("alice", "hunter2"));
}

// A hang-up (a closed session) and Ctrl-\ typed at the password prompt: the
// client ends by the signal, and the terminal echoes again for whoever types
// next.
TEST_F(LoginTest, HangupOrQuitAtThePasswordPromptLeavesEchoOn) {
  for (int sig : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    auto p = r.start({"login", fc.url(), "-u", "alice", "-o", "acme"});
    ASSERT_TRUE(p.expect("Password: "));
    ASSERT_TRUE(p.echoOff());
    if (sig == SIGQUIT) {
      p.send("\x1c");
    } else {
      p.signal(sig);
    }
    auto res = p.wait();
    EXPECT_EQ(res.status, 128 + sig) << res;
    EXPECT_TRUE(p.echoing());
  }
  EXPECT_TRUE(fc.requests().empty());
  EXPECT_FALSE(configExists());
}

// A signal that the client was started with ignored (trap '' SIG, nohup) stays ignored at the
// password prompt: echo stays off, nothing typed after it shows, and the login goes on.
TEST_F(LoginTest, SignalIgnoredAtStartLeavesEchoOffAtThePasswordPrompt) {
  fc.allowLogin("alice", "hunter2", tokens("access-token-2", "refresh-token-2"));
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    fc.clearRecords();
    auto p = r.start({"login", fc.url(), "-u", "alice", "-o", "acme"}, {.ignoredSignals = {sig}});
    ASSERT_TRUE(p.expect("Password: "));
    ASSERT_TRUE(p.echoOff());
    p.signal(sig);
    ASSERT_TRUE(p.signalTaken(sig));
    EXPECT_FALSE(p.echoing());
    p.sendLine("hunter2");
    auto res = p.wait();
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, "Password: \n" + saved()) << res;
    auto logins = fc.requests("POST", kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].header("Authorization"), harness::basicAuth("alice", "hunter2"));
  }
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The modes of the password read, once the client has the terminal: echo off, input in lines. The
// job shell's line editor has no echo either, but no lines.
bool passwordRead(const termios& t) {
  return !(t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

// A login started in the background of a job-control shell, whose line editor keeps the terminal
// without echo and canonical input: while the client is in the background the terminal keeps the
// shell's modes, whether SIGTTOU is at its default, ignored or blocked; after fg the password is
// read without echo, and the code and organization prompts echo and end their line with Enter, in
// the modes the shell gave the job.
TEST_F(LoginTest, BackgroundStartChangesTheTerminalOnlyInTheForeground) {
  scriptCodeLogin(fc, true);
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  fc.on("GET", "/api/v1/auth/whoami", 200, whoamiBody(2, kTwoOrgs));
  fc.on("POST", "/api/v1/auth/select-org", 200, tokens("access-token-3", "refresh-token-3").json());
  for (const std::string disposition : {"", "ignore=TTOU ", "block=TTOU "}) {
    SCOPED_TRACE(disposition);
    Runner sh(ZELK_JOB_SHELL);
    auto p = sh.start({});
    ASSERT_TRUE(p.expect("$ "));
    const termios lineEditor = p.modes();
    p.sendLine("bg " + disposition + harness::zelkBinary() + " login " + fc.url() + " -u alice");
    ASSERT_TRUE(p.expect("Password: "));
    p.sendLine("wait");
    ASSERT_TRUE(p.expect("[stopped "));
    EXPECT_TRUE(sameModes(p.modes(), lineEditor));

    p.sendLine("fg");
    ASSERT_TRUE(p.modesBecome(passwordRead, "echo off and canonical input"));
    p.sendLine("hunter2");
    ASSERT_TRUE(p.expect("TOTP Code: "));
    const termios asked = p.modes();
    ASSERT_TRUE((asked.c_lflag & ECHO) && (asked.c_lflag & ICANON) && (asked.c_iflag & ICRNL));
    p.sendLine("123456");
    ASSERT_TRUE(p.expect("123456\n"));  // echoed
    ASSERT_TRUE(p.expect("Select organization (by ID or Name): "));
    p.sendLine("2");
    ASSERT_TRUE(p.expect("2\n"));
    ASSERT_TRUE(p.expect("Login successful.\n[done 0]\n"));
    p.sendLine("exit");
    auto res = p.wait();
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out.find("hunter2"), std::string::npos) << res;
    EXPECT_EQ(harness::readConfig(sh.configPath()),
              storedSession(fc.url(), "access-token-3", "refresh-token-3"));
  }
}

// Stopped at the password prompt by SIGSTOP, which no handler sees, while the parent left SIGCONT
// ignored: the shell gives the terminal its own modes, then the job's with echo on for fg, and the
// client switches echo off again once it continues, before anything more is typed.
TEST_F(LoginTest, StopAtThePasswordPromptWithSIGCONTIgnoredSwitchesEchoOffAgain) {
  fc.allowLogin("alice", "hunter2", tokens("access-token-2", "refresh-token-2"));
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  Runner sh(ZELK_JOB_SHELL);
  auto p = sh.start({});
  ASSERT_TRUE(p.expect("$ "));
  p.sendLine("bg ignore=CONT " + harness::zelkBinary() + " login " + fc.url() + " -u alice -o acme");
  ASSERT_TRUE(p.expect("[job "));
  const pid_t job = std::stoi(p.output().substr(p.output().rfind("[job ") + 5));
  ASSERT_TRUE(p.expect("Password: "));
  p.sendLine("wait");
  ASSERT_TRUE(p.expect("[stopped TTIN]"));
  p.sendLine("fg");
  ASSERT_TRUE(p.modesBecome(passwordRead, "echo off and canonical input"));
  ASSERT_EQ(::kill(job, SIGSTOP), 0);
  ASSERT_TRUE(p.expect("[stopped STOP]"));
  p.sendLine("fg");
  ASSERT_TRUE(p.modesBecome(passwordRead, "echo off and canonical input"));
  p.sendLine("hunter2");
  ASSERT_TRUE(p.expect("Login successful.\n[done 0]\n"));
  p.sendLine("exit");
  auto res = p.wait();
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out.find("hunter2"), std::string::npos) << res;
  auto logins = fc.requests("POST", kLoginPath);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].header("Authorization"), harness::basicAuth("alice", "hunter2"));
}

// Whether the process has the signal blocked now, as /proc tells.
bool blocks(pid_t pid, int sig) {
  const std::string status = harness::readFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("SigBlk:");
  return at != std::string::npos && ((std::stoull(status.substr(at + 7), nullptr, 16) >> (sig - 1)) & 1);
}

// The parent left SIGCONT blocked (and maybe ignored too): stopped at the password prompt by
// SIGSTOP, which no handler sees, the client still switches echo off again once fg continues it,
// before anything more is typed, since the read lets SIGCONT through. After the read the mask is as
// the client found it: at the code prompt SIGCONT is blocked again.
TEST_F(LoginTest, StopAtThePasswordPromptWithSIGCONTBlockedSwitchesEchoOffAgain) {
  scriptCodeLogin(fc, true);
  fc.on("GET", "/api/v1/accounts", 200, accountsBody(2));
  for (const std::string disposition : {"block=CONT", "ignore=CONT block=CONT"}) {
    SCOPED_TRACE(disposition);
    fc.clearRecords();
    Runner sh(ZELK_JOB_SHELL);
    auto p = sh.start({});
    ASSERT_TRUE(p.expect("$ "));
    p.sendLine("bg " + disposition + " " + harness::zelkBinary() + " login " + fc.url() +
               " -u alice -o acme");
    ASSERT_TRUE(p.expect("[job "));
    const pid_t job = std::stoi(p.output().substr(p.output().rfind("[job ") + 5));
    ASSERT_TRUE(p.expect("Password: "));
    p.sendLine("wait");
    ASSERT_TRUE(p.expect("[stopped TTIN]"));
    p.sendLine("fg");
    ASSERT_TRUE(p.modesBecome(passwordRead, "echo off and canonical input"));
    ASSERT_EQ(::kill(job, SIGSTOP), 0);
    ASSERT_TRUE(p.expect("[stopped STOP]"));
    p.sendLine("fg");
    ASSERT_TRUE(p.modesBecome(passwordRead, "echo off and canonical input"));
    p.sendLine("hunter2");
    ASSERT_TRUE(p.expect("TOTP Code: "));
    EXPECT_TRUE(blocks(job, SIGCONT));
    p.sendLine("123456");
    ASSERT_TRUE(p.expect("Login successful.\n[done 0]\n"));
    p.sendLine("exit");
    auto res = p.wait();
    EXPECT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out.find("hunter2"), std::string::npos) << res;
    auto logins = fc.requests("POST", kLoginPath);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].header("Authorization"), harness::basicAuth("alice", "hunter2"));
  }
}

TEST_F(LoginTest, OrganizationChoice) {
  const std::string pwFile = writeFile("pw", "pw\n");
  const std::string otpauth = "otpauth://totp/Morvane:alice?secret=JBSWY3DPEHPK3PXP&issuer=Morvane";
  struct Case {
    std::string name;
    std::string whoami;
    std::string input;
    std::vector<std::string> selectBodies;
    std::string error;    // empty: success
    std::string stored;   // the access token in the file afterwards
    bool orgMFA = false;  // the organization demands an enrolment
  };
  const Case cases[] = {
      {"by name", whoamiBody(2, kTwoOrgs), "Beta\n", {R"({"orgId":2})"}, "", "access-token-3"},
      // A name that reads as the ID of a later organization picks the one named so.
      {"name before ID",
       whoamiBody(2, R"([{"id":7,"name":"2"},{"id":2,"name":"Beta"}])"),
       "2\n",
       {R"({"orgId":7})"},
       "",
       "access-token-3"},
      {"single organization still asked",
       whoamiBody(2, R"([{"id":1,"name":"Acme"}])"),
       "1\n",
       {R"({"orgId":1})"},
       "",
       "access-token-3"},
      {"invalid",
       whoamiBody(2, kTwoOrgs),
       "Gamma\n",
       {},
       "Error: invalid selection: Gamma\n",
       "access-token-2"},
      {"end of input", whoamiBody(2, kTwoOrgs), "", {}, "Error: invalid selection: \n", "access-token-2"},
      {"no organization",
       whoamiBody(2, "[]"),
       "",
       {},
       "Error: account is not a member of any organization\n",
       "access-token-2"},
      {"system administrator not asked", whoamiBody(1, kTwoOrgs), "", {}, "", "access-token-2"},
      {"organization enrolment",
       whoamiBody(2, kTwoOrgs),
       "1\n654321\n",
       {R"({"orgId":1})", R"({"orgId":1})"},
       "",
       "access-token-4",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeController ctl;
    ctl.allowLogin("alice", "pw", tokens("access-token-2", "refresh-token-2"));
    ctl.on("GET", "/api/v1/accounts", 200, accountsBody(2));
    ctl.on("GET", "/api/v1/auth/whoami", 200, c.whoami);
    if (c.orgMFA) {
      ctl.on("POST", "/api/v1/auth/select-org", 200,
             R"({"mfaSetupRequired":true,"mfaSetupOtpauthUrl":")" + otpauth + "\"}");
      ctl.on("POST", "/api/v1/auth/select-org", 200, tokens("access-token-4", "refresh-token-4").json());
      ctl.on("POST", "/api/v1/auth/mfa/verify", 200, R"({"enabled":true})");
    } else {
      ctl.on("POST", "/api/v1/auth/select-org", 200, tokens("access-token-3", "refresh-token-3").json());
    }
    auto res = r.run({"login", ctl.url(), "-u", "alice", "--passwordfile", pwFile}, {.input = c.input});
    EXPECT_EQ(res.status, c.error.empty() ? 0 : 1) << res;
    EXPECT_EQ(firstLine(res.err), c.error) << res;

    std::vector<std::string> bodies;
    for (const auto& q : ctl.requests("POST", "/api/v1/auth/select-org")) bodies.push_back(q.body);
    EXPECT_EQ(bodies, c.selectBodies);
    EXPECT_EQ(harness::readConfig(r.configPath())["accesstoken"], c.stored);
    if (c.orgMFA) {
      auto verify = ctl.requests("POST", "/api/v1/auth/mfa/verify");
      ASSERT_EQ(verify.size(), 1u);
      EXPECT_EQ(verify[0].body, R"({"code":"654321"})");
      EXPECT_EQ(verify[0].header("Authorization"), "Bearer access-token-2");  // the login's session
      EXPECT_NE(res.out.find("Select organization (by ID or Name): \n"
                             "Organization requires Multi-Factor Authentication.\n"
                             "Please set up MFA to continue.\n\n"
                             "Scan this QR code with your authenticator app:\n\n"),
                std::string::npos)
          << res;
      EXPECT_NE(
          res.out.find("\nOr enter this URL manually in your authenticator app:\n  " + otpauth +
                       "\n\nEnter TOTP code from your authenticator app: MFA setup complete!\n" + saved()),
          std::string::npos)
          << res;
    }
  }
}

TEST_F(LoginTest, MFASetupAtLogin) {
  const std::string otpauth = "otpauth://totp/Morvane:alice?secret=JBSWY3DPEHPK3PXP&issuer=Morvane";
  fc.on("POST", kLoginPath, [&](const Request& q) {
    if (q.body.find(R"("totpCode":"246810")") != std::string::npos)
      return Reply{.status = 200, .body = kTokens};
    return Reply{.status = 200,
                 .body = R"({"mfaSetupRequired":true,"mfaSetupOtpauthUrl":")" + otpauth + "\"}"};
  });
  auto res =
      r.run({"login", fc.url(), "-u", "alice", "--passwordfile", writeFile("pw", "pw\n"), "-o", "acme"},
            {.input = "246810\n"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.err, "");
  const std::string head =
      "\nOrganization requires Multi-Factor Authentication.\nPlease set up MFA to continue.\n\n"
      "Scan this QR code with your authenticator app:\n\n";
  const std::string tail = "\nOr enter this URL manually in your authenticator app:\n  " + otpauth +
                           "\n\nEnter TOTP code from your authenticator app: MFA setup complete!\n" + saved();
  ASSERT_GT(res.out.size(), head.size() + tail.size());
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail);
  EXPECT_NE(res.out.find("\x1b["), std::string::npos);  // the code itself, drawn in colours

  auto logins = fc.requests("POST", kLoginPath);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].header("Authorization"), harness::basicAuth("alice", "pw"));
  EXPECT_EQ(harness::readConfig(r.configPath())["accesstoken"], "access-token-2");

  // A refused code ends the login.
  FakeController refusing;
  refusing.on("POST", kLoginPath, 200, R"({"mfaSetupRequired":true})");
  refusing.on("POST", kLoginPath, 401, harness::errorBody("bad code"));
  auto bad =
      r.run({"login", refusing.url(), "-u", "alice", "--passwordfile", writeFile("pw", "pw\n"), "-o", "x"},
            {.input = "1\n"});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_EQ(firstLine(bad.err), "Error: MFA verification failed: bad code (401)\n");
}

// A controller that hands out an identity-provider login and answers the
// state polls with `polls` in turn (the last one repeating).
void scriptIdentityProvider(FakeController& fc, const std::vector<Reply>& polls) {
  fc.on("POST", kLoginPath, 200, R"({"loginURL":"https://idp.example/auth?s=1","stateToken":"state-1"})");
  for (const auto& p : polls) fc.on("POST", "/api/v1/sessions/state", p);
}

TEST_F(LoginTest, IdentityProviderPollsOneSecondApartUntilATokenComes) {
  scriptIdentityProvider(
      fc, {Reply{.status = 200, .body = R"({"refreshToken":"refresh-idp"})"},
           Reply{.status = 200, .body = R"({"accessToken":"access-idp","accessExpire":2000000000})"}});
  const auto start = std::chrono::steady_clock::now();
  auto res = r.run({"login", fc.url(), "--idp"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out,
            "Go to the URL below and login:\nhttps://idp.example/auth?s=1\n\nWaiting 60sec for access...\n" +
                saved());
  EXPECT_GE(elapsed, std::chrono::seconds(2));

  auto login = fc.requests("POST", kLoginPath);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_FALSE(login[0].hasHeader("Authorization"));
  auto polls = fc.requests("POST", "/api/v1/sessions/state");
  ASSERT_EQ(polls.size(), 2u);
  for (const auto& q : polls) {
    EXPECT_EQ(q.body, "state-1");
    EXPECT_EQ(q.query, "");
  }
  auto stored = harness::readConfig(r.configPath());
  EXPECT_EQ(stored["accesstoken"], "access-idp");
  EXPECT_EQ(stored["refreshtoken"], "refresh-idp");  // kept from the earlier answer
  EXPECT_EQ(stored["idp"], "true");
  EXPECT_EQ(stored["accounttype"], "3");                           // no account lookup answered
  EXPECT_TRUE(fc.requests("GET", "/api/v1/auth/whoami").empty());  // nobody is asked to choose
}

TEST_F(LoginTest, IdentityProviderGivesUpAfterSixtyPolls) {
#ifndef ZELK_FAST_SLEEP
  GTEST_SKIP() << "needs the pause-shortening library of the harness";
#else
  scriptIdentityProvider(
      fc, {Reply{.status = 200, .body = "{}"}, Reply{.status = 500, .body = harness::errorBody("not yet")},
           Reply{.status = 200, .body = "not json"}});
  // The earlier login went through the identity provider, so this one does too.
  harness::writeConfig(r.configPath(), {{"idp", "true"}});
  auto res = r.run({"login", fc.url()}, {.env = {{"LD_PRELOAD", ZELK_FAST_SLEEP}}});
  EXPECT_EQ(res.status, 1) << res;
  EXPECT_EQ(firstLine(res.err), "Error: failed to login, did not get any token in time\n");
  EXPECT_EQ(fc.requests("POST", "/api/v1/sessions/state").size(), 60u);
  EXPECT_EQ(harness::readConfig(r.configPath()), (harness::Config{{"idp", "true"}}));  // untouched
#endif
}

}  // namespace
