// The end-to-end harness itself: fake controller, runner, fixtures and sample fleet.
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/fake_controller.h"
#include "tests/support/fixtures.h"
#include "tests/support/runner.h"
#include "tests/support/sample_fleet.h"

namespace {

using harness::FakeController;
using harness::Runner;

// Sends bytes as they are and reads the answer until the server closes the connection.
std::string rawExchange(int port, const std::string& request) {
  // A bare socket is used because a client library could rewrite header case, escapes or chunks
  // before they reach the server.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // ASSERT macros need a function returning void, so the failure is recorded and the empty
    // answer goes back to the caller.
    ADD_FAILURE() << "cannot connect to port " << port;
    return "";
  }
  // send() may take only part of the bytes, so each turn goes on from the offset reached.
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // could end the whole test program.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buf[4096];
  // recv() returns 0 only once the server closes, so a request needs "Connection: close" or this
  // loop waits on a connection kept alive.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

TEST(FakeController, RecordsRequestsExactlyAsSent) {
  FakeController fc;
  // The route is given with %2F still escaped: matching works on the path as sent, where a decoded
  // slash would make another path.
  fc.on("POST", "/api/v1/tags/a%2Fb", 201, R"({"id":7})");
  // The two chunks, 5 and 6 bytes long, must be joined into the 11 bytes of "hello world" with no
  // chunk sizes left in the recorded body.
  std::string answer = rawExchange(fc.port(),
                                   "POST /api/v1/tags/a%2Fb?name=web*&x=a+b%20c HTTP/1.1\r\n"
                                   "Host: 127.0.0.1\r\n"
                                   "X-Mixed-Case: One\r\n"
                                   "Transfer-Encoding: chunked\r\n"
                                   "Connection: close\r\n\r\n"
                                   "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");

  EXPECT_EQ(answer.rfind("HTTP/1.1 201 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nServer: MorvaneControllerAPIGW/7.6.0\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << answer;
  // The body starts four characters after the start of the blank line that ends the headers.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), R"({"id":7})");

  auto recorded = fc.requests();
  ASSERT_EQ(recorded.size(), 1u);
  const harness::Request& r = recorded[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/v1/tags/a%2Fb");
  EXPECT_EQ(r.query, "name=web*&x=a+b%20c");
  EXPECT_EQ(r.target(), "/api/v1/tags/a%2Fb?name=web*&x=a+b%20c");
  EXPECT_EQ(r.body, "hello world");
  // Header names are looked up without regard to case.
  EXPECT_EQ(r.header("x-mixed-case"), "One");
  EXPECT_TRUE(r.hasHeader("TRANSFER-ENCODING"));
  // cpp-httplib can add REMOTE_ADDR to a request's headers itself; the record must hold only what
  // the client sent.
  EXPECT_FALSE(r.hasHeader("REMOTE_ADDR"));
  // A missing header reads as an empty string, so hasHeader() is what tells absent from empty.
  EXPECT_EQ(r.header("Authorization"), "");
  EXPECT_TRUE(fc.missing().empty());
}

TEST(FakeController, BodylessPostAndPutAreAnsweredAtOnce) {
  FakeController fc;
  fc.on("POST", "/api/v1/auth/refresh", 200, "{}").on("PUT", "/api/v1/zemgroups/1/deploy", 200, "{}");
  auto start = std::chrono::steady_clock::now();
  // These requests have neither a Content-Length nor chunks. A server that waited for a body would
  // stall until its read timeout.
  for (const char* line : {"POST /api/v1/auth/refresh", "PUT /api/v1/zemgroups/1/deploy"}) {
    std::string answer =
        rawExchange(fc.port(), std::string(line) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << line << ": " << answer;
  }
  // Both exchanges together have to finish within this limit, which is what shows that no wait
  // took place.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(fc.requests().size(), 2u);
  EXPECT_EQ(fc.requests()[1].body, "");
}

TEST(FakeController, BodiesOfAnyTypeAndSizeAreKeptAsSent) {
  FakeController fc;
  fc.on("POST", "/api/v1/files", 201, "{}");
  httplib::Client c("127.0.0.1", fc.port());
  // libcurl labels a plain POST body as a form unless told otherwise; a large one must still pass.
  const std::pair<std::string, std::string> cases[] = {
      {"application/x-www-form-urlencoded", std::string(300000, 'a') + "&b=c"},
      {"multipart/form-data; boundary=xyz", "--xyz\r\nnot really multipart"},
      {"application/octet-stream", std::string(2000000, 'z')},
  };
  for (const auto& [type, body] : cases) {
    fc.clearRecords();
    // The content type argument is empty because the type is already among the headers.
    auto res = c.Post("/api/v1/files", httplib::Headers{{"Content-Type", type}}, body, "");
    ASSERT_TRUE(res) << type;
    EXPECT_EQ(res->status, 201) << type;
    ASSERT_EQ(fc.requests().size(), 1u) << type;
    // The second body is no valid multipart text, so it survives only if the server keeps the
    // bytes and does not parse them.
    EXPECT_EQ(fc.requests()[0].body, body) << type;
    EXPECT_EQ(fc.requests()[0].header("Content-Type"), type);
  }
}

TEST(FakeController, QueuedAnswersAndQueryRoutes) {
  FakeController fc;
  // Registering the same route twice queues the answers; the second does not replace the first.
  fc.on("GET", "/api/v1/agents", 200, "first").on("GET", "/api/v1/agents", 500, "second");
  fc.on("GET", "/api/v1/agents?name=web*", 200, "filtered");
  fc.on("GET", "/api/v1/tags?", 200, "no query only");
  httplib::Client c("127.0.0.1", fc.port());

  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Of the requests for agents, the first takes "first" and the filtered one leaves the queue
  // alone, so the third gets "second" and the fourth gets it again.
  const Case cases[] = {
      {"/api/v1/agents", 200, "first"},
      {"/api/v1/agents?name=web*", 200, "filtered"},  // the query route wins, and takes no turn of the queue
      {"/api/v1/agents?state=1", 500, "second"},
      {"/api/v1/agents", 500, "second"},  // the last answer repeats
      {"/api/v1/tags", 200, "no query only"},
      {"/api/v1/tags?x=1", 404, ""},
  };
  for (const auto& c0 : cases) {
    auto res = c.Get(c0.target);
    ASSERT_TRUE(res) << c0.target;
    EXPECT_EQ(res->status, c0.status) << c0.target;
    // An unmatched request gets a generated error body, which another test checks.
    if (c0.status != 404) {
      EXPECT_EQ(res->body, c0.body) << c0.target;
    }
  }
  // Counting by path ignores the query, so the filtered request and the one with state=1 are
  // included.
  EXPECT_EQ(fc.requests("GET", "/api/v1/agents").size(), 4u);
  ASSERT_EQ(fc.missing().size(), 1u);
  EXPECT_EQ(fc.missing().routes[0], "GET /api/v1/tags?x=1");
}

TEST(FakeController, UnmatchedRouteIsA404ApiErrorAndNamedAsMissing) {
  FakeController fc;
  httplib::Client c("127.0.0.1", fc.port());
  auto res = c.Delete("/api/v1/agents/9?force=true");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->get_header_value("Server"), harness::kServerHeader);
  auto body = nlohmann::json::parse(res->body);
  EXPECT_EQ(body["errorMsg"], "no route for DELETE /api/v1/agents/9?force=true");
  // Only its presence is checked, not its value.
  EXPECT_FALSE(body.value("traceId", "").empty());

  // The result is a gtest assertion result and not a plain bool, so a failing EXPECT_TRUE prints
  // the unmatched routes by itself.
  auto empty = fc.missing().empty();
  EXPECT_FALSE(empty);
  EXPECT_NE(std::string(empty.message()).find("DELETE /api/v1/agents/9?force=true"), std::string::npos);
  // The macro catches the expected failure and checks its text, so this test still passes. Unlike
  // the fatal variant, it may use local variables such as fc.
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(fc.missing().empty()), "DELETE /api/v1/agents/9?force=true");

  ASSERT_EQ(fc.requests().size(), 1u);  // recorded like any other request
  // Clearing drops the list of unmatched routes together with the requests.
  fc.clearRecords();
  EXPECT_TRUE(fc.missing().empty());
  EXPECT_TRUE(fc.requests().empty());
}

TEST(FakeController, HandlersAndServerHeader) {
  FakeController fc;
  // A handler builds its reply from the recorded request; the echo shows that it receives both
  // body and headers.
  fc.on("PUT", "/echo", [](const harness::Request& r) {
    return harness::Reply{202, r.body + "|" + r.header("content-type"), {{"Content-Type", "text/plain"}}, {}};
  });
  // The lower-case name must replace the default Server header, not add a second one, hence the
  // count of 1 below.
  fc.on("GET", "/ui", 200, "{}", {{"server", "MorvaneControllerUI/7.6.0 (x)"}});
  // An empty value removes the header altogether.
  fc.on("GET", "/none", 200, "{}", {{"Server", ""}});
  httplib::Client c("127.0.0.1", fc.port());

  auto echo = c.Put("/echo", "abc", "application/json");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 202);
  EXPECT_EQ(echo->body, "abc|application/json");
  EXPECT_EQ(echo->get_header_value("Content-Type"), "text/plain");
  // A reply that sets other headers but no Server still gets the default.
  EXPECT_EQ(echo->get_header_value("Server"), harness::kServerHeader);

  auto ui = c.Get("/ui");
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->get_header_value_count("Server"), 1u);
  EXPECT_EQ(ui->get_header_value("Server"), "MorvaneControllerUI/7.6.0 (x)");
  auto none = c.Get("/none");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_header("Server"));
}

