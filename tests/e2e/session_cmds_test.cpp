// The commands that act on the current session: logout, whoami, account mfa
// and impersonation.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <ctime>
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

// The newline stays in the result, so expected texts end in "\n". For a text without a newline,
// find gives npos, npos + 1 wraps to 0 and the result is empty, so a message cut short fails the
// comparison.
std::string firstLine(const std::string& s) {
  return s.substr(0, s.find('\n') + 1);
}

// Each test gets its own fixture object, so the runner, the fake controller and the stored session
// start fresh. SetUp writes a session for the controller before the test body runs. The tests then
// script replies on fc, run the client through r, and check its output, the requests recorded and
// the config file left behind.
class SessionCmdsTest : public ::testing::Test {
 protected:
  void SetUp() override { written = harness::writeSession(r, fc); }
  // Reads the file anew on each call, so a copy taken before a command does not show what that
  // command wrote.
  harness::Config stored() const { return harness::readConfig(r.configPath()); }

  Runner r;
  FakeController fc;
  // The session as SetUp stored it, kept to prove that a failed command changed nothing.
  harness::Config written;
};

TEST_F(SessionCmdsTest, LogoutBlanksTheTokens) {
  // A refused logout keeps the session.
  fc.on("POST", "/api/v1/auth/logout", 500, harness::errorBody("db down"));
  // The order of registration matters: the first logout must meet the 500 and the second this 200.
  fc.on("POST", "/api/v1/auth/logout", 200, "");
  auto refused = r.run({"logout"});
  EXPECT_EQ(refused.status, 1) << refused;
  EXPECT_EQ(firstLine(refused.err), "Error: db down (TraceID: trace-test)\n");
  // Compares the whole config, so a refused logout may not blank or alter even one entry.
  EXPECT_EQ(stored(), written);

  auto res = r.run({"logout", "ignored"});
  ASSERT_EQ(res.status, 0) << res;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
  auto reqs = fc.requests("POST", "/api/v1/auth/logout");
  ASSERT_EQ(reqs.size(), 2u);
  // The second request still carries the token, so the client could retry with the session the
  // refusal left in place.
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer access-token-1");
  EXPECT_EQ(reqs[1].body, "");
  auto after = stored();
  for (const char* key : {"accesstoken", "refreshtoken", "accessexpire", "refreshexpire"}) {
    // Presence is checked before the value, so that a dropped key is not taken for a blank one.
    ASSERT_EQ(after.count(key), 1u) << key;  // kept, empty
    EXPECT_EQ(after[key], "") << key;
  }
  // Logout clears the credentials but leaves what the next login can reuse: the endpoint and the
  // user name.
  EXPECT_EQ(after["endpoint"], fc.url());
  EXPECT_EQ(after["username"], "alice");
}

// Adjacent raw literals join into one JSON text. The session is in organization 3 while homeOrgId
// is 1, so the tests can tell which of the two the Impersonating cell names: it shows "Yes
// (3)acme".
const char* const kWhoami =
    R"({"account":{"id":4,"name":"alice","accountType":2,"email":"alice@example.net",)"
    R"("createdAt":"2024-03-01T10:00:00Z","updatedAt":"2024-03-02T11:30:00Z","role":{"id":2,"name":"admin"}},)"
    R"("org":{"id":3,"name":"acme"},"attachedOrgs":[{"id":3,"name":"acme"}],)"
    R"("impersonation":{"active":true,"homeOrgId":1}})";

TEST_F(SessionCmdsTest, WhoamiTableAndJson) {
  fc.on("GET", "/api/v1/auth/whoami", 200, kWhoami);
  auto table = r.run({"whoami"});
  ASSERT_EQ(table.status, 0) << table;
  EXPECT_EQ(table.out,
            "+----+-------+--------------+----------+-------------------+--------------+---------------+-----"
            "-------"
            "---------+---------------------+\n"
            "| ID | Name  | Organization |   Role   |       Email       | Account Type | Impersonating |     "
            "  Creat"
            "ed       |       Updated       |\n"
            "+----+-------+--------------+----------+-------------------+--------------+---------------+-----"
            "-------"
            "---------+---------------------+\n"
            "| 4  | alice | (3)acme      | (2)admin | alice@example.net | User         | Yes (3)acme   | "
            "2024-03-01 "
            "10:00:00 | 2024-03-02 11:30:00 |\n"
            "+----+-------+--------------+----------+-------------------+--------------+---------------+-----"
            "-------"
            "---------+---------------------+\n");

  auto json = r.run({"whoami", "-j"});
  ASSERT_EQ(json.status, 0) << json;
  // The JSON holds the same cell texts as the table, so the id is the string "4" and the account
  // type is a word. The keys come in alphabetical order, not in column order.
  EXPECT_EQ(
      json.out,
      "[\n  {\n    \"accountType\": \"User\",\n    \"created\": \"2024-03-01 10:00:00\",\n"
      "    \"email\": \"alice@example.net\",\n    \"id\": \"4\",\n    \"impersonating\": \"Yes (3)acme\",\n"
      "    \"name\": \"alice\",\n    \"organization\": \"(3)acme\",\n    \"role\": \"(2)admin\",\n"
      "    \"updated\": \"2024-03-02 11:30:00\"\n  }\n]\n");
  // Two runs give two requests in all, so neither output form makes a second call.
  auto reqs = fc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target(), "/api/v1/auth/whoami");
}

