#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/file/file.h"

namespace zelk::file {

namespace {

// Whether the kernel lists a flock(2) lock held through descriptor `n` as
// strong as `kind`: any for a shared need, an exclusive one ("WRITE") for an
// exclusive need, since a shared lock keeps no other reader out.
bool flockHeldThrough(int n, Lock::Kind kind) {
  const Contents info = Read("/proc/self/fdinfo/" + std::to_string(n));
  if (info.error) return false;
  std::string_view rest = info.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("lock:") && line.find(" FLOCK ") != std::string_view::npos &&
        (kind == Lock::Kind::Shared || line.find(" WRITE ") != std::string_view::npos))
      return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Whether this process already holds a flock lock as strong as `kind` on the
// file open as `fd`, through another descriptor of it: the caller's, handed
// on to its command (`flock FILE zelk …`). That lock serialises the run as
// its own would, and waiting for it would only wait for the run's own end.
bool callerHoldsLock(int fd, Lock::Kind kind) {
  struct stat self {};
  if (fstat(fd, &self) != 0) return false;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool held = false;
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long n = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || n == fd || n == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(n), &st) != 0 || st.st_dev != self.st_dev || st.st_ino != self.st_ino)
      continue;
    if ((held = flockHeldThrough(static_cast<int>(n), kind))) break;
  }
  closedir(dir);
  return held;
}

enum class Outcome { Taken, StoodIn, TimedOut, NoLocks };

// Takes flock(2) lock `op` on `fd`, waiting kLockWaitMilliseconds at most.
// Polled rather than waited for in one call: flock(2) has no time-out of its
// own, and a timer signal would reach whatever else the run waits on.
// Holders keep the lock for one small write, so the pauses stay short.
// `standsIn` is asked once the lock is first refused (so that a run nobody
// else locks pays nothing for it) whether a lock the run already holds
// serves instead.
template <typename StandsIn>
Outcome take(int fd, int op, StandsIn standsIn) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(kLockWaitMilliseconds);
  long pauseMs = 1;
  bool looked = false;
  for (;;) {
    if (flock(fd, op | LOCK_NB) == 0) return Outcome::Taken;
    if (errno == EINTR) continue;
    // ENOLCK, EOPNOTSUPP, EINVAL: a file system that takes no locks.
    if (errno != EWOULDBLOCK) return Outcome::NoLocks;
    if (!looked) {
      looked = true;
      if (standsIn()) return Outcome::StoodIn;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::TimedOut;
    const timespec pause{0, pauseMs * 1000000L};
    nanosleep(&pause, nullptr);
    pauseMs = std::min(pauseMs * 2, 10L);
  }
}

// The folder that holds the file named `path`, its links followed, open
// for a lock; -1 where it cannot be opened for reading.
int openFolder(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return -1;
  return open(DirOf(real.get()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

Lock::Lock(int fd, Kind kind, const std::string& path) : fd_(fd) {
  const int op = kind == Kind::Shared ? LOCK_SH : LOCK_EX;
  switch (take(fd, op, [&] { return callerHoldsLock(fd, kind); })) {
    case Outcome::Taken:
      taken_ = true;
      return;
    case Outcome::NoLocks:
      return;
    case Outcome::StoodIn:
    case Outcome::TimedOut:
      break;
  }
  // The file's lock is not the run's own: other runs may go on without it
  // too (under one caller's lock, or past the same holder), so they take
  // turns by a lock on the folder, which no caller of the file holds.
  folder_ = openFolder(path);
  if (folder_ >= 0 && take(folder_, op, [] { return false; }) != Outcome::Taken) {
    close(folder_);
    folder_ = -1;
  }
}

Lock::~Lock() {
  if (taken_) flock(fd_, LOCK_UN);
  // Closing the folder gives up its lock.
  if (folder_ >= 0) close(folder_);
}

}  // namespace zelk::file
