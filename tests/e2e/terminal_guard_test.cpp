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

// Every JSON form the client prints shows DEL and the C1 controls as \u
// escapes on a terminal (U+009B is CSI to terminals that read C1 from UTF-8)
// and leaves them raw through a pipe.
TEST(TerminalGuard, JsonOnATerminalEscapesC1ControlsAndIsExactThroughAPipe) {
  // Clears the screen where C1 is obeyed; then DEL, both ends of U+0080-U+009F
  // and U+00A0 just past them, which stays.
  const std::string name =
      "al\xc2\x9b"
      "2Jice\x7f\xc2\x80\xc2\x9f\xc2\xa0";
  const std::string shownName = "al\\u009b2Jice\\u007f\\u0080\\u009f\xc2\xa0";
  const std::string tag = record(2, {{"name", name}}).dump();
  struct Case {
    std::string name;
    std::function<void(FakeController&)> script;
    std::vector<std::string> args;
    std::function<std::string(const std::string& name)> out;  // standard output, given the name as shown
    int status = 0;
    bool part = false;  // `out` is a part of standard output, the rest alike on both
  };
  const Case cases[] = {
      {"-j of a list",
       [&](FakeController& fc) { fc.on("GET", "/api/v1/tags", 200, "[" + tag + "]"); },
       {"tags", "list", "-j"},
       [](const std::string& n) {
         return "[\n  {\n    \"id\": \"2\",\n    \"name\": \"" + n +
                "\",\n    \"owner\": \"System\",\n    \"static\": \"false\"\n  }\n]\n";
       }},
      {"inspect",
       [&](FakeController& fc) { fc.on("GET", "/api/v1/tags/2", 200, tag); },
       {"tags", "inspect", "2"},
       [](const std::string& n) {
         return "[\n {\n  \"id\": 2,\n  \"name\": \"" + n +
                "\",\n  \"static\": false,\n  \"orgId\": 0,\n  \"createdAt\": null,\n  \"updatedAt\": null\n "
                "}\n]\n";
       }},
      {"the -j error line",
       [&](FakeController& fc) { fc.on("GET", "/api/v1/tags", 500, harness::errorBody(name, "t-1")); },
       {"tags", "list", "-j"},
       [](const std::string& n) { return "{\"error\":\"Error: " + n + " (TraceID: t-1)\"}\n"; },
       1},
      {"the debug dump",
       [&](FakeController& fc) {
         fc.on("GET", "/api/v1/debug", 200, Json{{"lastLogs", {name}}}.dump());
       },
       {"debug"},
       [](const std::string& n) { return "\n  \"lastLogs\": [\n    \"" + n + "\"\n  ],\n"; },
       0,
       true},
  };
  harness::Runner runner;
  for (const auto& c : cases) {
    FakeController fc;
    c.script(fc);
    harness::writeSession(runner, fc);
    auto shown = runner.run(c.args, {.pty = true});
    auto sent = runner.run(c.args);
    EXPECT_EQ(shown.status, c.status) << c.name << shown;
    EXPECT_EQ(sent.status, c.status) << c.name << sent;
    if (!c.part) {
      EXPECT_EQ(shown.out, c.out(shownName)) << c.name << shown;
      EXPECT_EQ(sent.out, c.out(name)) << c.name << sent;
      continue;
    }
    std::string asSent = shown.out;
    const auto at = asSent.find(c.out(shownName));
    ASSERT_NE(at, std::string::npos) << c.name << shown;
    EXPECT_EQ(asSent.replace(at, c.out(shownName).size(), c.out(name)), sent.out) << c.name << sent;
  }
}

}  // namespace
