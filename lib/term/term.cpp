#include "lib/term/term.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "lib/term/utf8.h"

namespace term {

namespace {

struct Range {
  char32_t first, last;
};

// Characters that take no column of their own: combining marks, zero-width
// spaces and joiners, variation selectors, the byte-order mark.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East-Asian wide and full-width characters (the common blocks) and the
// emoji that terminals draw two columns wide. Sorted, not overlapping.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inTable(const Range (&table)[N], char32_t c) {
  std::size_t lo = 0, hi = N;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (c < table[mid].first) {
      hi = mid;
    } else if (c > table[mid].last) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

std::size_t charWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c < 0x300) return 1;
  if (inTable(kZeroWidth, c)) return 0;
  return inTable(kWide, c) ? 2 : 1;
}

// Length of the escape sequence starting at s[i] (an ESC): CSI sequences up
// to their final byte, OSC strings up to BEL or ESC \, otherwise ESC and the
// one character after it. An unterminated sequence runs to the end.
std::size_t escapeLength(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= s.size()) return 1;
  if (s[j] == '[') {
    for (++j; j < s.size(); ++j) {
      auto b = static_cast<unsigned char>(s[j]);
      if (b >= 0x40 && b <= 0x7E) return j + 1 - i;
    }
    return s.size() - i;
  }
  if (s[j] == ']') {
    for (++j; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
    }
    return s.size() - i;
  }
  return 2;
}

// The modes a guarded read wants, made from those it found: the same modes
// where they need no change.
using Shape = struct termios (*)(const struct termios&);

// The state the signal handlers need to put the terminal back and to set the
// wanted modes again. Only one guarded read runs at a time in this process.
int gFd = -1;
Shape gShape = nullptr;
struct termios gSaved, gWanted;
volatile std::sig_atomic_t gActive = 0;
// Whether the terminal holds gWanted, set by this process: only then is there
// anything to put back, and only while it is not are the settings to restore
// taken anew.
volatile std::sig_atomic_t gWantedOn = 0;

extern "C" void restoreAndReraise(int sig);
extern "C" void stopWithModesPutBack(int sig);
extern "C" void takeModesAgain(int sig);

// The signals guarded during the read, with the dispositions they had before.
struct Guard {
  int sig;
  void (*handler)(int);
  struct sigaction old;
  bool installed;
};
Guard gGuards[] = {
    {SIGINT, restoreAndReraise, {}, false},     {SIGTERM, restoreAndReraise, {}, false},
    {SIGHUP, restoreAndReraise, {}, false},     {SIGQUIT, restoreAndReraise, {}, false},
    {SIGTSTP, stopWithModesPutBack, {}, false}, {SIGTTIN, stopWithModesPutBack, {}, false},
    {SIGTTOU, stopWithModesPutBack, {}, false}, {SIGCONT, takeModesAgain, {}, false},
};

Guard* guardOf(int sig) {
  for (Guard& g : gGuards)
    if (g.sig == sig) return &g;
  return nullptr;
}

// A process outside the foreground group of its controlling terminal must
// leave the settings alone: they are the shell's or another job's then. Any
// other terminal has no foreground to yield to.
bool inForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// A password: no echo, in line mode.
struct termios quietOf(const struct termios& saved) {
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  return quiet;
}

// An answer: canonical input with echo, Enter's carriage return read as the
// line end, and the interrupt keys working; changed only where Enter cannot
// end the line (an editor left the terminal raw: canonical input or the
// carriage return as line end is missing). Echo that is off on purpose (a
// shell in an editor's buffer, a program driving the terminal) stays off.
struct termios lineOf(const struct termios& saved) {
  struct termios line = saved;
  if (!(saved.c_lflag & ICANON) || !(saved.c_iflag & ICRNL)) {
    line.c_lflag |= ICANON | ECHO | ISIG;
    line.c_iflag |= ICRNL;
  }
  return line;
}

// Puts back the settings found, if this process changed them and the
// terminal is its own now.
void putBack() {
  if (gActive && gWantedOn && inForeground(gFd) && tcsetattr(gFd, TCSANOW, &gSaved) == 0) gWantedOn = 0;
}

// Sets the wanted modes while in the foreground. Settings that were put back
// (before a stop) are taken again first: the shell or a job may have changed
// them meanwhile, and they are the ones to restore.
void takeModes() {
  if (!gActive || !inForeground(gFd)) return;
  if (!gWantedOn) {
    struct termios now;
    if (tcgetattr(gFd, &now) != 0) return;
    gSaved = now;
    gWanted = gShape(now);
    if (gWanted.c_lflag == now.c_lflag && gWanted.c_iflag == now.c_iflag) return;
  }
  if (tcsetattr(gFd, TCSANOW, &gWanted) == 0) gWantedOn = 1;
}

extern "C" void restoreAndReraise(int sig) {
  putBack();
  sigaction(sig, &guardOf(sig)->old, nullptr);
  raise(sig);  // delivered with the former disposition once this handler returns
}

// The process stops with the user's settings in place and reads on in the
// wanted modes once it is back in the foreground. The signal is raised again
// with its former disposition and unblocked, so the stop happens inside this
// handler; the interrupted read is resumed afterwards (SA_RESTART).
extern "C" void stopWithModesPutBack(int sig) {
  const int savedErrno = errno;
  putBack();
  struct sigaction ours;
  sigaction(sig, &guardOf(sig)->old, &ours);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  pthread_sigmask(SIG_BLOCK, &just, nullptr);
  sigaction(sig, &ours, nullptr);
  takeModes();
  errno = savedErrno;
}

