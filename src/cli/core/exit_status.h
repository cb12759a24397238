// The end of a command whose exit status is its answer.
#pragma once

namespace zelk {

// Thrown by a handler that has printed all it had to say: the runner ends
// the process with this status once the output is flushed, without an error
// line.
struct ExitStatus {
  int status;
};

}  // namespace zelk
