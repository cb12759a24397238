/*
 * Tests the client's request layer end to end: calls to apiRequest and apiLogin go over real
 * sockets to a fake controller, and the checks look at what arrived there and at what the caller
 * got back. The fixture puts endpoint, token and expiry times into the shared config() and
 * state(), and each test then changes the few settings its case depends on before it sends. Expiry
 * times are set around the current second, which steers a request into using its token, renewing
 * it, logging in silently or ending the command. A small raw socket server stands in where the
 * exact request line matters, as with proxies. Since config() and state() are shared by the whole
 * process, they are reset both before and after a test.
 */
#include "src/cli/core/request.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/auth/jwtset.h"
#include "src/cli/core/config_store.h"
#include "src/cli/core/core.h"
#include "src/cli/core/exit_status.h"
#include "src/cli/core/transport.h"
#include "tests/cli/core/env_guard.h"
#include "tests/support/fake_controller.h"
#include "tests/support/temp_dir.h"

namespace zelk::cmd {
namespace {

using harness::FakeController;
using harness::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Whole seconds since the epoch, the unit in which the expiry settings are written and compared.
std::int64_t now() {
  return std::time(nullptr);
}

// Binary mode keeps line ends such as "\r\n" exactly as given. The stream is a temporary, so the
// file is flushed and closed before the function returns and can be read at once.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened yields an empty string, not a failure, so a check that some text is
// absent would also pass on a missing file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the zelk::Error that `f` throws, or "no error".
template <class F>
std::string errorOf(F&& f) {
  try {
    // An exception that is not an Error is not turned into text here; it leaves the helper and
    // fails the test.
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

// A session that has not expired, against the fake controller, with the
// configuration file in a fresh folder and no proxy from the environment.
class RequestTest : public ::testing::Test {
 protected:
  // The options reach the controller while the fixture is constructed, before SetUp, because SetUp
  // already needs its address. A derived fixture uses this to switch to HTTPS.
  explicit RequestTest(FakeController::Options options = {}) : fc(options) {}

  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Both spellings are cleared, since a proxy set on the developer's machine would otherwise
    // take the requests away from the fake controller.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                          "NO_PROXY", "no_proxy"})
      env.unset(v);
    // Settings can also come from prefixed environment variables, so these are removed before the
    // configuration is loaded and used.
    for (const char* k : {"ENDPOINT", "USERNAME", "PASSWORD", "PASSWORDFILE", "LABEL", "ORGANIZATION", "CA",
                          "INSECURE", "PROXY", "IDP"})
      env.unset(std::string(kEnvPrefix) + k);
    // Values left by an earlier test in the same process would leak into this one, so both globals
    // start from fresh objects.
    config() = ConfigStore();
    state() = State();
    configPath = dir.path() + "/config.yml";
    config().load(configPath);
    // The added slash makes ordinary requests also check the joining of endpoint and path:
    // "/api/v1/agents" must arrive with a single leading slash.
    config().setString("endpoint", fc.url() + "/");
    config().setString("accessToken", "tok");
    // An hour ahead, so that a test which does not touch the expiries sends its request directly,
    // without a renewal or login first.
    config().setInt("accessExpire", now() + 3600);
  }
  void TearDown() override {
    closeConnection();  // else stopping the controller waits out the idle connection
    config() = ConfigStore();
    state() = State();
  }

  // An expired session: both expiries in the past.
  void expire() {
    // With the access token and the refresh token both out of date, a request is left with a
    // silent login or the end of the command.
    config().setInt("accessExpire", now() - 10);
    config().setInt("refreshExpire", now() - 10);
  }

  // Members are destroyed in reverse order, so the controller goes first, while the environment
  // guard and the folder still exist.
  harness::TempDir dir;
  test::EnvGuard env;
  FakeController fc;
  std::string configPath;
};

// A server (or proxy) that records the request heads it receives, as sent, and answers "proxied".
class RecordingServer {
 public:
  RecordingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, which asks the system for a free one; getsockname
    // below then tells which port was given.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Listening starts before the constructor returns, so a client may connect at once even if the
    // thread has not reached accept yet.
    listen(fd_, 4);
    // Started in the constructor body and not in an initialiser: the mutex and the vector are
    // declared after the thread member and must exist before serve() uses them.
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingServer() {
    // Shutting the listening socket down wakes the thread blocked in accept, which then fails and
    // lets serve() return. Without that the join below could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, so the caller can look through it while the thread goes on
  // recording.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  // Handles one connection at a time and one request per connection, until accept fails.
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      // A head may come in several pieces. The search runs over all text gathered so far, so a
      // blank line split between two reads is still found.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        // A peer that closes early ends the loop, and what came until then is still recorded.
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        // Recorded before the answer is written, so a client that has its answer can rely on
        // heads() already containing the request.
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      // The length 7 is that of "proxied". The close header keeps the client from reusing a
      // connection that is closed right after; the size less one below leaves out the terminating
      // zero byte.
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

TEST_F(RequestTest, AddressFilterQueryAndHeaders) {
  fc.on("GET", "/api/v1/agents", 200, "[]");
  // The pairs come out ordered by key, so q precedes state in the expected address although it is
  // listed last here. The space in "a b" becomes a plus sign and the star stays as it is.
  state().filterMap = {{"name", "web*"}, {"state", "1"}, {"q", "a b"}};
  EXPECT_EQ(apiRequest("GET", "/api/v1/agents"), "[]");
  // The filter is still set at this point; the option alone must keep it out of the second
  // address.
  apiRequestWithResponseHeaders("GET", "/api/v1/agents", {}, {.skipFilter = true});
  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target(), "/api/v1/agents?name=web*&q=a+b&state=1");
  EXPECT_EQ(reqs[1].target(), "/api/v1/agents");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "zelk/7.6.0");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_THAT(r.header("Accept-Encoding"), HasSubstr("gzip"));
  }
  EXPECT_TRUE(fc.missing().empty());

  // The filter query starts with "?" also after a query of the caller's own.
  RecordingServer raw;
  config().setString("endpoint", raw.url());
  state().filterMap = {{"name", "a b"}};
  apiRequest("GET", "/api/v1/agents?x=1");
  ASSERT_EQ(raw.heads().size(), 1u);
  EXPECT_THAT(raw.heads()[0], StartsWith("GET /api/v1/agents?x=1?name=a+b HTTP/1.1\r\n"));
}

TEST_F(RequestTest, MethodsAndBodies) {
  struct Case {
    std::string method, body;
    std::string contentLength;  // "" when absent
  };
  // An empty body is announced as length 0 for POST and PUT but gets no length header for GET and
  // DELETE. With a body the length is its byte count, such as 7 for {"a":1}.
  const Case cases[] = {
      {"GET", "", ""},     {"POST", "", "0"},  {"POST", "{\"a\":1}", "7"}, {"PUT", "", "0"},
      {"PUT", "[1]", "3"}, {"DELETE", "", ""}, {"DELETE", "[2]", "3"},
  };
  for (const auto& c : cases) {
    // Drops the requests of the turn before, so that exactly one is expected in each turn.
    fc.clearRecords();
    fc.on(c.method, "/api/v1/tags", 200, "ok");
    EXPECT_EQ(apiRequest(c.method, "/api/v1/tags", c.body), "ok") << c.method;
    auto reqs = fc.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.method;
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].body, c.body) << c.method;
    EXPECT_EQ(reqs[0].header("Content-Length"), c.contentLength) << c.method << " " << c.body;
    EXPECT_FALSE(reqs[0].hasHeader("Content-Type")) << c.method;
    EXPECT_FALSE(reqs[0].hasHeader("Expect")) << c.method;
    EXPECT_FALSE(reqs[0].hasHeader("Transfer-Encoding")) << c.method;
  }
}

