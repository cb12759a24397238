#pragma once

#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace harness {

// The zelk binary of this build, when the test program was given its path. Not inline: each
// translation unit keeps its own, so that the test's value is the one its default arguments use.
#ifdef ZELK_BINARY
constexpr const char* kZelkBinary = ZELK_BINARY;
#else
constexpr const char* kZelkBinary = "";
#endif

// The binary under test: $ZELK_BINARY when set (the sanitizer run points the end-to-end program at
// the instrumented client), else that of this build.
namespace {
inline std::string zelkBinary() {
  const char* given = std::getenv("ZELK_BINARY");
  return given && *given ? std::string(given) : std::string(kZelkBinary);
}
}  // namespace

// Environment changes: a value sets the variable, nullopt removes it.
using Env = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
  // Every member has an initializer, so that designated initializers may leave any of them out.
  std::string input{};          // standard input; on a pseudo-terminal it is typed at the start
  Env env{};                    // over the runner's environment, for this run
  std::string programName{};    // run through a symlink of this name (argv[0] is its path), e.g. "ctl"
  bool pty = false;             // standard input, output and error on one pseudo-terminal (80x24)
  bool separateStderr = false;  // with pty: standard error on a pipe of its own
  std::chrono::milliseconds timeout{20000};
  std::string cwd{};  // default: the runner's HOME
  // The child's stack limit (RLIMIT_STACK) in bytes, set before exec, which fixes the main thread's
  // stack; 0 keeps the runner's.
  std::size_t stackLimit = 0;
  // Signals the child starts with ignored or blocked, as a parent may leave them across exec (nohup,
  // trap '' SIG, a background job of a script). Every other signal starts at its default, unblocked.
  std::vector<int> ignoredSignals{};
  std::vector<int> blockedSignals{};
};

struct Result {
  int status = -1;    // exit status; 128 + signal number when killed by a signal; -1 when timed out
  std::string out{};  // standard output (on a pseudo-terminal: everything it showed, "\r\n" read as "\n")
  std::string err{};  // standard error (empty when it went to the pseudo-terminal)
  bool timedOut = false;
};
// Status and both streams, for failure messages: EXPECT_EQ(r.status, 0) << r;
std::ostream& operator<<(std::ostream& os, const Result& r);

class Interactive;

// Runs a program (by default the zelk binary) as a child process with its own temporary HOME and
// TMPDIR, kept for all runs of this runner and removed with it, and an environment built from
// scratch: PATH (the outer one), HOME, TMPDIR, TZ=UTC, then the runner's and the run's changes.
// Nothing else of the outer environment is passed on. A run that outlasts its time-out is killed
// (with its process group) and fails the test.
class Runner {
 public:
  explicit Runner(std::string binary = zelkBinary());
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  const std::string& home() const { return home_; }
  const std::string& tmpDir() const { return tmp_; }
  // The default configuration file: HOME/.zelk.yml.
  std::string configPath() const { return home_ + "/.zelk.yml"; }
  // Keeps the temporary directory after the test, to look at it.
  void keep() { dir_.keep(); }

  // Changes the environment of every later run.
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void unsetEnv(const std::string& name) { env_[name] = std::nullopt; }

  Result run(const std::vector<std::string>& args, const RunOptions& options = {});
  // Starts the program on a pseudo-terminal for a dialogue (options.pty is implied).
  Interactive start(const std::vector<std::string>& args, const RunOptions& options = {});

 private:
  struct Child;
  std::unique_ptr<Child> spawn(const std::vector<std::string>& args, const RunOptions& options);
  friend class Interactive;

  std::string binary_;
  TempDir dir_;
  std::string home_, tmp_;
  Env env_;
};

// A program running on a pseudo-terminal: wait for what it shows, then type.
class Interactive {
 public:
  Interactive(Interactive&&) noexcept;
  Interactive& operator=(Interactive&&) noexcept;
  ~Interactive();  // kills the program if it still runs

  // Waits until the terminal shows `text` after the point of the previous match; fails the test and
  // returns false when the program ends first or the time runs out.
  bool expect(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until the program has switched the terminal's echo off (as for a password), checking
  // every few milliseconds since a terminal gives no event for it; fails the test on time-out.
  bool echoOff(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits, in the same way, until the terminal's modes are as `wanted` says (`what` names them for
  // the failure message).
  bool modesBecome(const std::function<bool(const termios&)>& wanted, std::string_view what,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether the terminal echoes what is typed, now; the terminal keeps its settings after the
  // program ended.
  bool echoing() const;
  // Sends the program itself (not its process group) the signal.
  void signal(int sig);
  // Sends the signal to the program's process group: the program and the children it started.
  void signalGroup(int sig);
  // Waits until a signal sent to the program is no longer pending and the program sleeps again (in
  // a read, a wait): a handler it had for the signal has run. Fails the test on time-out.
  bool signalTaken(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The modes of the terminal now.
  termios modes() const;
  // Types text as it is; sendLine adds the Enter key ("\r").
  void send(std::string_view text);
  void sendLine(std::string_view line);
  // Everything the terminal has shown so far ("\r\n" read as "\n").
  std::string output() const;
  // Waits for the program to end (within the run's time-out) and gives its status and the whole output.
  Result wait();

 private:
  friend class Runner;
  explicit Interactive(std::unique_ptr<Runner::Child> child);
  std::unique_ptr<Runner::Child> child_;
  size_t matched_ = 0;
};

}  // namespace harness
