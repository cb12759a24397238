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
//   bg [ignore=SIG] [block=SIG] PROGRAM ARGS... [| PROGRAM ARGS...]  start a job in the background:
//                    PROGRAM, or a pipeline of two whose first one's standard output is the second
//                    one's standard input, in one process group; the signals named (HUP, TTOU, …;
//                    each option may repeat) ignored or blocked in the job's programs
//   run ...          start a job as bg does, but in the foreground, and wait until it stops or ends
//   wait             wait until the job stops or ends
//   fg               continue the job in the foreground and wait until it stops or ends
//   modes            say which modes the terminal had when the shell last got it back from a job in
//                    the foreground (before it set its line editor's mode again), or at start
//   exit
// It answers "[job PID]" (the first program's, which is the group's), "[stopped SIG]" and
// "[done STATUS]" ("[killed SIG]" for a job ended by a signal; a pipeline's is its last
// program's), "[modes i=… o=… c=… l=…]" (the flags in hexadecimal), and says "$ " when it reads
// the next command.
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

// The job: its process group, the programs of it that have not ended, and its last program, whose
// status is the job's.
struct Job {
  pid_t group = -1;
  std::vector<pid_t> running;
  pid_t last = -1;
  int lastStatus = 0;
};

// Starts the job of a bg or run line; in the foreground, the terminal is the job's before its
// programs start.
Job startJob(const std::vector<std::string>& args, bool foreground) {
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
  std::vector<std::vector<std::string>> programs(1);
  for (std::size_t i = first; i < args.size(); ++i) {
    if (args[i] == "|") {
      programs.emplace_back();
    } else {
      programs.back().push_back(args[i]);
    }
  }
  Job job;
  for (const auto& program : programs)
    if (program.empty()) return job;
  if (foreground) tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
  int pipeRead = -1;
  for (std::size_t n = 0; n < programs.size(); ++n) {
    int link[2] = {-1, -1};
    if (n + 1 < programs.size() && pipe(link) != 0) break;
    std::vector<char*> argv;
    for (const auto& a : programs[n]) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, job.group > 0 ? job.group : 0);
      // While SIGTTOU is still ignored, as the shell's own.
      if (foreground) tcsetpgrp(STDIN_FILENO, getpgrp());
      if (pipeRead >= 0) {
        dup2(pipeRead, STDIN_FILENO);
        close(pipeRead);
      }
      if (link[1] >= 0) {
        dup2(link[1], STDOUT_FILENO);
        close(link[1]);
        close(link[0]);
      }
      for (int sig : kShellIgnores) signal(sig, SIG_DFL);
      for (int sig : ignored) signal(sig, SIG_IGN);
      sigset_t mask;
      sigemptyset(&mask);
      for (int sig : blocked) sigaddset(&mask, sig);
      sigprocmask(SIG_SETMASK, &mask, nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pipeRead >= 0) close(pipeRead);
    if (link[1] >= 0) close(link[1]);
    pipeRead = link[0];
    if (pid < 0) break;
    if (job.group < 0) job.group = pid;
    setpgid(pid, job.group);  // also here, so that the group exists before anything is sent to it
    job.running.push_back(pid);
    job.last = pid;
  }
  if (pipeRead >= 0) close(pipeRead);
  if (foreground && job.group > 0) tcsetpgrp(STDIN_FILENO, job.group);
  return job;
}

// Waits until a program of the job stops or every one has ended.
void report(Job& job) {
  while (!job.running.empty()) {
    int status = 0;
    const pid_t pid = waitpid(-job.group, &status, WUNTRACED);
    if (pid < 0) {
      if (errno == EINTR) continue;
      say("[no job]\n");
      return;
    }
    if (WIFSTOPPED(status)) {
      say("[stopped " + signalName(WSTOPSIG(status)) + "]\n");
      return;
    }
    std::erase(job.running, pid);
    if (pid == job.last) job.lastStatus = status;
  }
  if (job.last < 0) {
    say("[no job]\n");
  } else if (WIFSIGNALED(job.lastStatus)) {
    say("[killed " + signalName(WTERMSIG(job.lastStatus)) + "]\n");
  } else {
    say("[done " + std::to_string(WEXITSTATUS(job.lastStatus)) + "]\n");
  }
  job.last = -1;
}

std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

// The shell has the terminal back from a job in the foreground: what the job left is noted before
// the line editor's mode is set again.
void takeTerminalBack(termios& left) {
  tcsetpgrp(STDIN_FILENO, getpgrp());
  tcgetattr(STDIN_FILENO, &left);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &lineEditor);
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

  Job job;
  termios left = found;
  std::string line;
  for (;;) {
    say("$ ");
    if (!readLine(line)) break;
    const std::vector<std::string> args = words(line);
    if (args.empty()) continue;
    if (args[0] == "exit") break;
    if (args[0] == "bg" || args[0] == "run") {
      const bool foreground = args[0] == "run";
      job = startJob(args, foreground);
      say(job.group > 0 ? "[job " + std::to_string(job.group) + "]\n" : "[no job]\n");
      if (foreground && job.group > 0) {
        report(job);
        takeTerminalBack(left);
      }
    } else if (args[0] == "wait") {
      report(job);
    } else if (args[0] == "fg") {
      tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
      tcsetpgrp(STDIN_FILENO, job.group);
      kill(-job.group, SIGCONT);
      report(job);
      takeTerminalBack(left);
    } else if (args[0] == "modes") {
      say("[modes i=" + hex(left.c_iflag) + " o=" + hex(left.c_oflag) + " c=" + hex(left.c_cflag) +
          " l=" + hex(left.c_lflag) + "]\n");
    } else {
      say("[unknown command]\n");
    }
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
  return 0;
}
