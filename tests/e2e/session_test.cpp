// The sessions family end to end: the list's cells, and create with its
// expiry forms (a duration, a date in the local time zone, RFC 3339), its
// refusals, the exact body and the token set printed once and not stored.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::firstLine;
using harness::Json;
using harness::listBody;
using harness::record;

// Binary mode keeps the bytes as they are for an exact comparison. A file that cannot be opened
// gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds of a duration text of hours, minutes and seconds ("717h59m59.5s").
double seconds(const std::string& text) {
  // Groups 1 to 4 are the sign, hours, minutes and seconds. Each part may be missing, so an empty
  // text matches as well and gives 0.
  static const std::regex form(R"((-?)(?:(\d+)h)?(?:(\d+)m)?(?:([\d.]+)s)?)");
  std::smatch m;
  // Text such as "(2 requests)" from sentExpire ends here, and -1 is far outside the margin
  // allowed for the dates tested.
  if (!std::regex_match(text, m, form)) return -1;
  // For "717h59m59.5s" this adds 2581200, 3540 and 59.5 to get 2584799.5.
  double s = (m[2].matched ? std::stod(m[2]) * 3600 : 0) + (m[3].matched ? std::stod(m[3]) * 60 : 0) +
             (m[4].matched ? std::stod(m[4]) : 0);
  return m[1].length() ? -s : s;
}

// Negative for an instant already past, which matches the negative durations the client sends for
// such dates.
double secondsUntil(std::int64_t unix) {
  using namespace std::chrono;
  return unix - duration<double>(system_clock::now().time_since_epoch()).count();
}

// The tests script replies on the fake controller, run a session command and look at its output
// and at the requests sent. For dates, sentExpire hands the duration from the request to
// seconds(), whose result is compared with secondsUntil().
class SessionTest : public harness::FamilyTest {
 protected:
  // The Expire of the one create request sent.
  std::string sentExpire() const {
    auto posts = sent("POST");
    // The ASSERT macros work only in functions returning void, so a wrong count is returned as
    // text, which then appears in the failure message.
    if (posts.size() != 1) return "(" + std::to_string(posts.size()) + " requests)";
    return Json::parse(posts[0].body)["Expire"];
  }
};

TEST_F(SessionTest, ListCells) {
  // The records come in the order 2, 1, 3 to show that the list sorts by ID. Record 1 has a role
  // name with id 0, and records 1 and 3 have no account or organization.
  fc.on(
      "GET", "/api/v1/sessions", 200,
      listBody(
          {record(2, {{"label", "ci"},
                      {"kind", 3},
                      {"expire", "0001-01-01T00:00:00Z"},
                      {"account", {{"id", 5}, {"name", "bob"}}},
                      {"org", {{"id", 3}, {"name", "ops"}}},
                      {"role", {{"id", 4}, {"name", "admins"}}}}),
           record(1, {{"kind", 2}, {"expire", "2030-01-31T12:00:00Z"}, {"role", {{"id", 0}, {"name", "x"}}}}),
           record(3, {{"kind", 9}, {"expire", "2030-01-31T12:00:00+02:00"}})}));
  auto res = run({"session", "list", "--csv"});
  EXPECT_EQ(res.status, 0) << res;
  // The year 1 date stands for no expiry and gives N/A. Role id 0 gives an empty cell despite its
  // name, whereas a missing account or organization gives "(0)". Noon at +02:00 is shown as 10:00,
  // in UTC.
  EXPECT_EQ(res.out,
            "ID,Account,Organization,Label,Kind,Role,Expire\n"
            "1,(0),(0),,API Token,,2030-01-31 12:00:00\n"
            "2,bob(5),ops(3),ci,Intermediate Login,admins(4),N/A\n"
            "3,(0),(0),,Unknown,,2030-01-31 10:00:00\n");

  auto verbose = run({"sessions", "ls", "-v"});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_EQ(firstLine(verbose.err), "Error: unknown shorthand flag: 'v' in -v");
}

