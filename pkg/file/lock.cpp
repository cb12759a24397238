#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "pkg/file/file.h"

namespace zelk::file {

Lock::Lock(int fd, Kind kind) : fd_(fd) {
  const int op = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  // Polled rather than waited for in one call: flock(2) has no time-out of
  // its own, and a timer signal would reach whatever else the run waits on.
  // Holders keep the lock for one small write, so the pauses stay short.
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(kLockWaitMilliseconds);
  long pauseMs = 1;
  for (;;) {
    if (flock(fd, op) == 0) {
      held_ = true;
      return;
    }
    if (errno == EINTR) continue;
    // ENOLCK, EOPNOTSUPP, EINVAL: a file system that takes no locks.
    if (errno != EWOULDBLOCK) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    const timespec pause{0, pauseMs * 1000000L};
    nanosleep(&pause, nullptr);
    pauseMs = std::min(pauseMs * 2, 10L);
  }
}

Lock::~Lock() {
  if (held_) flock(fd_, LOCK_UN);
}

}  // namespace zelk::file
