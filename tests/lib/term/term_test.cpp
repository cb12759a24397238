#include "lib/term/term.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(DisplayWidth, CountsColumnsNotBytes) {
  struct Case {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc def", 7},
      {"\x1b[1mbold\x1b[22m", 4},         // SGR sequences
      {"\x1b[38;5;196mred\x1b[0m", 3},    // parameters with ';'
      {"\x1b]0;title\x07x", 1},           // OSC ended by BEL
      {"\x1b]8;;http://x\x1b\\link", 4},  // OSC ended by ESC backslash
      {"a\tb\rc", 3},                     // control characters
      {"\xc3\xa9t\xc3\xa9", 3},           // é t é
      {"e\xcc\x81", 1},                   // e + combining acute
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},    // 日本
      {"\xed\x95\x9c\xea\xb5\xad", 4},    // 한국
      {"\xef\xbc\xa1", 2},                // full-width A
      {"\xf0\x9f\x98\x80!", 3},           // emoji + !
      {"\xf0\xa0\x80\x80", 2},            // CJK extension B
      {"\xff\xfe", 2},                    // invalid bytes count one each
      {"\xe6\x97", 2},                    // truncated sequence
      {"\xed\xa0\x80", 3},                // encoded surrogate is invalid
      {"\x1b[31m\xe6\x97\xa5\x1b[0m|", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(term::displayWidth(c.text), c.width) << c.text;
}

TEST(Colorize, EachCodeGetsItsOwnReset) {
  struct Case {
    int code;
    const char* want;
  } cases[] = {
      {1, "\x1b[1mx\x1b[22m"}, {2, "\x1b[2mx\x1b[22m"}, {3, "\x1b[3mx\x1b[23m"},  {4, "\x1b[4mx\x1b[24m"},
      {5, "\x1b[5mx\x1b[25m"}, {6, "\x1b[6mx\x1b[25m"}, {7, "\x1b[7mx\x1b[27m"},  {8, "\x1b[8mx\x1b[28m"},
      {9, "\x1b[9mx\x1b[29m"}, {0, "\x1b[0mx\x1b[0m"},  {31, "\x1b[31mx\x1b[0m"}, {10, "\x1b[10mx\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(term::colorize("x", c.code), c.want) << c.code;
}

// A pseudo-terminal pair, closed at the end of the test.
struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  bool echoOn() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO);
  }
  bool waitForEchoOff() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (echoOn() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !echoOn();
  }
  std::string drainMaster() const {
    std::string out;
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, n);
    fcntl(master, F_SETFL, flags);
    return out;
  }
};

// Sets or clears an environment variable for one test, then puts it back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ColorAllowed, FollowsTerminalTermAndNoColor) {
  Pty pty;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct Case {
    const char* term;
    const char* noColor;
    bool onTerminal;
    bool onPipe;
  } cases[] = {
      {"xterm", nullptr, true, false}, {"xterm", "", true, false},      {"xterm", "1", false, false},
      {"dumb", nullptr, false, false}, {nullptr, nullptr, true, false},
  };
  for (const auto& c : cases) {
    EnvVar t("TERM", c.term), n("NO_COLOR", c.noColor);
    EXPECT_EQ(term::colorAllowed(pty.slave), c.onTerminal)
        << c.term << " " << (c.noColor ? c.noColor : "unset");
    EXPECT_EQ(term::colorAllowed(pipeFds[0]), c.onPipe);
  }
  EXPECT_TRUE(term::isTerminal(pty.slave));
  EXPECT_FALSE(term::isTerminal(pipeFds[1]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(ReadPassword, ReadsOneLineWithoutEcho) {
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"secret\n", "secret"},     {"ab\bc\r\n", "ac"},  // backspace and carriage return
      {"x\xc3\xa9\x08y\n", "xy"},                       // backspace removes a whole character
      {"\b\bok\n", "ok"},                               // backspace on nothing
      {"half\x04", "half"},                             // end of input without a line end
      {"one\ntwo\n", "one"},                            // stops at the first line end
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.echoOn());
    std::string got;
    std::thread reader([&] { got = term::readPassword(pty.slave); });
    // Type only once echo is off: the terminal echoes what arrives before.
    ASSERT_TRUE(pty.waitForEchoOff());
    std::string typed = c.typed;
    ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    reader.join();
    EXPECT_EQ(got, c.want) << c.typed;
    EXPECT_TRUE(pty.echoOn());
    std::string shown = pty.drainMaster();
    EXPECT_EQ(shown.find_first_not_of("\r\n"), std::string::npos) << "echoed: " << shown;
  }
}

TEST(ReadPassword, NoTerminalGivesEmptyText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "secret\n", 7), 7);
  EXPECT_EQ(term::readPassword(fds[0]), "");
  close(fds[0]);
  close(fds[1]);
}

TEST(ReadPassword, SignalDuringReadRestoresEchoAndEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM}) {
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      term::readPassword(pty.slave);
      _exit(0);
    }
    ASSERT_TRUE(pty.waitForEchoOff());
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(pty.echoOn()) << sig;
  }
}

// A stop during the read, by the terminal's stop signals or by SIGSTOP that
// cannot be caught: while stopped the terminal echoes (the shell may have put
// its own settings back as well); after SIGCONT echo is off again and the line
// typed then is read whole.
TEST(ReadPassword, StopAndContinueKeepTheLineAndEchoOff) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A group of its own, whose parent is in another group of the session,
      // so that the stop signals are not discarded as in an orphaned group.
      setpgid(0, 0);
      _exit(term::readPassword(pty.slave) == "secret" ? 0 : 1);
    }
    setpgid(child, child);
    // A failed assertion must not leave a stopped child behind.
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (!reaped) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
      }
    } reaper{child};
    ASSERT_TRUE(pty.waitForEchoOff());
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    if (sig != SIGSTOP) {
      EXPECT_TRUE(pty.echoOn());
    }
    struct termios shell;
    ASSERT_EQ(tcgetattr(pty.slave, &shell), 0);
    shell.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &shell), 0);

    kill(child, SIGCONT);
    ASSERT_TRUE(pty.waitForEchoOff());
    ASSERT_EQ(write(pty.master, "secret\n", 7), 7);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    reaper.reaped = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(pty.echoOn());
    std::string shown = pty.drainMaster();
    EXPECT_EQ(shown.find_first_not_of("\r\n"), std::string::npos) << "echoed: " << shown;
  }
}

}  // namespace
