#include "tests/support/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

std::string crlfToLf(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Writes without letting a closed pipe raise SIGPIPE in the test process: the signal is blocked for
// this thread and a pending one taken away again.
ssize_t writeNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    timespec zero{};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Result& r) {
  os << (r.timedOut ? "timed out" : "exit status " + std::to_string(r.status)) << "\n--- stdout ---\n"
     << r.out << "\n--- stderr ---\n"
     << r.err << "\n---";
  return os;
}

// A started program and the parent's ends of its streams.
struct Runner::Child {
  std::string command;  // for messages
  pid_t pid = -1;
  int pidfd = -1;
  int input = -1;   // stdin pipe, or the pty master
  int output = -1;  // stdout pipe, or the pty master
  int error = -1;   // stderr pipe; -1 when standard error is on the pty
  bool pty = false;
  std::string pending;  // input not written yet
  std::string out, err;
  bool outDone = false, errDone = false, exited = false;
  int status = -1;
  Clock::time_point deadline;
  std::chrono::milliseconds timeout{0};

  ~Child() {
    if (pid > 0 && !exited) {
      ::kill(-pid, SIGKILL);
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
    if (input == output) input = -1;
    closeFd(input);
    closeFd(output);
    closeFd(error);
    closeFd(pidfd);
  }

  bool finished() const { return exited && outDone && errDone; }

  // Why a wait for the program came to nothing, for a failure message: it ended first, or the time
  // ran out; and the program.
  std::string missed(std::chrono::milliseconds timeout) const {
    return (finished() ? "before the program ended" : "within " + std::to_string(timeout.count()) + " ms") +
           std::string(": ") + command;
  }

  // Reads what one stream has; false when it has ended.
  static bool readSome(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;  // end of file, or EIO once every end of the pty slave is closed
    }
  }

  void writeInput() {
    while (!pending.empty()) {
      ssize_t n = writeNoSigpipe(input, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      pending.clear();  // the program no longer reads
    }
    if (!pty) closeFd(input);  // end of input for a pipe
  }

  void reap() {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    exited = true;
    status = decodeStatus(st);
    if (!pty) {
      // A pipe holds all the program wrote; whatever is left is taken now, so that a grandchild that
      // keeps the pipe open cannot hold the run up. A pty is read to its end (EIO) instead.
      if (!outDone) readSome(output, out);
      if (!errDone) readSome(error, err);
      outDone = errDone = true;
    }
  }

  // Serves the streams until done() holds or the program has ended and its output is read; false
  // when `until` passes first.
  bool pump(const std::function<bool()>& done, Clock::time_point until,
            std::chrono::milliseconds slice = std::chrono::minutes(1)) {
    for (;;) {
      if (done()) return true;
      if (finished()) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;

      pollfd fds[4];
      nfds_t n = 0;
      int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
      if (!outDone) {
        outIndex = static_cast<int>(n);
        fds[n++] = {output, POLLIN, 0};
      }
      if (!errDone && error >= 0) {
        errIndex = static_cast<int>(n);
        fds[n++] = {error, POLLIN, 0};
      }
      if (!pending.empty() && input >= 0) {
        if (input == output && outIndex >= 0) {
          inIndex = outIndex;
          fds[outIndex].events |= POLLOUT;
        } else {
          inIndex = static_cast<int>(n);
          fds[n++] = {input, POLLOUT, 0};
        }
      }
      if (!exited) {
        pidIndex = static_cast<int>(n);
        fds[n++] = {pidfd, POLLIN, 0};
      }
      int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left, slice.count())));
      if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      if (r <= 0) continue;

      if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) writeInput();
      if (outIndex >= 0 && (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR)))
        outDone = !readSome(output, out);
      if (errIndex >= 0 && (fds[errIndex].revents & (POLLIN | POLLHUP | POLLERR)))
        errDone = !readSome(error, err);
      if (pidIndex >= 0 && (fds[pidIndex].revents & POLLIN)) reap();
    }
  }

  // Kills the whole process group after a time-out and fails the test.
  void expire(const std::string& what) {
    ::kill(-pid, SIGKILL);
    if (!exited) reap();
    ADD_FAILURE() << what << " after " << timeout.count() << " ms: " << command << "\n--- output so far ---\n"
                  << (pty ? crlfToLf(out) : out) << "\n--- stderr so far ---\n"
                  << err;
  }

  Result result(bool timedOut) const {
    Result r;
    r.status = timedOut ? -1 : status;
    r.timedOut = timedOut;
    r.out = pty ? crlfToLf(out) : out;
    r.err = err;
    return r;
  }
};