TEST_F(SessionCmdsTest, WhoamiCellsForOtherAccounts) {
  struct Case {
    std::string body;
    std::string row;
  };
  // In the first case the reply does name a role, but organization id 0 leaves the Organization
  // cell empty and turns Role into N/A. Missing email and dates give empty cells, and a missing
  // impersonation object reads as No.
  const Case cases[] = {
      // A system administrator outside any organization: no organization, no role.
      {R"({"account":{"id":1,"name":"root","accountType":1,"role":{"id":2,"name":"admin"}},"org":{"id":0}})",
       "1,root,,N/A,,SystemAdmin,No,,\n"},
      // In an organization without a role there; an unknown type.
      {R"({"account":{"id":5,"name":"bob","accountType":9},"org":{"id":2,"name":"beta"}})",
       "5,bob,(2)beta,N/A,,Unknown,No,,\n"},
  };
  for (const auto& c : cases) {
    // A new controller per case keeps the replies for the same route apart. The session must be
    // written again each time, because the config has to point at the controller now listening.
    FakeController ctl;
    harness::writeSession(r, ctl);
    ctl.on("GET", "/api/v1/auth/whoami", 200, c.body);
    auto res = r.run({"whoami", "--csv"});
    ASSERT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out,
              "ID,Name,Organization,Role,Email,Account Type,Impersonating,Created,Updated\n" + c.row);
  }

  // A session that has run out without a stored password cannot be renewed.
  harness::writeConfig(r.configPath(), {{"endpoint", fc.url()}, {"username", "alice"}});
  // This config has neither tokens nor a password, so a missing token counts as an expired
  // session. The message goes to the error stream and standard output stays empty.
  auto expired = r.run({"whoami"});
  EXPECT_EQ(expired.status, 1) << expired;
  EXPECT_EQ(expired.out, "");
  EXPECT_EQ(expired.err, "Session expired, please login again.\n");
}

// RFC 6238 with HMAC-SHA-1, 30-second steps and 6 digits, written apart from
// the client's generator so that each checks the other.
std::string totp(const std::string& key, std::int64_t step) {
  unsigned char msg[8];
  // Writes the step as an 8-byte big-endian number, lowest byte last: step 1 gives seven zero
  // bytes and then 1.
  for (int i = 7; i >= 0; --i, step >>= 8) msg[i] = static_cast<unsigned char>(step & 0xff);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len);
  // The low four bits of the last byte choose an offset from 0 to 15. SHA-1 gives 20 bytes, so the
  // four bytes read from there end at index 18 at the latest.
  const int off = mac[len - 1] & 0x0f;
  // Masking the top bit leaves a 31-bit number, so the result does not depend on signed or
  // unsigned reading.
  const std::uint32_t bin = (static_cast<std::uint32_t>(mac[off] & 0x7f) << 24) | (mac[off + 1] << 16) |
                            (mac[off + 2] << 8) | mac[off + 3];
  std::string code = std::to_string(bin % 1000000);
  // to_string drops leading zeros, so 42 has to become "000042". The remainder has at most six
  // digits, so the subtraction cannot wrap.
  return std::string(6 - code.size(), '0') + code;
}

TEST(Totp, MatchesTheRfcVector) {
  // Integer division makes 59 / 30 step 1, the second 30-second window.
  EXPECT_EQ(totp("12345678901234567890", 59 / 30), "287082");  // the 8-digit vector 94287082, cut to 6
}

// Accepts the code of the current step (or the one before, should the step
// change between the two processes).
Reply verifyAgainst(const std::string& key, const Request& q) {
  const std::int64_t step = std::time(nullptr) / 30;
  // The step after the current one is not tried: the client computed its code before this handler
  // read the clock, so its step can only be the same or earlier.
  for (std::int64_t s : {step, step - 1}) {
    // The whole body is compared, so an extra field or other spacing is refused as well.
    if (q.body == R"({"code":")" + totp(key, s) + "\"}")
      return Reply{.status = 200, .body = R"({"enabled":true})"};
  }
  return Reply{.status = 400, .body = harness::errorBody("invalid code " + q.body)};
}