TEST_F(SessionTest, CreateSendsTheBodyAndPrintsTheTokenSetOnce) {
  // The zero refreshExpire and the empty loginURL are there to show that the printed set leaves
  // such fields out.
  fc.on(
      "POST", "/api/v1/sessions", 200,
      R"({"accessToken":"at-1","refreshToken":"rt-1","accessExpire":1900000000,"refreshExpire":0,"loginURL":""})");
  // Must be read before the command runs, to compare with the file afterwards.
  const std::string config = readFile(runner.configPath());

  auto res = run({"session", "create", "--expire", "24h", "--label", "myapi", "--role", "1"});
  EXPECT_EQ(res.status, 0) << res;
  EXPECT_EQ(
      res.out,
      "{\n \"accessToken\": \"at-1\",\n \"refreshToken\": \"rt-1\",\n \"accessExpire\": 1900000000\n}\n");
  ASSERT_EQ(sent("POST").size(), 1u);
  // The duration is rewritten in full form, so "24h" is sent as "24h0m0s".
  EXPECT_EQ(sent("POST")[0].body, R"({"Expire":"24h0m0s","Label":"myapi","RoleID":1})");
  EXPECT_EQ(sent("POST")[0].query, "");
  EXPECT_EQ(readFile(runner.configPath()), config);  // the client's own session stays

  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // A bare 0 needs no unit, a negative duration is accepted and "-1h" is taken as the flag's
  // value, and blanks around a duration are trimmed. Label and RoleID are sent even when not
  // given.
  const Case cases[] = {
      {{"-e", "1.5h"}, R"({"Expire":"1h30m0s","Label":"","RoleID":0})"},
      {{"-e", "0"}, R"({"Expire":"0s","Label":"","RoleID":0})"},
      {{"-e", "-1h", "-l", "old"}, R"({"Expire":"-1h0m0s","Label":"old","RoleID":0})"},
      {{"--expire", " 2h "}, R"({"Expire":"2h0m0s","Label":"","RoleID":0})"},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    std::vector<std::string> args{"sess", "c"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r;
    ASSERT_EQ(sent("POST").size(), 1u);
    EXPECT_EQ(sent("POST")[0].body, c.body);
  }
}

// The date forms are read in the local time zone (three hours east of UTC
// here); RFC 3339 in the zone it names.
TEST_F(SessionTest, CreateWithDates) {
  fc.on("POST", "/api/v1/sessions", 200, "{}");
  // POSIX TZ strings count hours west of UTC as positive, so -3 means three hours ahead.
  runner.setEnv("TZ", "XST-3");
  struct Case {
    std::string expire;
    std::int64_t unix;  // the instant meant
  };
  // Local midnight comes three hours before UTC midnight, hence the minus 3 * 3600. Hour 23 local
  // is 20:00 UTC, hence plus 20 * 3600. The date in 2000 shows that a past expiry is sent too, as
  // a negative duration.
  const Case cases[] = {
      {"2099-01-31", 4073500800 - 3 * 3600},
      {"2099-01-31 23", 4073500800 + 20 * 3600},
      {"2099-01-31 23:30:15", 4073500800 + 20 * 3600 + 30 * 60 + 15},
      {"2099-01-31T00:00:00Z", 4073500800},
      {"2099-01-31T00:00:00+02:00", 4073500800 - 2 * 3600},
      {"2000-01-01", 946684800 - 3 * 3600},
  };
  for (const auto& c : cases) {
    fc.clearRecords();
    auto res = run({"session", "create", "-e", c.expire});
    EXPECT_EQ(res.status, 0) << res;
    const std::string expire = sentExpire();
    // The client turns the date into the time left by its own clock, a little before the test
    // reads the clock here. The 120 seconds cover that gap yet are far less than an hour, so a
    // wrong zone still fails.
    EXPECT_NEAR(seconds(expire), secondsUntil(c.unix), 120) << c.expire << ": " << expire;
  }
}

TEST_F(SessionTest, CreateRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The blanks around 1d are gone in the message, so trimming comes before parsing. A day that
  // does not exist, a missing day and a lower-case z are all refused, and leaving out --expire
  // fails like an empty value.
  const Case cases[] = {
      {{"-e", "2030-02-30"}, "Error: \"2030-02-30\" is an invalid expire, must be duration or timestamp"},
      {{"-e", " 1d "}, "Error: \"1d\" is an invalid expire, must be duration or timestamp"},
      {{"-e", "2030-01"}, "Error: \"2030-01\" is an invalid expire, must be duration or timestamp"},
      {{"-e", "2030-01-31T00:00:00z"},
       "Error: \"2030-01-31T00:00:00z\" is an invalid expire, must be duration or timestamp"},
      {{"--label", "x"}, "Error: \"\" is an invalid expire, must be duration or timestamp"},
      {{"-e", "24h", "5"}, "Error: unknown command \"5\" for \"zelk session create\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"session", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, 1) << res;
    EXPECT_EQ(firstLine(res.err), c.err);
  }
  // All the refusals above happen in the client, before anything is sent.
  EXPECT_TRUE(fc.requests().empty());

  fc.on("POST", "/api/v1/sessions", 403, harness::errorBody("role not allowed", "t-3"));
  auto refused = run({"session", "create", "-e", "1h", "--role", "9"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(firstLine(refused.err), "Error: role not allowed (TraceID: t-3)");
}

// The identity-provider tokens of a session never show.
TEST_F(SessionTest, InspectMasksTheProviderTokens) {
  // Both token values contain the word "secret" and no field name does, so the search at the end
  // finds a leak anywhere in the output.
  fc.on("GET", "/api/v1/sessions/4", 200,
        record(4, {{"stateToken", "st-secret"},
                   {"idpRefreshToken", "idp-secret"},
                   {"expire", "2030-01-31T12:00:00Z"}})
            .dump());
  auto res = run({"session", "inspect", "4"});
  EXPECT_EQ(res.status, 0) << res;
  // Checks the mask together with the field order and indentation. The mask has a fixed text, the
  // same for values of different length.
  EXPECT_NE(res.out.find("  \"stateToken\": \"********\",\n  \"idpRefreshToken\": \"********\",\n"),
            std::string::npos)
      << res.out;
  EXPECT_EQ(res.out.find("secret"), std::string::npos);
}

}  // namespace
