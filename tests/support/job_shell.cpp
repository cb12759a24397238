// job_shell: a small job-control shell for tests, run on a pseudo-terminal that is its controlling
// terminal (the runner makes it a session leader). As an interactive shell does, it reads its
// commands from the terminal in a line editor's mode of its own (no echo, no canonical input,
// Enter arriving as a carriage return), gives every job a process group of its own, hands the
// foreground over with tcsetpgrp and continues a stopped job with SIGCONT. Before a job gets the
// foreground the terminal is put back in the modes found at start, and the line editor's mode is
// set again once the shell has the terminal back; a job in the background finds the line editor's
// mode in place.
//
// Commands, one a line:
//   bg [ignore=SIG] [block=SIG] PROGRAM ARGS...  start PROGRAM as a job in the background, the
//                    signals named (HUP, TTOU, …; each option may repeat) ignored or blocked
//   wait             wait until the job stops or ends
//   fg               continue the job in the foreground and wait until it stops or ends
//   exit
// It answers "[job PID]", "[stopped SIG]" and "[done STATUS]" ("[killed SIG]" for a job ended by
// a signal), and says "$ " when it reads the next command.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

termios found, lineEditor;

void say(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int signalNumber(const std::string& name) {
  for (int sig = 1; sig < NSIG; ++sig) {
    const char* abbrev = sigabbrev_np(sig);
    if (abbrev && name == abbrev) return sig;
  }
  return 0;
}

std::string signalName(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : std::to_string(sig);
}

// One command line, read a character at a time as a line editor reads; false at the end of input.
bool readLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\r' || c == '\n') {
      say("\n");
      return true;
    }
    line.push_back(c);
    say(std::string(1, c));
  }
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The signals an interactive shell ignores for itself; its jobs get them at their defaults.
constexpr int kShellIgnores[] = {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT};

pid_t startJob(const std::vector<std::string>& args) {
  std::vector<int> ignored, blocked;
  std::size_t first = 1;
  for (; first < args.size(); ++first) {
    const std::string& a = args[first];
    if (a.rfind("ignore=", 0) == 0) {
      ignored.push_back(signalNumber(a.substr(7)));
    } else if (a.rfind("block=", 0) == 0) {
      blocked.push_back(signalNumber(a.substr(6)));
    } else {
      break;
    }
  }
  std::vector<char*> argv;
  for (std::size_t i = first; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  if (argv.size() == 1) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int sig : kShellIgnores) signal(sig, SIG_DFL);
    for (int sig : ignored) signal(sig, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : blocked) sigaddset(&mask, sig);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before anything is sent to it
  return pid;
}

void report(pid_t job) {
  int status = 0;
  while (waitpid(job, &status, WUNTRACED) < 0) {
    if (errno != EINTR) {
      say("[no job]\n");
      return;
    }
  }
  if (WIFSTOPPED(status)) {
    say("[stopped " + signalName(WSTOPSIG(status)) + "]\n");
  } else if (WIFSIGNALED(status)) {
    say("[killed " + signalName(WTERMSIG(status)) + "]\n");
  } else {
    say("[done " + std::to_string(WEXITSTATUS(status)) + "]\n");
  }
}

}  // namespace

int main() {
  for (int sig : kShellIgnores) signal(sig, SIG_IGN);
  if (tcgetattr(STDIN_FILENO, &found) != 0) {
    std::perror("job_shell: tcgetattr");
    return 2;
  }
  lineEditor = found;
  lineEditor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  lineEditor.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  lineEditor.c_cc[VMIN] = 1;
  lineEditor.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &lineEditor);

  pid_t job = -1;
  std::string line;
  for (;;) {
    say("$ ");
    if (!readLine(line)) break;
    const std::vector<std::string> args = words(line);
    if (args.empty()) continue;
    if (args[0] == "exit") break;
    if (args[0] == "bg") {
      job = startJob(args);
      say(job > 0 ? "[job " + std::to_string(job) + "]\n" : "[no job]\n");
    } else if (args[0] == "wait") {
      report(job);
    } else if (args[0] == "fg") {
      tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
      tcsetpgrp(STDIN_FILENO, job);
      kill(-job, SIGCONT);
      report(job);
      tcsetpgrp(STDIN_FILENO, getpgrp());
      tcsetattr(STDIN_FILENO, TCSADRAIN, &lineEditor);
    } else {
      say("[unknown command]\n");
    }
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
  return 0;
}