TEST_F(RequestTest, StatusMapping) {
  const std::string basic = "/api/v1/invalidations/basic";
  fc.on("GET", "/ok", 200, "body");
  fc.on("GET", "/nocontent", 204, "");
  fc.on("GET", "/found", Reply{302, "moved", {{"Location", "/elsewhere"}}, nullptr});
  fc.on("GET", "/notmodified", 304, "");
  // The server's message must not show up: a 401 is reported with a fixed text asking for a new
  // login.
  fc.on("GET", "/unauthorized", 401, harness::errorBody("whatever it says", "t0"));
  fc.on("GET", "/missing", 404, harness::errorBody("not found", "t1"));
  fc.on("GET", "/gateway", Reply{502, "<html>bad gateway</html>", {{"Content-Type", "text/html"}}, nullptr});
  fc.on("GET", "/empty", 500, "");
  fc.on("POST", basic, 500, "{\"partial\":true}");
  fc.on("POST", "/api/v1/invalidations", 500, harness::errorBody("boom", "t2"));

  struct Case {
    std::string method, path;
    std::map<std::string, std::string> filter;
    std::string want;  // the body, or "error: " and the message
  };
  // Statuses 200 to 304 hand back the body as it came. A 500 on the basic invalidation address
  // also returns its body, but not once a filter is set: then {"partial":true} is read as an error
  // object, and as it has neither errorMsg nor traceId, both places in the message stay empty.
  const Case cases[] = {
      {"GET", "/ok", {}, "body"},
      {"GET", "/nocontent", {}, ""},
      {"GET", "/found", {}, "moved"},
      {"GET", "/notmodified", {}, ""},
      {"GET", "/unauthorized", {}, "error: session expired, please login again"},
      {"GET", "/missing", {}, "error: not found (TraceID: t1)"},
      {"GET", "/gateway", {}, "error: request failed with unknown error, "},
      {"GET", "/empty", {}, "error: request failed with unknown error, unexpected end of JSON input"},
      {"POST", basic, {}, "{\"partial\":true}"},
      {"POST", basic, {{"id", "1"}}, "error:  (TraceID: )"},
      {"POST", "/api/v1/invalidations", {}, "error: boom (TraceID: t2)"},
  };
  for (const auto& c : cases) {
    // Assigned in every turn, also when empty, because the filter would otherwise carry over into
    // the next case.
    state().filterMap = c.filter;
    std::string got;
    try {
      got = apiRequest(c.method, c.path);
    } catch (const Error& e) {
      got = std::string("error: ") + e.what();
    }
    // A wanted text ending in a comma and space is compared as a prefix, since the JSON parser's
    // own words follow it.
    if (c.want.ends_with(", "))
      EXPECT_THAT(got, StartsWith(c.want)) << c.path;
    else
      EXPECT_EQ(got, c.want) << c.path;
  }
  // Redirects are not followed: the 3xx is the answer.
  EXPECT_TRUE(fc.requests("GET", "/elsewhere").empty());
}

