#include "src/cli/core/external.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "lib/term/term.h"
#include "pkg/file/file.h"
#include "src/cli/core/cells.h"
#include "src/cli/core/core.h"
#include "src/cli/core/exit_status.h"

extern char** environ;

namespace zelk::cmd {

namespace {

std::string systemError(std::string_view op, std::string_view subject, int err) {
  return fmt::format("{} {}: {}", op, subject, std::strerror(err));
}

// A temporary file that is removed when the object goes, whatever happened
// since it was created.
struct TempFile {
  std::string path;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string tempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Creates `file` exclusively with mode 0600 in the temporary directory and
// writes the content into it. `file.path` is set as soon as the file exists,
// so that the caller's object removes it on any later failure.
void createTemp(TempFile& file, std::string_view content) {
  std::string dir = tempDir();
  std::string name = dir + "/zelk-XXXXXX";
  Fd out;
  out.fd = mkostemp(name.data(), O_CLOEXEC);
  if (out.fd < 0) throw Error(systemError("create temporary file in", dir, errno));
  file.path = std::move(name);
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = write(out.fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(systemError("write", file.path, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) throw Error(systemError("close", file.path, errno));
}

bool isExecutable(const std::string& path, int& err) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) {
    err = EACCES;
    return false;
  }
  return true;
}

// The program's path: a name holding "/" is taken as a path, any other is
// searched in the absolute directories of PATH only. An empty or relative
// entry would run whatever the working directory holds under that name.
std::string lookPath(const std::string& name) {
  int err = 0;
  if (name.find('/') != std::string::npos) {
    if (isExecutable(name, err)) return name;
    throw Error(fmt::format("{}: {}", quote(name), std::strerror(err)));
  }
  if (!name.empty()) {
    const char* env = std::getenv("PATH");
    std::string_view dirs = env ? env : "";
    for (;;) {
      auto colon = dirs.find(':');
      std::string_view dir = dirs.substr(0, colon);
      if (dir.starts_with('/')) {
        std::string candidate = std::string(dir) + "/" + name;
        if (isExecutable(candidate, err)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  throw Error(fmt::format("{}: executable file not found in $PATH", quote(name)));
}

// The child that a signal is passed on to, 0 while there is none, and the
// last signal passed on.
volatile std::sig_atomic_t gChild = 0;
volatile std::sig_atomic_t gPassedOn = 0;

extern "C" void passOnToChild(int sig) {
  const int savedErrno = errno;
  gPassedOn = sig;
  if (gChild > 0) kill(static_cast<pid_t>(gChild), sig);
  errno = savedErrno;
}

// The signals that the client handles while a child runs, with what it does
// to each: an interrupt from the terminal is the child's to handle (the
// client only waits, as system(3) does, and the child gets it by default);
// SIGTERM and SIGHUP come to the client alone (a kill, a closed session) and
// are passed on.
struct ChildSignal {
  int sig;
  bool passedOn;
};
constexpr ChildSignal kChildSignals[] = {{SIGINT, false}, {SIGQUIT, false}, {SIGTERM, true}, {SIGHUP, true}};

// Once the child has ended, the client ends by a signal passed on, its
// temporary files removed first. Until the child is known such a signal is
// held back. A signal that was ignored when the client started (nohup, a
// background job of a script) is left ignored, for the client and the
// child alike: it is neither handled nor passed on, and the child inherits it.
class ChildSignals {
 public:
  ChildSignals() {
    const sigset_t passed = passedSignals();
    pthread_sigmask(SIG_BLOCK, &passed, &mask_);
    gChild = 0;
    gPassedOn = 0;
    sigemptyset(&childDefaults_);
    for (std::size_t i = 0; i < std::size(kChildSignals); ++i) {
      const ChildSignal& s = kChildSignals[i];
      sigaction(s.sig, nullptr, &old_[i]);
      if (old_[i].sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sigemptyset(&sa.sa_mask);
      if (s.passedOn) {
        sa.sa_handler = passOnToChild;
        sa.sa_flags = SA_RESTART;
      } else {
        sa.sa_handler = SIG_IGN;
        sigaddset(&childDefaults_, s.sig);
      }
      sigaction(s.sig, &sa, nullptr);
    }
  }
  ~ChildSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    gChild = 0;
    for (std::size_t i = 0; i < std::size(kChildSignals); ++i)
      sigaction(kChildSignals[i].sig, &old_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // The signal mask the child starts with: the client's own.
  const sigset_t& childMask() const { return mask_; }
  // The signals the child starts with at their default disposition: those
  // the client ignores only while it waits.
  const sigset_t& childDefaults() const { return childDefaults_; }
  // The child is running: a signal is passed on from now, one held back at once.
  void running(pid_t pid) {
    gChild = pid;
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  // The child has ended and is not reaped yet, so that its ID is no one
  // else's until it is forgotten. Returns the signal passed on to it, or 0;
  // one that comes later waits for the former dispositions.
  int ended() {
    const sigset_t passed = passedSignals();
    pthread_sigmask(SIG_BLOCK, &passed, nullptr);
    gChild = 0;
    return gPassedOn;
  }

 private:
  static sigset_t passedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const ChildSignal& s : kChildSignals)
      if (s.passedOn) sigaddset(&set, s.sig);
    return set;
  }

  sigset_t mask_;
  sigset_t childDefaults_;
  struct sigaction old_[std::size(kChildSignals)];
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr(const sigset_t& mask, const sigset_t& defaults) {
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// What a program does with the terminal: an editor takes it, and may end
// without restoring it (left raw, as a crashed one leaves it); diff never
// changes it, and what a pager beside it in a pipeline changes is the
// pager's own to undo.
enum class Terminal { Taken, Untouched };

// Starts the program with the argument vector (no shell) and the client's
// standard streams, and returns its wait status. A SIGTERM or SIGHUP passed
// on to it ends the wait with EndedBySignal. The program starts at once,
// wherever the job is: one that needs the terminal stops the job by its first
// read, and one that never reads it (a script, a graphical editor) just runs.
// For a program that takes the terminal, the client takes the modes before it
// where it is in the foreground then, and puts them back after it.
int runProgram(const std::string& program, const std::vector<std::string>& args, Terminal terminal) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // What the client printed so far comes before the child's output.
  std::fflush(stdout);
  std::fflush(stderr);
  ChildSignals signals;
  std::optional<term::KeepModes> modes;
  if (terminal == Terminal::Taken) modes.emplace(STDIN_FILENO);
  SpawnAttr attr(signals.childMask(), signals.childDefaults());
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr.attr, argv.data(), environ); rc != 0)
    throw Error(systemError("start", program, rc));
  signals.running(pid);
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) throw Error(systemError("wait for", program, errno));
  }
  const int passedOn = signals.ended();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error(systemError("wait for", program, errno));
  }
  if (passedOn != 0) throw EndedBySignal{passedOn};
  return status;
}

// The end of a program killed by a signal. One that its reader left
// (SIGPIPE) or that the user interrupted (SIGINT, SIGQUIT, which the client
// ignored while it waited) is no failure to report: the client ends by the
// same signal, quietly, once the stack has unwound and its temporary files
// are gone, as a shell does. A signal the client was started with ignored
// cannot end it, and stays a failure as every other signal is.
[[noreturn]] void endedBySignal(int status) {
  const int sig = WTERMSIG(status);
  if (sig == SIGPIPE || sig == SIGINT || sig == SIGQUIT) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) throw EndedBySignal{sig};
  }
  throw Error(fmt::format("signal: {}", strsignal(sig)));
}

}  // namespace

void openFileInEditor(const std::string& path) {
  const char* env = std::getenv("EDITOR");
  std::string editor = env && *env ? env : "nano";
  std::string program = lookPath(editor);
  int status = runProgram(program, {editor, path}, Terminal::Taken);
  if (WIFSIGNALED(status)) endedBySignal(status);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    throw Error(fmt::format("exit status {}", WEXITSTATUS(status)));
}

std::string runEditor(std::string_view content) {
  TempFile file;
  createTemp(file, content);
  openFileInEditor(file.path);
  file::Contents edited = file::Read(file.path);
  if (edited.error) throw Error(*edited.error);
  return std::move(edited.bytes);
}

int runDiff(std::string_view a, std::string_view b) {
  TempFile first, second;
  createTemp(first, a);
  createTemp(second, b);
  std::string program = lookPath("diff");
  int status = runProgram(program, {"diff", first.path, second.path}, Terminal::Untouched);
  // Killed, diff has compared nothing: no status to report as a result.
  if (WIFSIGNALED(status)) endedBySignal(status);
  int code = WEXITSTATUS(status);
  if (code > 1) throw Error(fmt::format("exit status {}", code));
  return code;
}

}  // namespace zelk::cmd
