// The ends of a command other than an error: an exit status that is its
// answer, or a signal.
#pragma once

namespace zelk {

// Thrown by a handler that has printed all it had to say: the runner ends
// the process with this status once the output is flushed, without an error
// line.
struct ExitStatus {
  int status;
};

// Thrown once a signal that ends the process arrived while the client could
// not end at once (it waited for a child): the stack unwinds, so that
// temporary files go, and the runner flushes the output and ends the process
// by the signal.
struct EndedBySignal {
  int signal;
};

}  // namespace zelk