TEST(HandleAPIError, Forms) {
  struct Case {
    std::optional<std::string> body;
    std::string want;
  };
  // Just the details that are non-empty strings are listed, so the number n and the empty b drop
  // out. If none remains, as with {"n":3}, the parentheses stay but are empty, while an empty or
  // absent details object adds no parentheses. An empty body counts as an answer that fails to
  // parse; no body at all leaves the transport's text.
  const Case cases[] = {
      {R"({"errorMsg":"not found","traceId":"t1","details":{"id":"7","n":3}})",
       "not found (TraceID: t1) (id: \"7\")"},
      {R"({"errorMsg":"not found","traceId":"t1","details":{"n":3}})", "not found (TraceID: t1) ()"},
      {R"({"errorMsg":"x","traceId":"t","details":{"a":"1","b":"","c":"2"}})",
       "x (TraceID: t) (a: \"1\", c: \"2\")"},
      {R"({"errorMsg":"plain","traceId":"t3","details":{}})", "plain (TraceID: t3)"},
      {R"({"errorMsg":"plain","traceId":"t3"})", "plain (TraceID: t3)"},
      {"", "request failed with unknown error, unexpected end of JSON input"},
      {std::nullopt, "the transport's own words"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> body;
    // The view points into the case table, which outlives the call.
    if (c.body) body = *c.body;
    EXPECT_EQ(std::string(handleAPIError("the transport's own words", body).what()), c.want)
        << c.body.value_or("(none)");
  }
  // Passed again without body, an error keeps its text.
  Error once = handleAPIError("", std::string_view(R"({"errorMsg":"m","traceId":"t"})"));
  EXPECT_STREQ(handleAPIError(once, std::nullopt).what(), "m (TraceID: t)");
}

TEST_F(RequestTest, SessionStillValidIsNotRenewed) {
  fc.on("GET", "/x", 200, "");
  // The controller would accept a renewal, so a needless one would succeed and show up among the
  // recorded requests instead of passing unnoticed.
  fc.allowRefresh("rtok");
  // The access expiry equal to now still counts as valid; retried should the second turn meanwhile.
  for (int attempt = 0; attempt < 3; ++attempt) {
    fc.clearRecords();
    std::int64_t t0 = now();
    config().setInt("accessExpire", t0);
    config().setInt("refreshExpire", t0 + 100);
    config().setString("refreshToken", "rtok");
    apiRequest("GET", "/x");
    // If the clock still shows t0 after the request, the expiry check inside it saw t0 as well,
    // and the boundary was really tested. Otherwise the result proves nothing and the turn is
    // repeated.
    if (now() != t0) continue;
    EXPECT_TRUE(fc.requests("POST", "/api/v1/auth/refresh").empty());
    return;
  }
  FAIL() << "the clock kept turning";
}

TEST_F(RequestTest, RenewalWithTheRefreshToken) {
  fc.on("GET", "/x", 200, "");
  harness::Tokens fresh;
  // Well in the future, so that the second request further down finds the renewed session valid.
  fresh.accessExpire = now() + 3600;
  fresh.refreshExpire = now() + 7200;
  fc.allowRefresh("rtok", fresh);
  // Should the clock turn between setting and checking, a silent login takes over and the attempt is
  // repeated.
  fc.allowLogin("bob", "pw");
  config().setString("username", "bob");
  config().setString("password", "pw");
  bool sameSecond = false;
  for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
    fc.clearRecords();
    std::int64_t t0 = now();
    // All three values are set anew in each attempt, because a renewal or login in the attempt
    // before has replaced the session.
    config().setString("refreshToken", "rtok");
    // One second past, the smallest step by which the access token is expired, as a value equal to
    // now would still be valid.
    config().setInt("accessExpire", t0 - 1);
    config().setInt("refreshExpire", t0);  // equal to now: still usable
    apiRequest("GET", "/x");
    sameSecond = now() == t0;
  }
  ASSERT_TRUE(sameSecond) << "the clock kept turning";
  auto refresh = fc.requests("POST", "/api/v1/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].header("Authorization"), "Refresh rtok");
  EXPECT_EQ(refresh[0].header("Accept"), "application/json");
  EXPECT_EQ(refresh[0].body, "");
  auto x = fc.requests("GET", "/x");
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].header("Authorization"), "Bearer access-token-2");
  EXPECT_EQ(config().getInt("accessExpire"), fresh.accessExpire);

  // The renewal was written back; a second request in the same run does not renew again.
  std::string file = readFile(configPath);
  EXPECT_THAT(file, HasSubstr("accesstoken: access-token-2\n"));
  EXPECT_THAT(file, HasSubstr("refreshexpire: " + std::to_string(fresh.refreshExpire) + "\n"));
  apiRequest("GET", "/x");
  EXPECT_EQ(fc.requests("POST", "/api/v1/auth/refresh").size(), 1u);
}