Runner::Runner(std::string binary) : binary_(std::move(binary)), dir_("zelk-run") {
  home_ = dir_.path() + "/home";
  tmp_ = dir_.path() + "/tmp";
  std::filesystem::create_directory(home_);
  std::filesystem::create_directory(tmp_);
  std::filesystem::create_directory(dir_.path() + "/bin");
}

Runner::~Runner() = default;

std::unique_ptr<Runner::Child> Runner::spawn(const std::vector<std::string>& args,
                                             const RunOptions& options) {
  auto child = std::make_unique<Child>();
  child->pty = options.pty;
  child->timeout = options.timeout;
  child->deadline = Clock::now() + options.timeout;
  child->pending = options.input;

  std::string program = binary_;
  if (!options.programName.empty()) {
    program = dir_.path() + "/bin/" + options.programName;
    std::error_code ec;
    std::filesystem::remove(program, ec);
    std::filesystem::create_symlink(std::filesystem::absolute(binary_), program);
  }
  child->command = program;
  for (const auto& a : args) child->command += " '" + a + "'";

  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = home_;
  env["TMPDIR"] = tmp_;
  env["TZ"] = "UTC";
  for (const Env* layer : std::initializer_list<const Env*>{&env_, &options.env}) {
    for (const auto& [name, value] : *layer) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string cwd = options.cwd.empty() ? home_ : options.cwd;

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
  int master = -1, slave = -1;
  auto fail = [&](const char* what) {
    int e = errno;
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1], execPipe[0],
                   execPipe[1], master, slave}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error(std::string(what) + ": " + std::strerror(e));
  };
  if (::pipe2(execPipe, O_CLOEXEC) != 0) fail("pipe");
  if (options.pty) {
    winsize ws{24, 80, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) fail("openpty");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (options.separateStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");
  } else if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
             ::pipe2(errPipe, O_CLOEXEC) != 0) {
    fail("pipe");
  }

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (options.pty) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(errPipe[1] >= 0 ? errPipe[1] : slave, 2);
    } else {
      setpgid(0, 0);
      dup2(inPipe[0], 0);
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
    }
    // Whatever the test program was started with (nohup, a background job), every signal starts
    // at its default but those the run names.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : options.blockedSignals) sigaddset(&blocked, sig);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    if (options.stackLimit) {
      rlimit stack{};
      getrlimit(RLIMIT_STACK, &stack);
      stack.rlim_cur = options.stackLimit;
      setrlimit(RLIMIT_STACK, &stack);
    }
    if (chdir(cwd.c_str()) == 0) execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!write(execPipe[1], &e, sizeof e);
    _exit(127);
  }
  if (!options.pty) ::setpgid(pid, pid);  // also here, so that a kill of the group cannot come too early

  for (int* fd : {&inPipe[0], &outPipe[1], &errPipe[1], &slave, &execPipe[1]}) closeFd(*fd);
  child->pid = pid;
  if (options.pty) {
    child->input = child->output = master;
    child->error = errPipe[0];
    child->errDone = errPipe[0] < 0;
  } else {
    child->input = inPipe[1];
    child->output = outPipe[0];
    child->error = errPipe[0];
  }
  for (int fd : {child->input, child->output, child->error}) {
    if (fd >= 0) setNonBlocking(fd);
  }

  int execErrno = 0;
  ssize_t got;  // 0: exec closed the pipe
  while ((got = ::read(execPipe[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
  }
  ::close(execPipe[0]);
  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    ADD_FAILURE() << "cannot start " << child->command << " in " << cwd << ": " << std::strerror(execErrno);
  }
  // By system call: glibc 2.36 declares pidfd_open without C linkage for C++.
  child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child->pidfd < 0) throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
  if (!options.pty && child->pending.empty()) closeFd(child->input);
  return child;
}

