// Whole-file and bounded line reading, and SHA-256 of a buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::file {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string SHABuf(std::string_view bytes);

struct Contents {
  std::string bytes;
  // The system's error for the path ("open <path>: <reason>"), if any.
  std::optional<std::string> error;
};

// The whole content of the file.
Contents Read(const std::string& path);

// The folder that holds the file named `path`: what comes before its last
// "/", "/" for a file in the root, "." for a bare name.
std::string DirOf(const std::string& path);

// A line longer than this many bytes (its line end not counted) ends the
// reading with an error.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

struct Lines {
  std::vector<std::string> lines;  // the lines read, even when reading stopped on an error
  std::optional<std::string> error;
};

// Reads at most `max` lines, each without its "\n" or "\r\n"; the end of the
// file is no error.
Lines ReadLines(const std::string& path, std::size_t max);

}  // namespace zelk::file

namespace zelk::file {

// Writes `content` to a temporary file beside `target` with `mode`, flushes
// it to disk and renames it over `target`, so that readers see the old file
// or the new one, never a torn one. When the temporary file cannot be made or
// renamed over `target` (a folder that takes no new file, a file that is a
// mount point of its own), `target` itself is written over and flushed
// instead, and only a failure of that is reported: it then holds either the
// whole new content or every old byte as it was (the room for a longer
// content is claimed before the old bytes are touched). What is written is
// the file under the name when it is written: one that another run renames
// over it meanwhile is written in turn, and a name that keeps changing is a
// failure rather than a write into a file no one reads. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT are held back meanwhile and delivered once the temporary
// file is in place or gone. On failure the temporary file is removed and the
// result names the step, the path and the reason ("write <path>: ...").
// With the owner and group of the file it replaces (one that exists), the
// temporary file is given them wherever they differ from those it was made
// with (a setgid folder gives its own group), and the old file's access ACL
// (or none, where the folder's default ACL gave it one), all before it is
// renamed, so that the file that appears under the name never belongs to
// anyone else or opens wider. Where the process may not give one of them
// (another user's file), `target` is written in place instead.
struct Owner {
  unsigned uid;
  unsigned gid;
};
std::optional<std::string> ReplaceFile(const std::string& target, std::string_view content, unsigned mode,
                                       std::optional<Owner> owner = std::nullopt);

// A flock(2) lock on an open file, held for the object's lifetime: shared
// for a read, exclusive for a write in place, so that runs that write in
// place take turns and no reader (a run, or a script that takes part with
// `flock -s FILE cat FILE`) sees half a write. The wait for it is bounded by
// kLockWaitMilliseconds: a holder stopped in its write, or a file system that
// does not answer, must not hold every later run. A run that holds its
// caller's flock lock on the same file (`flock FILE zelk …` hands its command
// the locked descriptor) waits for none where that lock is as strong as the
// one needed: a shared need is met by the caller's shared or exclusive lock,
// an exclusive one only by the caller's exclusive lock (a shared one keeps no
// reader out, and converting it could drop it). Where the caller's lock
// stands in, or the wait runs out, other runs may be going on without the
// file's lock as well (beside this one under the same caller, or past the
// same holder): the run then takes a lock of the same kind on the folder that
// holds `path`, which no caller of the file holds, within the same bound, so
// that such runs still take turns. Where a lock is not granted in time, the
// folder cannot be opened for reading, or the file system takes no locks, the
// object holds none of it and the caller goes on without it.
class Lock {
 public:
  enum class Kind { Shared, Exclusive };
  Lock(int fd, Kind kind, const std::string& path);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_;
  bool taken_ = false;  // by this object, and so given up by it
  int folder_ = -1;     // the folder open and locked in the file's stead
};
inline constexpr int kLockWaitMilliseconds = 5000;

// Writes `content` into the file at `path`: a new file is created with
// `mode` (less the umask), an existing one is truncated and keeps its mode,
// so that devices, descriptor paths and private files work as named. The
// result names the step, the path and the reason ("open <path>: ...").
std::optional<std::string> WriteFile(const std::string& path, std::string_view content, unsigned mode);

}  // namespace zelk::file