TEST_F(RequestTest, SilentReloginWithThePasswordFile) {
  fc.on("GET", "/x", 200, "");
  fc.allowLogin("bob", "s3cret");
  std::string pwfile = dir.path() + "/pw";
  // Just the first line is the password, and its carriage return must go too: the login is
  // expected with "s3cret" alone.
  writeFile(pwfile, "s3cret\r\nsecond line\n");
  expire();
  config().setString("username", "bob");
  config().setString("passwordfile", pwfile);
  config().setString("organization", "acme");
  apiRequest("GET", "/x");
  auto login = fc.requests("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].header("Authorization"), harness::basicAuth("bob", "s3cret"));
  EXPECT_EQ(login[0].body, R"({"org":"acme","label":"morvane-controller-cli"})");
  EXPECT_FALSE(login[0].hasHeader("Content-Type"));
  EXPECT_EQ(fc.requests("GET", "/x").at(0).header("Authorization"), "Bearer access-token-2");
  // The password stays out of the file.
  EXPECT_EQ(readFile(configPath).find("s3cret"), std::string::npos);
}

TEST_F(RequestTest, SilentReloginWithThePasswordKeyAndAFailedWriteBack) {
  fc.on("GET", "/x", 200, "");
  fc.allowLogin("bob", "pw");
  // Loading from a folder that does not exist is accepted; the trouble comes later, when the
  // renewed session is to be written there.
  config().load(dir.path() + "/no/such/folder/config.yml");
  config().setString("endpoint", fc.url());
  expire();
  config().setString("username", "bob");
  // Here the password comes from the environment and not from a configuration setting.
  env.set("MORVANE_CONTROLLER_CLI_PASSWORD", "pw");
  ::testing::internal::CaptureStderr();
  apiRequest("GET", "/x");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The failed write-back is reported (without line break) and the request goes on with the new token.
  EXPECT_THAT(err, HasSubstr("no/such/folder"));
  EXPECT_FALSE(err.ends_with("\n"));
  EXPECT_EQ(fc.requests("GET", "/x").at(0).header("Authorization"), "Bearer access-token-2");
}

// A request whose session cannot go on ends the command with status 1 and
// the message alone on standard error; returns that message.
std::string fatalMessage() {
  ::testing::internal::CaptureStderr();
  // Stays at -1 if no ExitStatus is thrown, so a request that wrongly succeeds fails the status
  // check below.
  int status = -1;
  try {
    apiRequest("GET", "/x");
  } catch (const ExitStatus& e) {
    status = e.status;
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1) << err;
  return err;
}

// The steps build on each other: each one removes the obstacle of the step before, or adds a new
// one, and so gets further into the session handling. Their order matters.
TEST_F(RequestTest, FatalSessionEnds) {
  using ::testing::ContainsRegex;
  expire();
  // No user name: nothing is sent.
  config().setString("password", "pw");
  EXPECT_THAT(fatalMessage(), ContainsRegex("^Session expired, please login again\\.\n$"));

  config().setString("username", "bob");
  // User name and password are both there by now, but a session from an identity provider cannot
  // be renewed with them.
  config().setBool("idp", true);
  EXPECT_THAT(fatalMessage(), ContainsRegex("^Session expired, please login again\\.\n$"));
  config().setBool("idp", false);

  std::string pwfile = dir.path() + "/empty";
  // An empty file has no first line to take, which is an error and not an empty password.
  writeFile(pwfile, "");
  config().setString("passwordfile", pwfile);
  EXPECT_THAT(
      fatalMessage(),
      ContainsRegex("^failed to read password file, failed to read password file, expected 1 line, got 0$"));
  config().setString("passwordfile", dir.path() + "/absent");
  EXPECT_THAT(fatalMessage(), ContainsRegex("^failed to read password file, open .*absent: "));
  // With the file setting cleared, the password set at the start counts again and a login is
  // really sent.
  config().setString("passwordfile", "");

  fc.on("POST", "/api/v1/auth/login", 401, harness::errorBody("bad credentials"));
  EXPECT_THAT(fatalMessage(), ContainsRegex("^Login failed: bad credentials \\(401\\)\n$"));

  config().setString("refreshToken", "old");
  // Moves the session from the login path to the refresh path. The refused refresh ends the
  // command and does not fall back to a login, which would have given the "bad credentials" text.
  config().setInt("refreshExpire", now() + 100);
  fc.on("POST", "/api/v1/auth/refresh", 401, "not json");
  EXPECT_THAT(fatalMessage(), ContainsRegex("^failed to login, unauthorized$"));
}

TEST_F(RequestTest, LoginAnswersAndTheServerHeader) {
  struct Case {
    int status;
    std::string body;
    std::string server;  // "" sends none
    std::string want;    // "" for success
  };
  const std::string ok = harness::Tokens{}.json();
  const std::string ep = fc.url();
  // Only major and minor version are compared, so gateway 7.6.9 passes against zelk 7.6.0 and
  // 7.5.3 does not. A version like "dev", another product's name or no header is let through.
  // Without a JSON body, 401 and 403 get fixed texts, while the 502 answer is quoted with its
  // status.
  const Case cases[] = {
      {200, ok, "MorvaneControllerAPIGW/7.6.0", ""},
      {200, ok, "MorvaneControllerAPIGW/7.6.9", ""},
      {200, ok, "MorvaneControllerAPIGW/dev", ""},
      {200, ok, "", ""},
      {200, ok, "nginx/1.2.3", ""},
      {200, ok, "MorvaneControllerAPIGW/7.5.3",
       ep +
           " runs Morvane Controller API gateway 7.5.3, which does not match zelk 7.6.0; the major and minor "
           "version must be the same (the patch version may differ)"},
      {200, ok, "MorvaneControllerUI/7.6.0 (Debian)",
       ep + " is a Morvane Controller UI server, which zelk cannot use; connect to the API gateway instead "
            "(its "
            "default port is 8002)"},
      // The header is judged before the status.
      {401, "", "MorvaneControllerAPIGW/8.0.0",
       ep + " runs Morvane Controller API gateway 8.0.0, which does not "
            "match zelk 7.6.0; the major and minor version must be the "
            "same (the patch version may differ)"},
      {401, "<html>", "MorvaneControllerAPIGW/7.6.0", "failed to login, unauthorized"},
      {403, "", "MorvaneControllerAPIGW/7.6.0", "failed to login, access denied"},
      {401, harness::errorBody("bad credentials"), "MorvaneControllerAPIGW/7.6.0", "bad credentials (401)"},
      {502, "upstream down", "MorvaneControllerAPIGW/7.6.0", "upstream down, 502 Bad Gateway (502)"},
      {200, "not json", "MorvaneControllerAPIGW/7.6.0", "failed to get session: "},
  };
  // The one handler reads the case through this pointer, which therefore has to be set before each
  // login.
  const Case* current = nullptr;
  fc.on("POST", "/api/v1/auth/login", [&current](const harness::Request&) {
    return Reply{
        current->status, current->body, {{"Server", current->server}, {"Content-Type", "text/plain"}}, {}};
  });
  for (const auto& c : cases) {
    current = &c;
    std::string got =
        errorOf([&] { apiLogin({.username = "u", .password = "p", .endpoint = ep + "//", .label = "l"}); });
    if (c.want.empty())
      EXPECT_EQ(got, "no error") << c.server;
    else if (c.want.ends_with(": "))
      EXPECT_THAT(got, StartsWith(c.want)) << c.body;
    else
      EXPECT_EQ(got, c.want) << c.status << " " << c.server;
  }
}

TEST_F(RequestTest, LoginBodyAndIdentityProvider) {
  fc.on("POST", "/api/v1/auth/login", 200, harness::Tokens{}.json());
  auth::JWTSet set = apiLogin({.username = "u",
                               .password = "p",
                               .endpoint = fc.url(),
                               .organization = "o",
                               .label = "l",
                               .totpCode = "123456"});
  EXPECT_EQ(set.accessToken, "access-token-2");
  // A login through the identity provider carries no credentials, so no Authorization header is
  // expected. An empty code is left out of the body, whereas an empty organization is still sent
  // as "org":"".
  apiLogin({.endpoint = fc.url(), .idp = true, .label = "l"});
  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"org":"o","label":"l","totpCode":"123456"})");
  EXPECT_EQ(reqs[0].header("Authorization"), harness::basicAuth("u", "p"));
  EXPECT_EQ(reqs[0].header("User-Agent"), "zelk/7.6.0");
  EXPECT_EQ(reqs[1].body, R"({"org":"","label":"l"})");
  EXPECT_FALSE(reqs[1].hasHeader("Authorization"));
}

