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

// The controls that reached the terminal.
std::string controlsIn(const std::string& out) {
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
    std::vector<std::string> args;
    std::string terminal;   // what the terminal shows
    std::string pipe;       // what a pipe gets
    bool part = false;      // terminal and pipe are a part of the output, not all of it
    bool toStderr = false;  // the text goes to standard error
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
  };
  // clang-format on
  harness::Runner runner;
  for (const auto& c : cases) {
    FakeController fc;
    c.script(fc);
    harness::writeSession(runner, fc);
    const std::vector<std::string>& args = c.args;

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