TEST(FakeController, LoginAndRenewal) {
  FakeController fc;
  // Fixed expiry times let the login answer be compared as a whole string.
  harness::Tokens tokens{"acc", "ref", 2000000000, 2000086400};
  fc.allowLogin("alice", "s3cret", tokens).allowRefresh("ref-old", tokens);
  httplib::Client c("127.0.0.1", fc.port());

  // The credentials stay on this client for its later requests until they are set again.
  c.set_basic_auth("alice", "s3cret");
  auto ok =
      c.Post("/api/v1/auth/login", R"({"org":"","label":"morvane-controller-cli"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(
      ok->body,
      R"({"accessToken":"acc","refreshToken":"ref","accessExpire":2000000000,"refreshExpire":2000086400})");
  EXPECT_EQ(fc.requests()[0].header("Authorization"), harness::basicAuth("alice", "s3cret"));
  // The literal checks the helper on its own; the line above would pass even if the helper encoded
  // wrongly but the client did the same.
  EXPECT_EQ(harness::basicAuth("alice", "s3cret"), "Basic YWxpY2U6czNjcmV0");

  c.set_basic_auth("alice", "wrong");
  auto bad = c.Post("/api/v1/auth/login", "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 401);
  EXPECT_FALSE(nlohmann::json::parse(bad->body).value("errorMsg", "").empty());

  // A fresh client is needed, since the first one would send its Basic credentials besides the
  // Refresh header.
  httplib::Client r("127.0.0.1", fc.port());
  auto renewed = r.Post("/api/v1/auth/refresh", httplib::Headers{{"Authorization", "Refresh ref-old"}});
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->status, 200);
  EXPECT_EQ(renewed->get_header_value("Server"), harness::kServerHeader);
  auto refused = r.Post("/api/v1/auth/refresh", httplib::Headers{{"Authorization", "Refresh other"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  // Unset expiry times are filled in the future.
  auto now = static_cast<int64_t>(std::time(nullptr));
  auto fresh = nlohmann::json::parse(harness::Tokens{}.json());
  EXPECT_GT(fresh["accessExpire"].get<int64_t>(), now);
  // The refresh token must outlive the access token, or it could not renew an expired one.
  EXPECT_GT(fresh["refreshExpire"].get<int64_t>(), fresh["accessExpire"].get<int64_t>());
}

TEST(FakeController, HttpsWithTheGeneratedCertificate) {
  FakeController fc(FakeController::Options{.https = true});
  fc.on("GET", "/api/v1/agents", 200, "[]");
  EXPECT_EQ(fc.url().rfind("https://127.0.0.1:", 0), 0u);
  // Fatal, because the file is handed to the client below as its only authority.
  ASSERT_FALSE(fc.caFile().empty());

  httplib::SSLClient trusted("127.0.0.1", fc.port());
  trusted.set_ca_cert_path(fc.caFile().c_str());
  trusted.enable_server_certificate_verification(true);
  auto res = trusted.Get("/api/v1/agents");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "[]");

  // Another controller's certificate is a different CA: verification must fail.
  FakeController other(FakeController::Options{.https = true});
  httplib::SSLClient stranger("127.0.0.1", fc.port());
  stranger.set_ca_cert_path(other.caFile().c_str());
  stranger.enable_server_certificate_verification(true);
  EXPECT_FALSE(stranger.Get("/api/v1/agents"));
  // Still one: the refused handshake never became a request.
  EXPECT_EQ(fc.requests().size(), 1u);
}

TEST(Runner, StatusStreamsAndInput) {
  Runner r("/bin/sh");
  struct Case {
    std::string script, input;
    int status;
    std::string out, err;
  };
  // The first case keeps output, error text and exit status apart. A program ended by a signal
  // reports 128 plus its number, so SIGTERM, 15, gives 143. Without the pty option neither input
  // nor output is a terminal.
  const Case cases[] = {
      {"cat; echo oops >&2; exit 3", "line one\nline two", 3, "line one\nline two", "oops\n"},
      {"read a; echo \"[$a]\"", "", 0, "[]\n", ""},  // no input: end of file at once
      {"kill -TERM $$", "", 128 + SIGTERM, "", ""},
      {"[ -t 0 ] || [ -t 1 ] || echo no-tty", "", 0, "no-tty\n", ""},
  };
  for (const auto& c : cases) {
    auto res = r.run({"-c", c.script}, {.input = c.input});
    EXPECT_EQ(res.status, c.status) << c.script << "\n" << res;
    EXPECT_EQ(res.out, c.out) << c.script;
    EXPECT_EQ(res.err, c.err) << c.script;
    EXPECT_FALSE(res.timedOut);
  }

  // A large input and output pass through without a deadlock.
  std::string big(1 << 20, 'x');
  auto res = r.run({"-c", "cat"}, {.input = big});
  // Comparing sizes keeps a failure from printing a megabyte of text.
  EXPECT_EQ(res.out.size(), big.size());
}

TEST(Runner, EnvironmentIsBuiltFromScratch) {
  // Two variables are planted in the test's own environment, so that anything inherited would show
  // up in the child.
  setenv("MORVANE_CONTROLLER_CLI_ENDPOINT", "http://outer.example", 1);
  setenv("ZELK_HARNESS_OUTER", "1", 1);
  Runner r("/usr/bin/env");
  r.setEnv("EDITOR", "true");
  auto lines = [](const std::string& out) {
    std::set<std::string> s;
    // Only text ended by a newline counts: "A=1\nB=2\n" gives the two entries A=1 and B=2.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      s.insert(out.substr(start, end - start));
    }
    return s;
  };

  auto env = lines(r.run({}).out);
  EXPECT_TRUE(env.count("HOME=" + r.home()));
  EXPECT_TRUE(env.count("TMPDIR=" + r.tmpDir()));
  EXPECT_TRUE(env.count("TZ=UTC"));
  EXPECT_TRUE(env.count("EDITOR=true"));
  for (const auto& e : env) {
    EXPECT_NE(e.rfind("MORVANE_CONTROLLER_CLI_", 0), 0u) << e;
    EXPECT_NE(e.rfind("ZELK_HARNESS_OUTER=", 0), 0u) << e;
  }
  // The exact count catches an inherited variable that the two prefix checks above would let
  // through.
  EXPECT_EQ(env.size(), 5u);  // PATH, HOME, TMPDIR, TZ, EDITOR

  // An empty optional takes a variable out for this run and a value adds one, even under the
  // prefix that is otherwise kept away.
  auto changed = lines(r.run({}, {.env = {{"TZ", std::nullopt}, {"MORVANE_CONTROLLER_CLI_CA", "/x"}}}).out);
  EXPECT_FALSE(changed.count("TZ=UTC"));
  EXPECT_TRUE(changed.count("MORVANE_CONTROLLER_CLI_CA=/x"));
  // Other tests in this process would see these variables if they stayed set.
  unsetenv("MORVANE_CONTROLLER_CLI_ENDPOINT");
  unsetenv("ZELK_HARNESS_OUTER");

  struct stat st {};
  EXPECT_EQ(stat(r.home().c_str(), &st), 0);
  EXPECT_EQ(r.configPath(), r.home() + "/.zelk.yml");
}

TEST(Runner, TemporaryDirectoryGoesWithTheRunner) {
  // Declared outside the block, because the path is needed after the runner is gone.
  std::string home;
  {
    Runner r("/bin/sh");
    home = r.home();
    // The script also leaves a file behind, so the clean-up has to deal with more than empty
    // directories.
    EXPECT_EQ(r.run({"-c", "pwd; touch \"$TMPDIR/f\""}).out, home + "\n");  // runs in HOME
  }
  struct stat st {};
  EXPECT_NE(stat(home.c_str(), &st), 0);
}

TEST(Runner, ProgramNameThroughSymlink) {
  Runner r("/bin/sh");
  // With no argument after the script, $0 is the name the shell was started under.
  auto res = r.run({"-c", "echo \"$0\""}, {.programName = "ctl"});
  EXPECT_EQ(res.status, 0) << res;
  // A shorter output would make size() - 5 wrap round and substr() throw. Only the ending is
  // compared, as the link's directory is not fixed.
  ASSERT_GE(res.out.size(), 5u);
  EXPECT_EQ(res.out.substr(res.out.size() - 5), "/ctl\n");
  EXPECT_EQ(r.run({"-c", "echo \"$0\""}).out, "/bin/sh\n");
}

TEST(Runner, StartFailureAndTimeoutFailTheTest) {
  Runner missing("/no/such/program");
  harness::Result res;
  EXPECT_NONFATAL_FAILURE(res = missing.run({}), "cannot start /no/such/program");
  // 127 is also what a shell reports for a command it cannot find.
  EXPECT_EQ(res.status, 127);

  Runner r("/bin/sh");
  auto start = std::chrono::steady_clock::now();
  // The background child holds the pipes open too: the whole group is killed.
  EXPECT_NONFATAL_FAILURE(
      res = r.run({"-c", "echo begun; sleep 30 & sleep 30"}, {.timeout = std::chrono::milliseconds(300)}),
      "timed out after 300 ms");
  EXPECT_TRUE(res.timedOut);
  // What was written before the kill is kept.
  EXPECT_EQ(res.out, "begun\n");
  // Each sleep lasts 30 seconds, so a run that waited for either would go far past this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Runner, PseudoTerminal) {
  Runner r("/bin/sh");
  auto tty = r.run({"-c", "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo tty; echo err >&2"}, {.pty = true});
  EXPECT_EQ(tty.status, 0) << tty;
  // Both streams share one terminal here, so the error text lands in out and err stays empty. A
  // terminal usually turns "\n" into "\r\n"; the result has plain newlines.
  EXPECT_EQ(tty.out, "tty\nerr\n");
  EXPECT_EQ(tty.err, "");

  // With separateStderr only input and output are the terminal; the script writes "err" because
  // descriptor 2 is not one.
  auto split =
      r.run({"-c", "[ -t 1 ] && echo out; [ -t 2 ] || echo err >&2"}, {.pty = true, .separateStderr = true});
  EXPECT_EQ(split.out, "out\n");
  EXPECT_EQ(split.err, "err\n");

  auto typed = r.run({"-c", "read x; echo got:$x"}, {.input = "bob\n", .pty = true});
  EXPECT_EQ(typed.out, "bob\ngot:bob\n");  // the terminal echoes what was typed
}

TEST(Runner, DialogueOnThePseudoTerminal) {
  Runner r("/bin/sh");
  // The sleep between the password prompt and "stty -echo" leaves a gap in which typed text would
  // still be echoed, and that gap is what echoOff() has to wait out.
  auto p =
      r.start({"-c",
               "printf 'Username: '; read u; printf 'Password: '; sleep 0.2; stty -echo; read pw; stty echo;"
               "echo;"
               "echo \"user=$u pw=$pw\"; exit 4"});
  ASSERT_TRUE(p.expect("Username: "));
  p.sendLine("bob");
  ASSERT_TRUE(p.expect("Password: "));
  ASSERT_TRUE(p.echoOff());  // typed before that, the password would still be echoed
  p.sendLine("hunter2");
  auto res = p.wait();
  EXPECT_EQ(res.status, 4) << res;
  // "bob" and its newline are the terminal's echo. The newline after "Password: " comes from the
  // script's own echo, since nothing typed there is shown.
  EXPECT_EQ(res.out, "Username: bob\nPassword: \nuser=bob pw=hunter2\n");  // no echo of the password

  auto q = r.start({"-c", "echo done"});
  // The program ends without printing the text, so expect() has to report the end and not merely a
  // timeout.
  EXPECT_NONFATAL_FAILURE(q.expect("never shown", std::chrono::milliseconds(2000)),
                          "before the program ended");
}

TEST(Fixtures, SessionConfigRoundTrip) {
  FakeController fc;
  // The program is never started; the runner only lends its home directory and configuration path.
  Runner r("/bin/true");
  auto now = static_cast<long long>(std::time(nullptr));
  harness::writeSession(r, fc, {{"color.enabled", "true"}, {"color.header", "1"}, {"organization", ""}});

  struct stat st {};
  ASSERT_EQ(stat(r.configPath().c_str(), &st), 0);
  // The file holds tokens, so only its owner may read or write it. The mask drops the file type
  // bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto config = harness::readConfig(r.configPath());
  EXPECT_EQ(config["endpoint"], fc.url());
  EXPECT_EQ(config["username"], harness::kUsername);
  EXPECT_EQ(config["accessToken"], harness::kAccessToken);
  EXPECT_EQ(config["refreshToken"], harness::kRefreshToken);
  EXPECT_GT(std::stoll(config["accessExpire"]), now);
  EXPECT_GT(std::stoll(config["refreshExpire"]), std::stoll(config["accessExpire"]));
  EXPECT_EQ(config["color.enabled"], "true");
  EXPECT_EQ(config["color.header"], "1");
  EXPECT_EQ(config["organization"], "");
  // A controller on plain HTTP has no CA file, so the key must be absent.
  EXPECT_EQ(config.count("ca"), 0u);

  FakeController tls(FakeController::Options{.https = true});
  // The second session replaces the first in the same file and now names the CA.
  harness::writeSession(r, tls);
  EXPECT_EQ(harness::readConfig(r.configPath())["ca"], tls.caFile());

  EXPECT_NONFATAL_FAILURE(harness::readConfig(r.home() + "/absent.yml"), "absent.yml");
}

TEST(SampleFleet, CollectionsAndRecordsAgree) {
  // Size 0 still gives a fleet, with 4 agents, while 60 gives exactly 60.
  for (size_t n : {size_t{0}, size_t{60}}) {
    auto fleet = harness::sampleFleet(n);
    for (const char* collection : {"/api/v1/agents", "/api/v1/tags", "/api/v1/domains", "/api/v1/routers"}) {
      ASSERT_TRUE(fleet.count(collection)) << collection;
      auto list = nlohmann::json::parse(fleet[collection]);
      ASSERT_TRUE(list.is_array());
      ASSERT_FALSE(list.empty()) << collection;
      std::set<int64_t> ids;
      for (const auto& item : list) {
        auto id = item["id"].get<int64_t>();
        // insert() returns false in second for an ID already seen.
        EXPECT_TRUE(ids.insert(id).second) << collection << " repeats " << id;
        std::string one = std::string(collection) + "/" + std::to_string(id);
        ASSERT_TRUE(fleet.count(one)) << one;
        // The record under its own path must equal the listed item, so a client gets the same data
        // by either way.
        EXPECT_EQ(nlohmann::json::parse(fleet[one]), item) << one;
      }
    }
    // ordered_json keeps the keys as written; the plain json type would sort them and hide the
    // order.
    auto agents = nlohmann::ordered_json::parse(fleet["/api/v1/agents"]);
    EXPECT_EQ(agents.size(), n == 0 ? 4u : n);
    EXPECT_EQ(agents[0].begin().key(), "id");  // the controller's key order, not sorted
    // Building the fleet twice gives the same text, so results based on it can be repeated.
    EXPECT_EQ(harness::sampleFleet(n), fleet);
  }
}

// The generated listings decode into the client's records and are listed whole: the rows that the
// benchmark times are rows, not an error.
TEST(SampleFleet, GeneratedListingsAreListedWhole) {
  const harness::FleetSize size{.agents = 12, .zemGroups = 40, .files = 8, .cidrRoutes = 40};
  auto fleet = harness::sampleFleet(size);
  size_t versions = 0;
  // The expected number of rows is summed from the generated data and not written down, so it
  // follows a change in the generator.
  for (int id = 1; id <= 8; ++id)
    versions += nlohmann::json::parse(fleet["/api/v1/files/" + std::to_string(id) + "/versions"]).size();
  Runner r;
  FakeController fc;
  harness::writeSession(r, fc);
  for (const auto& [path, body] : fleet) fc.on("GET", path, 200, body);
  struct Case {
    std::vector<std::string> args;
    size_t rows, requests;
  };
  // The eight file IDs cost 16 requests in all; one lookup more for each would make 24 and fail.
  const Case cases[] = {
      {{"zemgroup", "list", "-j"}, 40, 1},
      {{"file", "versions", "1,2,3,4,5,6,7,8", "-j"}, versions, 16},
      {{"cidrroutes", "list", "-j"}, 40, 1},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    auto res = r.run(c.args);
    ASSERT_EQ(res.status, 0) << res;
    // Only the start of the output is printed on failure, as the listings are long.
    EXPECT_EQ(nlohmann::json::parse(res.out).size(), c.rows) << res.out.substr(0, 300);
    EXPECT_EQ(fc.requests().size(), c.requests) << c.args[0];
    EXPECT_TRUE(fc.missing().empty());
  }
}

}  // namespace