TEST_F(RequestTest, ProgressBarForLargeUploads) {
  fc.on("POST", "/api/v1/files", 200, "{}");
  fc.on("PUT", "/api/v1/files", 200, "{}");
  fc.on("GET", "/api/v1/files", 200, "{}");
  const std::string big(200 * 1024, 'z');
  // Exactly 100 KiB, which must still count as small: no bar is drawn for it, unlike for the 200
  // KiB body.
  const std::string edge(102400, 'e');
  struct Case {
    std::string method;
    const std::string* body;
    bool json, csv;
    bool bar;
  };
  // A bar needs a large body, POST or PUT, and neither JSON nor CSV output, since it is drawn on
  // standard output and would spoil what a program reads there.
  const Case cases[] = {
      {"POST", &big, false, false, true},   {"PUT", &big, false, false, true},
      {"POST", &big, true, false, false},   {"PUT", &big, false, true, false},
      {"POST", &edge, false, false, false}, {"GET", &big, false, false, false},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    state().jsonOutput = c.json;
    state().csvOutput = c.csv;
    ::testing::internal::CaptureStdout();
    apiRequest(c.method, "/api/v1/files", *c.body);
    std::string out = ::testing::internal::GetCapturedStdout();
    auto reqs = fc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // What becomes of a body given to GET is deliberately left open here.
    if (c.method != "GET") {
      EXPECT_EQ(reqs[0].body.size(), c.body->size()) << c.method;
    }
    if (c.bar) {
      EXPECT_THAT(out, HasSubstr("200.0 KiB / 200.0 KiB")) << c.method;
      EXPECT_THAT(out, HasSubstr("100%"));
      EXPECT_TRUE(out.ends_with("\n"));
      // An upload with a bar is sent in chunks, and so without a length header; the other uploads
      // announce their size.
      EXPECT_EQ(reqs[0].header("Transfer-Encoding"), "chunked");
      EXPECT_FALSE(reqs[0].hasHeader("Content-Length"));
    } else {
      EXPECT_EQ(out, "") << c.method << c.json << c.csv;
      if (c.method != "GET") {
        EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(c.body->size()));
      }
    }
  }
}

