// Text that other parties wrote (names, messages, results, addresses) reaches
// a terminal with its control characters escaped, and a pipe byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/family_fixture.h"

namespace {

using harness::FakeController;
using harness::Json;
using harness::listBody;
using harness::record;

// Writes the clipboard (OSC 52), clears the screen, and more.
const std::string kName =
    "web\x1b]52;c;aGk=\a\x1b[2J\b\r\t\xc2\x9b"
    "1m";
const std::string kShownName = R"(web\x1b]52;c;aGk=\a\x1b[2J\b\r\t\u009b1m)";
// Sets the window title and hides what follows.
const std::string kMessage = "denied\x1b]0;owned\a\x1b[8m";

// The controls that reached the terminal, but for the colours of the
// client's own QR code.
std::string controlsIn(std::string out) {
  for (const std::string own : {"\x1b[47m", "\x1b[40m", "\x1b[0m"})
    for (auto at = out.find(own); at != std::string::npos; at = out.find(own)) out.erase(at, own.size());
  std::string found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\x1b' || c == '\a' || c == '\b' || c == '\r' || out.compare(i, 2, "\xc2\x9b") == 0) found += c;
  }
  return found;
}

TEST(TerminalGuard, ControllerTextIsEscapedOnATerminalAndExactThroughAPipe) {
  struct Case {
    std::string name;
    std::function<void(FakeController&)> script;
    std::vector<std::string> args;  // an empty word stands for the controller's address
    std::string terminal;           // what the terminal shows
    std::string pipe;               // what a pipe gets
    bool part = false;              // terminal and pipe are a part of the output, not all of it
    bool toStderr = false;          // the text goes to standard error
    harness::Config session{};      // over the session's configuration
  };
  const std::string tags = listBody({record(5, {{"name", "eu"}}), record(2, {{"name", kName}})});
  // The frames as they are shown.
  // clang-format off
  const Case cases[] = {
      {"table cells, the frame measured as shown",
       [&](FakeController& fc) { fc.on("GET", "/api/v1/tags", 200, tags); },
       {"tags", "list"},
       "+----+------------------------------------------+--------+--------+\n"
       "| ID |                   Name                   | Static | Owner  |\n"
       "+----+------------------------------------------+--------+--------+\n"
       "| 2  | " + kShownName + " | false  | System |\n"
       "| 5  | eu                                       | false  | System |\n"
       "+----+------------------------------------------+--------+--------+\n",
       "+----+-------+--------+--------+\n"
       "| ID | Name  | Static | Owner  |\n"
       "+----+-------+--------+--------+\n"
       "| 2  | " + kName + " | false  | System |\n"
       "| 5  | eu    | false  | System |\n"
       "+----+-------+--------+--------+\n"},
      {"CSV cells",
       [&](FakeController& fc) { fc.on("GET", "/api/v1/tags", 200, tags); },
       {"tags", "list", "--csv"},
       "ID,Name,Static,Owner\n2," + kShownName + ",false,System\n5,eu,false,System\n",
       "ID,Name,Static,Owner\n2," + kName + ",false,System\n5,eu,false,System\n"},
      {"command results, a line of a cell at a time",
       [](FakeController& fc) {
         fc.on(
             "POST", "/api/v1/command", 200,
             Json::array(
                 {{{"agentId", 7}, {"status", 0}, {"error", "warn\a"}, {"result", "up\b\bok\nload\x1b[2J"}}})
                 .dump());
       },
       {"command", "uptime"},
       "+---------+--------+--------+-------------+\n"
       "| AgentID | Error  | Status |   Result    |\n"
       "+---------+--------+--------+-------------+\n"
       "| 7       | warn\\a | 0      | up\\b\\bok    |\n"
       "|         |        |        | load\\x1b[2J |\n"
       "+---------+--------+--------+-------------+\n",
       "+---------+-------+--------+--------+\n"
       "| AgentID | Error | Status | Result |\n"
       "+---------+-------+--------+--------+\n"
       "| 7       | warn\a  | 0      | up\b\bok   |\n"
       "|         |       |        | load\x1b[2J   |\n"
       "+---------+-------+--------+--------+\n"},
      {"the API's error message",
       [](FakeController& fc) { fc.on("GET", "/api/v1/tags", 500, harness::errorBody(kMessage, "t-1")); },
       {"tags", "list"},
       "Error: denied\\x1b]0;owned\\a\\x1b[8m (TraceID: t-1)\n",
       "Error: " + kMessage + " (TraceID: t-1)\n",
       true,
       true},
      {"a failed renewal's message",
       [](FakeController& fc) { fc.on("POST", "/api/v1/auth/refresh", 401, harness::errorBody(kMessage)); },
       {"tags", "list"},
       "denied\\x1b]0;owned\\a\\x1b[8m",
       kMessage,
       true,
       true,
       {{"accessExpire", "1"}}},
      {"a raw statistics body",
       [](FakeController& fc) { fc.on("GET", "/api/v1/agents/stats", 200, "[{\"name\":\"a\x1b[2J\xc2\x9b\x7f\"}]"); },
       {"agent", "stats", "--raw"},
       R"([{"name":"a\x1b[2J\u009b\x7f"}])" "\n",
       "[{\"name\":\"a\x1b[2J\xc2\x9b\x7f\"}]\n"},
      {"the identity provider's login address",
       [](FakeController& fc) {
         fc.on("POST", "/api/v1/auth/login", 200,
               Json{{"loginURL", "https://idp.example/\x1b]8;;x\a?s=1"}, {"stateToken", "s"}}.dump());
         fc.on("POST", "/api/v1/sessions/state", 200, R"({"accessToken":"a","accessExpire":2000000000})");
       },
       {"login", "", "--idp"},
       "Go to the URL below and login:\nhttps://idp.example/\\x1b]8;;x\\a?s=1\n",
       "Go to the URL below and login:\nhttps://idp.example/\x1b]8;;x\a?s=1\n",
       true},
      {"the MFA enrolment address",
       [](FakeController& fc) {
         fc.on("POST", "/api/v1/auth/mfa/setup", 200,
               Json{{"otpauthUrl", "otpauth://totp/x\x1b[2J?secret=JBSWY3DPEHPK3PXP"}}.dump());
         fc.on("POST", "/api/v1/auth/mfa/verify", 200, R"({"enabled":true})");
       },
       {"account", "mfa", "enable", "--code", "123456"},
       "authenticator app:\n  otpauth://totp/x\\x1b[2J?secret=JBSWY3DPEHPK3PXP\n",
       "authenticator app:\n  otpauth://totp/x\x1b[2J?secret=JBSWY3DPEHPK3PXP\n",
       true},
  };
  // clang-format on
  harness::Runner runner;
  for (const auto& c : cases) {
    FakeController fc;
    c.script(fc);
    harness::writeSession(runner, fc, c.session);
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a.empty()) a = fc.url();

    // Standard output and error on the terminal.
    auto shown = runner.run(args, {.pty = true});
    EXPECT_EQ(shown.status, c.toStderr ? 1 : 0) << c.name << shown;
    EXPECT_EQ(controlsIn(shown.out), "") << c.name << shown;
    if (c.part) {
      EXPECT_NE(shown.out.find(c.terminal), std::string::npos) << c.name << shown;
    } else {
      EXPECT_EQ(shown.out, c.terminal) << c.name;
    }

    // Through a pipe; an error line also while standard output is the
    // terminal, since each stream is judged for itself.
    auto sent = runner.run(args, {.pty = c.toStderr, .separateStderr = c.toStderr});
    const std::string& got = c.toStderr ? sent.err : sent.out;
    if (c.part) {
      EXPECT_NE(got.find(c.pipe), std::string::npos) << c.name << sent;
    } else {
      EXPECT_EQ(got, c.pipe) << c.name << sent;
    }
  }
}

}  // namespace
