// The user's editor and the system's diff program, run over temporary files
// as child processes that inherit the client's standard streams.
#pragma once

#include <string>
#include <string_view>

namespace zelk::cmd {

// Writes the content to a new temporary file (mode 0600, in TMPDIR or /tmp),
// opens it with `openFileInEditor` and returns what the file holds after the
// editor ended. The file is removed on every path. Throws zelk::Error.
std::string runEditor(std::string_view content);

// Runs the program named by EDITOR ("nano" when empty or unset), taken whole
// as one name and looked up on PATH, with the path as its only argument, and
// waits for it. Throws zelk::Error: the lookup's or the start's failure,
// "exit status N" for a status other than 0, "signal: ..." when it was killed.
// A SIGTERM or SIGHUP that the client gets meanwhile is passed on to the
// editor; once it has ended, EndedBySignal is thrown. SIGINT and SIGQUIT are
// ignored by the client while the editor runs, and the editor gets them at
// their defaults. A signal that the client was started with ignored stays
// ignored, for the client and the editor. An editor ended by SIGPIPE, SIGINT
// or SIGQUIT throws EndedBySignal (unless the client was started with that
// signal ignored): the client ends quietly by the same signal. The editor
// starts at once, in the background too; when standard input is a terminal
// and the client is in its foreground, its modes are taken before the editor
// and put back once it has ended.
void openFileInEditor(const std::string& path);

// Writes both contents to temporary files and runs "diff" (found on PATH) on
// them, first then second; diff prints its own output. Returns 0 (equal) or
// 1 (different). Throws zelk::Error for a status above 1 ("exit status N"),
// for a diff ended by a signal ("signal: ...") and for every failure before
// diff ran; a diff whose reader left (SIGPIPE) or that the user interrupted
// throws EndedBySignal as the editor does. Both files are removed on every
// path. Signals as for the editor; the terminal's modes are neither taken nor
// put back.
int runDiff(std::string_view a, std::string_view b);

}  // namespace zelk::cmd