TEST_F(RequestTest, CompressedAnswersKeptUnderDebugGz) {
  fc.on("GET", "/api/v1/debug", 200, "x");
  state().keepCompressed = true;
  apiRequest("GET", "/api/v1/debug");
  // An exact match, where the ordinary requests are merely checked to contain gzip among the
  // accepted encodings.
  EXPECT_EQ(fc.requests().at(0).header("Accept-Encoding"), "gzip");
}

TEST_F(RequestTest, RequestsThatCannotBeBuiltOrSent) {
  // Without an endpoint the address is the bare path, which cannot be parsed as a full one.
  config().setString("endpoint", "");
  EXPECT_THAT(errorOf([] { apiRequest("GET", "/api/v1/agents"); }), StartsWith("parse \"/api/v1/agents\": "));
  config().setString("endpoint", "ftp://127.0.0.1:1");
  EXPECT_THAT(errorOf([] { apiRequest("GET", "/x"); }), StartsWith("Get \"ftp://127.0.0.1:1/x\": "));
  // A port nobody listens on: the transport's own words.
  config().setString("endpoint", "http://127.0.0.1:1");
  EXPECT_THAT(errorOf([] { apiRequest("DELETE", "/x"); }), StartsWith("Delete \"http://127.0.0.1:1/x\": "));
  config().setString("endpoint", fc.url());
  // The bracket of the IPv6 address is not closed, so the proxy address cannot be parsed. The
  // final check shows that the request was not sent directly instead.
  config().setString("proxy", "http://[::1");
  EXPECT_THAT(errorOf([] { apiRequest("GET", "/x"); }), StartsWith("invalid proxy URL: "));
  EXPECT_TRUE(fc.requests().empty());
}

