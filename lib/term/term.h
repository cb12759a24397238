// Terminal facilities: whether a stream is a terminal and may be coloured,
// the width text takes on screen, and reading a line without echo.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace term {

// Whether `fd` refers to a terminal.
bool isTerminal(int fd);

// Whether colour sequences may be written to `fd`: it must be a terminal,
// TERM must not be "dumb" and NO_COLOR must be unset or empty.
bool colorAllowed(int fd);

// `text` between the select-graphic-rendition sequence of `code` and the
// sequence that undoes just that attribute (0 for codes without their own).
std::string colorize(std::string_view text, int code);

// Columns that `text` (UTF-8) takes on a terminal: escape sequences and
// control characters count zero, combining marks zero, East-Asian wide and
// full-width characters two, everything else one. A byte that is not valid
// UTF-8 counts one.
std::size_t displayWidth(std::string_view text);

// Waits, as a read from the terminal `fd` would, until this process is in
// its foreground process group: stopped by SIGTTIN until then. False where
// such a read fails instead (SIGTTIN ignored or blocked, an orphaned process
// group). A terminal that is not the controlling one has no foreground to
// wait for.
bool waitForForeground(int fd);

// Takes the modes of the terminal `fd` and puts them back when it goes, both
// only while this process is in the terminal's foreground: what a shell does
// around a foreground job, which may leave the terminal raw.
class KeepModes {
 public:
  explicit KeepModes(int fd);
  ~KeepModes();
  KeepModes(const KeepModes&) = delete;
  KeepModes& operator=(const KeepModes&) = delete;

 private:
  int fd_;
  bool saved_ = false;
  struct termios modes_ {};
};

class ModesFor;

// The terminal `fd` in line mode for the object's lifetime, so that an answer
// read through any reader ends at Enter: canonical input, echo, a carriage
// return read as the line end. A process in the background first waits for
// the foreground (`waitForForeground`; where it cannot, the modes are left
// alone). The modes are changed only where Enter cannot end the line (an
// editor left the terminal raw: canonical input or the carriage return as
// line end is missing); echo that is off on purpose (a shell in an editor's
// buffer) stays off. They are put back as they were found when the object
// goes, guarded against signals as for `readPassword`. No terminal: nothing
// happens.
class LineMode {
 public:
  explicit LineMode(int fd);
  ~LineMode();
  LineMode(const LineMode&) = delete;
  LineMode& operator=(const LineMode&) = delete;

 private:
  std::unique_ptr<ModesFor> modes_;
};

// Reads one line from the terminal `fd` with echo switched off. Backspace
// removes the last character, carriage returns are dropped, the line end or
// end of input ends it. When `fd` is no terminal the result is empty. The
// settings are taken and changed only in the foreground: a background start
// first waits for it (`waitForForeground`; empty when it cannot). They are
// restored on every path, also when SIGINT, SIGTERM, SIGHUP or SIGQUIT
// arrives during the read (the signal is then delivered as before); a signal
// that is ignored stays ignored and leaves echo off. A stop during the read
// (job control) finds the settings restored; when the process continues in
// the foreground they are taken again, echo is off again and the read goes on.
// SIGCONT, which does that after a stop no handler sees (SIGSTOP), is
// unblocked during the read and blocked again afterwards if it was.
std::string readPassword(int fd = 0);

}  // namespace term