Result Runner::run(const std::vector<std::string>& args, const RunOptions& options) {
  auto child = spawn(args, options);
  if (child->pump([] { return false; }, child->deadline) || child->finished()) return child->result(false);
  child->expire("timed out");
  return child->result(true);
}

Interactive Runner::start(const std::vector<std::string>& args, const RunOptions& options) {
  RunOptions o = options;
  o.pty = true;
  return Interactive(spawn(args, o));
}

Interactive::Interactive(std::unique_ptr<Runner::Child> child) : child_(std::move(child)) {}
Interactive::Interactive(Interactive&&) noexcept = default;
Interactive& Interactive::operator=(Interactive&&) noexcept = default;
Interactive::~Interactive() = default;

bool Interactive::expect(std::string_view text, std::chrono::milliseconds timeout) {
  size_t at = std::string::npos;
  auto seen = [&] {
    at = crlfToLf(child_->out).find(text, matched_);
    return at != std::string::npos;
  };
  if (child_->pump(seen, Clock::now() + timeout)) {
    matched_ = at + text.size();
    return true;
  }
  ADD_FAILURE() << "expected the terminal to show \"" << text << "\" " << child_->missed(timeout)
                << "\n--- terminal after the last match ---\n"
                << crlfToLf(child_->out).substr(std::min(matched_, crlfToLf(child_->out).size()));
  return false;
}

bool Interactive::echoOff(std::chrono::milliseconds timeout) {
  return modesBecome([](const termios& t) { return !(t.c_lflag & ECHO); }, "echo switched off", timeout);
}

bool Interactive::modesBecome(const std::function<bool(const termios&)>& wanted, std::string_view what,
                              std::chrono::milliseconds timeout) {
  auto reached = [&] {
    termios t{};
    // On Linux the master reports the terminal settings of the slave, which the program changes.
    return ::tcgetattr(child_->output, &t) == 0 && wanted(t);
  };
  if (child_->pump(reached, Clock::now() + timeout, std::chrono::milliseconds(5))) return true;
  ADD_FAILURE() << "expected the terminal's modes to have " << what << " " << child_->missed(timeout);
  return false;
}

bool Interactive::echoing() const {
  termios t{};
  return ::tcgetattr(child_->output, &t) == 0 && (t.c_lflag & ECHO);
}

void Interactive::signal(int sig) {
  if (!child_->exited) ::kill(child_->pid, sig);
}

void Interactive::signalGroup(int sig) {
  if (!child_->exited) ::kill(-child_->pid, sig);
}

bool Interactive::signalTaken(int sig, std::chrono::milliseconds timeout) {
  // /proc/<pid>/status: "State:\tS (sleeping)", and the pending sets "SigPnd:" (the thread's) and
  // "ShdPnd:" (the process's) as hexadecimal masks, bit n-1 for signal n.
  const std::string path = "/proc/" + std::to_string(child_->pid) + "/status";
  auto taken = [&] {
    std::ifstream in(path);
    bool sleeping = false, pending = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("State:", 0) == 0) sleeping = line.find("\tS (") != std::string::npos;
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending |= (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return sleeping && !pending;
  };
  if (child_->pump(taken, Clock::now() + timeout, std::chrono::milliseconds(2))) return true;
  ADD_FAILURE() << "expected the program to take signal " << sig << " and sleep again "
                << child_->missed(timeout);
  return false;
}

termios Interactive::modes() const {
  termios t{};
  ::tcgetattr(child_->output, &t);
  return t;
}

void Interactive::send(std::string_view text) {
  child_->pending.append(text);
  if (child_->input >= 0) child_->writeInput();
}

void Interactive::sendLine(std::string_view line) {
  send(line);
  send("\r");
}

std::string Interactive::output() const {
  return crlfToLf(child_->out);
}

Result Interactive::wait() {
  if (child_->pump([] { return false; }, child_->deadline) || child_->finished())
    return child_->result(false);
  child_->expire("timed out");
  return child_->result(true);
}

}  // namespace harness