TEST_F(RequestTest, ConfiguredProxyWinsOverTheEnvironment) {
  RecordingServer configured, fromEnv;
  // Names under .invalid are reserved and do not resolve, so an answer can only have come through
  // a proxy. The full address in the request line confirms it.
  config().setString("endpoint", "http://controller.invalid:8002");
  env.set("http_proxy", fromEnv.url());
  EXPECT_EQ(apiRequest("GET", "/api/v1/agents"), "proxied");
  ASSERT_EQ(fromEnv.heads().size(), 1u);
  EXPECT_THAT(fromEnv.heads()[0],
              StartsWith("GET http://controller.invalid:8002/api/v1/agents HTTP/1.1\r\n"));

  config().setString("proxy", configured.url());
  // This would turn off a proxy taken from the environment; the configured one must be used all
  // the same.
  env.set("no_proxy", "*");
  EXPECT_EQ(apiRequest("GET", "/api/v1/agents"), "proxied");
  ASSERT_EQ(configured.heads().size(), 1u);
  EXPECT_THAT(configured.heads()[0], HasSubstr("Authorization: Bearer tok\r\n"));
  EXPECT_EQ(fromEnv.heads().size(), 1u);
}

// Runs the same fixture against a controller that speaks HTTPS. The override has to call the base
// SetUp itself, or endpoint and token would not be set.
class HttpsRequestTest : public RequestTest {
 protected:
  HttpsRequestTest() : RequestTest(FakeController::Options{.https = true}) {}
  void SetUp() override {
    RequestTest::SetUp();
    fc.on("GET", "/x", 200, "secure");
  }
};