// Also after a stop this process did not see coming (SIGSTOP), during which
// the shell put its own settings back.
extern "C" void takeModesAgain(int) {
  const int savedErrno = errno;
  takeModes();
  errno = savedErrno;
}

}  // namespace

// Sets the wanted modes for its lifetime and guards the change against
// signals that end or stop the process. A signal that is ignored stays
// ignored: it gets no handler (nohup, a background job of a script). SIGCONT
// is the exception: a handler for it changes nothing of what the signal does,
// the process continues all the same, and it is what sets the modes again
// after a stop that no handler sees (SIGSTOP); it is unblocked for the
// lifetime of the guard, since a parent may have left it blocked, and the
// mask is put back as it was afterwards. The signals are blocked while the
// handlers and settings change, so that none sees them half done.
class ModesFor {
 public:
  ModesFor(int fd, Shape shape) {
    Blocked blocked;
    contBlocked_ = sigismember(&blocked.old, SIGCONT) == 1;
    sigdelset(&blocked.old, SIGCONT);
    gFd = fd;
    gShape = shape;
    gWantedOn = 0;
    for (Guard& g : gGuards) {
      sigaction(g.sig, nullptr, &g.old);
      g.installed = g.sig == SIGCONT || g.old.sa_handler != SIG_IGN;
      if (!g.installed) continue;
      struct sigaction sa {};
      sa.sa_handler = g.handler;
      sigemptyset(&sa.sa_mask);
      if (g.handler != restoreAndReraise) sa.sa_flags = SA_RESTART;
      sigaction(g.sig, &sa, nullptr);
    }
    gActive = 1;
    takeModes();
  }
  ~ModesFor() {
    Blocked blocked;
    if (contBlocked_) sigaddset(&blocked.old, SIGCONT);
    putBack();
    gActive = 0;
    for (Guard& g : gGuards) {
      if (g.installed) sigaction(g.sig, &g.old, nullptr);
      g.installed = false;
    }
  }
  ModesFor(const ModesFor&) = delete;
  ModesFor& operator=(const ModesFor&) = delete;

 private:
  // Blocks the guarded signals for its lifetime; those that arrive meanwhile
  // are delivered afterwards. SIGTTOU stays open: a change of the settings
  // from the background must wait for the foreground, not go through.
  struct Blocked {
    sigset_t old;
    Blocked() {
      sigset_t all;
      sigemptyset(&all);
      for (const Guard& g : gGuards)
        if (g.sig != SIGTTOU) sigaddset(&all, g.sig);
      pthread_sigmask(SIG_BLOCK, &all, &old);
    }
    ~Blocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  };

  bool contBlocked_ = false;
};

namespace {

void dropLastCharacter(std::string& s) {
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((b & 0xC0) != 0x80) break;
  }
}

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

bool waitForForeground(int fd) {
  // A read of nothing meets the terminal's job control as any read does,
  // and takes no input.
  char none;
  for (;;) {
    if (read(fd, &none, 0) == 0) return true;
    if (errno != EINTR) return false;
  }
}

LineMode::LineMode(int fd) {
  if (isTerminal(fd) && waitForForeground(fd)) modes_ = std::make_unique<ModesFor>(fd, lineOf);
}

LineMode::~LineMode() = default;

KeepModes::KeepModes(int fd) : fd_(fd) {
  saved_ = isTerminal(fd) && inForeground(fd) && tcgetattr(fd, &modes_) == 0;
}

KeepModes::~KeepModes() {
  if (saved_ && inForeground(fd_)) tcsetattr(fd_, TCSADRAIN, &modes_);
}

bool colorAllowed(int fd) {
  if (!isTerminal(fd)) return false;
  const char* t = std::getenv("TERM");
  if (t && std::strcmp(t, "dumb") == 0) return false;
  const char* nc = std::getenv("NO_COLOR");
  return !(nc && *nc);
}

std::string colorize(std::string_view text, int code) {
  // The code that switches off just the attribute that codes 1 to 9 set.
  constexpr int kResets[] = {0, 22, 22, 23, 24, 25, 25, 27, 28, 29};
  const int reset = code >= 1 && code <= 9 ? kResets[code] : 0;
  std::string out;
  out.reserve(text.size() + 12);
  out += "\x1b[";
  out += std::to_string(code);
  out += 'm';
  out += text;
  out += "\x1b[";
  out += std::to_string(reset);
  out += 'm';
  return out;
}

std::size_t displayWidth(std::string_view s) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++width, ++i;
    } else if (b == 0x1B) {
      i += escapeLength(s, i);
    } else if (b < 0x80) {
      ++i;  // control character
    } else {
      char32_t c;
      std::size_t len = decodeUTF8(s, i, c);
      if (len == 0) {
        ++width, ++i;
      } else {
        width += charWidth(c), i += len;
      }
    }
  }
  return width;
}

std::string readPassword(int fd) {
  if (!isTerminal(fd) || !waitForForeground(fd)) return {};
  ModesFor guard(fd, quietOf);
  std::string line;
  // In canonical mode one read returns at most one line: it ends at the line
  // end, or short of it when the user typed the end-of-input character.
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '\n') return line;
      if (c == '\r') continue;
      if (c == '\b' || c == '\x7f') {
        dropLastCharacter(line);
      } else {
        line.push_back(c);
      }
    }
    if (n < static_cast<ssize_t>(sizeof buf)) break;
  }
  return line;
}

}  // namespace term