TEST_F(SessionCmdsTest, MfaEnableComputesTheCodeLocally) {
  // "12345678901" in lower-case base32 without its padding.
  const std::string uri = "otpauth://totp/Morvane:alice?issuer=Morvane&secret=gezdgnbvgy3tqojqge&digits=6";
  fc.on("POST", "/api/v1/auth/mfa/setup", 200, R"({"qrCodeUrl":"","otpauthUrl":")" + uri + "\"}");
  // A handler is needed because the right code depends on the time of the run. It works from the
  // raw 11 bytes, so the test passes only if the client decodes the 18 lower-case characters,
  // which lack the six padding signs, to the same key.
  fc.on("POST", "/api/v1/auth/mfa/verify", [](const Request& q) { return verifyAgainst("12345678901", q); });
  // The upper-case word shows that "auto" is recognised in either case.
  auto res = r.run({"account", "mfa", "enable", "--code", "AUTO"});
  ASSERT_EQ(res.status, 0) << res;
  const std::string head = "Scan this QR code with your authenticator app:\n\n";
  const std::string tail = "\nOr enter this URL manually in your authenticator app:\n  " + uri +
                           "\n\nMFA has been enabled successfully!\n";
  // The picture between head and tail is not compared, only required to exist. The assertion also
  // guards the subtraction below, which would wrap if the output were shorter than the tail.
  ASSERT_GT(res.out.size(), head.size() + tail.size());
  EXPECT_EQ(res.out.substr(0, head.size()), head);
  EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail);
  auto setup = fc.requests("POST", "/api/v1/auth/mfa/setup");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].body, R"({"code":"AUTO"})");  // the word as typed
  EXPECT_EQ(setup[0].header("Authorization"), "Bearer access-token-1");
}

TEST_F(SessionCmdsTest, MfaEnablePromptsAndReportsRefusals) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    // What the client reads from standard input; empty where no prompt is expected.
    std::string input;
    std::string setupAnswer;
    std::string verifyAnswer;  // empty: no verification expected
    // The setup request goes out before any prompt, so without --code its expected body is empty.
    std::string setupBody;
    // The one verify body expected; empty means that no verify request may be sent.
    std::string verifyBody;
    std::string lastLine;  // of standard output on success, of the error otherwise
  };
  const std::string good = R"({"otpauthUrl":"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"})";
  // The first case ends successfully without a success message, because the controller answered
  // that MFA is not enabled. The three "auto" cases with an unusable URL fail after setup and
  // before verification. A typed code needs no secret and is sent as it is, even "1".
  const Case cases[] = {
      {"prompt, not enabled",
       {},
       "123456\n",
       good,
       R"({"enabled":false})",
       "",
       R"({"code":"123456"})",
       "Enter TOTP code from your authenticator app: "},
      {"code given",
       {"--code", "111111"},
       "",
       good,
       R"({"enabled":true})",
       R"({"code":"111111"})",
       R"({"code":"111111"})",
       "MFA has been enabled successfully!\n"},
      {"no secret",
       {"--code", "auto"},
       "",
       R"({"otpauthUrl":"otpauth://totp/x?issuer=y"})",
       "",
       R"({"code":"auto"})",
       "",
       "Error: otpauth url missing secret\n"},
      {"bad URI",
       {"--code", "auto"},
       "",
       R"({"otpauthUrl":"otpauth://totp/x?secret=%zz"})",
       "",
       R"({"code":"auto"})",
       "",
       "Error: parse otpauth url: parse \"otpauth://totp/x?secret=%zz\": invalid URL escape \"%zz\"\n"},
      {"not base32",
       {"--code", "auto"},
       "",
       R"({"otpauthUrl":"otpauth://totp/x?secret=0189"})",
       "",
       R"({"code":"auto"})",
       "",
       "Error: Base32 string is invalid\n"},
      {"code refused",
       {"--code", "1"},
       "",
       good,
       "",
       R"({"code":"1"})",
       R"({"code":"1"})",
       "Error: wrong code (TraceID: trace-test)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller per case starts with no recorded requests, so the counts below belong to
    // this case alone.
    FakeController ctl;
    harness::writeSession(r, ctl);
    ctl.on("POST", "/api/v1/auth/mfa/setup", 200, c.setupAnswer);
    // The case name selects the 400 reply, so renaming that case means changing this test too.
    if (c.name == "code refused")
      ctl.on("POST", "/api/v1/auth/mfa/verify", 400, harness::errorBody("wrong code"));
    else
      ctl.on("POST", "/api/v1/auth/mfa/verify", 200, c.verifyAnswer);
    std::vector<std::string> args = {"account", "mfa", "enable"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = r.run(args, {.input = c.input});
    // The expected text decides the outcome: a prefix of "Error: " means status 1 and a check of
    // the error stream, anything else status 0 and a check of the end of standard output.
    const bool fails = c.lastLine.starts_with("Error: ");
    EXPECT_EQ(res.status, fails ? 1 : 0) << res;
    if (fails) {
      EXPECT_EQ(firstLine(res.err), c.lastLine) << res;
    } else {
      // For the prompt case this also proves that nothing, such as a success message, follows the
      // prompt.
      EXPECT_TRUE(res.out.ends_with(c.lastLine)) << res;
    }
    auto setup = ctl.requests("POST", "/api/v1/auth/mfa/setup");
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].body, c.setupBody);
    std::vector<std::string> verified;
    for (const auto& q : ctl.requests("POST", "/api/v1/auth/mfa/verify")) verified.push_back(q.body);
    // Comparing lists checks the number of verify requests and their content together.
    EXPECT_EQ(verified,
              c.verifyBody.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.verifyBody});
  }
}