TEST_F(HttpsRequestTest, CAFileInsecureAndUnreadableCA) {
  // The system roots do not know the controller's certificate.
  EXPECT_THAT(errorOf([] { apiRequest("GET", "/x"); }), StartsWith("Get \"https://127.0.0.1:"));

  config().setString("ca", fc.caFile());
  EXPECT_EQ(apiRequest("GET", "/x"), "secure");

  // A CA file without certificates trusts nothing, unless verification is off.
  std::string noCerts = dir.path() + "/none.pem";
  writeFile(noCerts, "no certificate here\n");
  config().setString("ca", noCerts);
  // Any failure will do, as the wording depends on the TLS library.
  EXPECT_NE(errorOf([] { apiRequest("GET", "/x"); }), "no error");
  config().setBool("insecure", true);
  EXPECT_EQ(apiRequest("GET", "/x"), "secure");
  // Verification is back on for the last step; otherwise the request would succeed and hide which
  // roots were used.
  config().setBool("insecure", false);

  // An unreadable CA file is reported on standard output, and the system roots are used.
  config().setString("ca", dir.path() + "/absent.pem");
  ::testing::internal::CaptureStdout();
  std::string err = errorOf([] { apiRequest("GET", "/x"); });
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "failed to read CA cert: open " + dir.path() + "/absent.pem: no such file or directory\n");
  // The same failure as in the first step, which shows that the request was still tried after the
  // CA file could not be read.
  EXPECT_THAT(err, StartsWith("Get \"https://127.0.0.1:"));
}

}  // namespace
}  // namespace zelk::cmd