TEST_F(SessionCmdsTest, MfaDisableBodies) {
  struct Case {
    std::vector<std::string> flags;
    std::string input;
    std::string body;
    std::string out;
  };
  // Unlike enabling, disabling forwards "auto" as typed and computes no code. The prompt in the
  // second case has no newline of its own, so the result follows on the same line. With --account
  // the given 333333 is dropped and the code is sent empty.
  const Case cases[] = {
      {{"--code", "111111"}, "", R"({"code":"111111"})", "MFA has been disabled successfully.\n"},
      {{}, "222222\n", R"({"code":"222222"})", "TOTP code: MFA has been disabled successfully.\n"},
      {{"--code", "auto"}, "", R"({"code":"auto"})", "MFA has been disabled successfully.\n"},
      // An administrator's force: no code is sent or asked for.
      {{"--account", "7", "--code", "333333"},
       "",
       R"({"code":"","accountId":7})",
       "MFA has been disabled for account 7.\n"},
  };
  // This one reply serves all four runs.
  fc.on("POST", "/api/v1/auth/mfa/disable", 200, "{}");
  for (const auto& c : cases) {
    // Without this the count below would include the requests of earlier cases.
    fc.clearRecords();
    std::vector<std::string> args = {"account", "mfa", "disable"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = r.run(args, {.input = c.input});
    ASSERT_EQ(res.status, 0) << res;
    EXPECT_EQ(res.out, c.out);
    // Takes requests to any route, so an unexpected extra call would fail the count.
    auto reqs = fc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target(), "/api/v1/auth/mfa/disable");
    EXPECT_EQ(reqs[0].body, c.body);
  }
}

TEST_F(SessionCmdsTest, ImpersonationStartAndStopStoreTheTokens) {
  // The two token sets differ in all four fields, so a value left over from the wrong one would
  // show.
  fc.on("POST", "/api/v1/auth/impersonate/org/5", 200,
        harness::Tokens{.accessToken = "imp-access",
                        .refreshToken = "imp-refresh",
                        .accessExpire = 2000000000,
                        .refreshExpire = 2000086400}
            .json());
  fc.on("DELETE", "/api/v1/auth/impersonate/org/stop", 200,
        harness::Tokens{.accessToken = "own-access",
                        .refreshToken = "own-refresh",
                        .accessExpire = 2000000001,
                        .refreshExpire = 2000086401}
            .json());
  fc.on("POST", "/api/v1/auth/impersonate/org/abc", 400, harness::errorBody("invalid organization ID"));

  auto start = r.run({"impersonate", "org", "5"});
  ASSERT_EQ(start.status, 0) << start;
  EXPECT_EQ(start.out, "Impersonating organization 5\n");
  auto s = stored();
  EXPECT_EQ(s["accesstoken"], "imp-access");
  EXPECT_EQ(s["refreshtoken"], "imp-refresh");
  EXPECT_EQ(s["accessexpire"], "2000000000");
  EXPECT_EQ(s["refreshexpire"], "2000086400");

  // Uses the short command name. The stop reply carries a full token set, which must replace the
  // impersonated one in the config.
  auto stop = r.run({"imp", "stop"});
  ASSERT_EQ(stop.status, 0) << stop;
  EXPECT_EQ(stop.out, "Impersonation stopped\n");
  s = stored();
  EXPECT_EQ(s["accesstoken"], "own-access");
  EXPECT_EQ(s["refreshexpire"], "2000086401");
  auto reqs = fc.requests();
  // Counted before the refused attempt below, which would add a third request.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer imp-access");  // the impersonated session ends itself

  // The client does not check the id itself: "abc" goes into the path and the controller's refusal
  // is reported.
  auto refused = r.run({"impersonate", "org", "abc"});
  EXPECT_EQ(refused.status, 1) << refused;
  EXPECT_EQ(firstLine(refused.err), "Error: invalid organization ID (TraceID: trace-test)\n");
  // A refused start must leave the user's own tokens in place.
  EXPECT_EQ(stored()["accesstoken"], "own-access");
}

}  // namespace
