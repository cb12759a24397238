#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pkg/file/descriptor.h"
#include "pkg/file/file.h"

namespace zelk::file {

namespace {

std::string failure(std::string_view op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Closes and removes the temporary file unless it was renamed into place.
struct TempFile {
  std::string path;
  int fd = -1;
  bool placed = false;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { discard(); }
  void discard() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!placed && !path.empty()) unlink(path.c_str());
    path.clear();
  }
};

// write(2), or pwrite(2) at `offset` where one is given, until all of
// `content` is out; the error number, or 0.
int writeAll(int fd, std::string_view content, off_t offset = -1) {
  for (std::size_t done = 0; done < content.size();) {
    const char* from = content.data() + done;
    const std::size_t left = content.size() - done;
    ssize_t n =
        offset < 0 ? write(fd, from, left) : pwrite(fd, from, left, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

using detail::Descriptor;

// Truncates and writes the file itself.
std::optional<std::string> writeInPlace(const std::string& path, std::string_view content, unsigned mode) {
  Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (file.fd < 0) return failure("open", path, errno);
  if (int err = writeAll(file.fd, content)) return failure("write", path, err);
  if (int err = file.close()) return failure("close", path, err);
  return std::nullopt;
}

// The file opened to be written in place and, for a regular file, the
// exclusive lock on it (or the caller's, or its folder's), with its size as
// it is once no one else writes it.
struct InPlace {
  std::optional<Descriptor> file;
  std::optional<Lock> lock;
  struct stat st {};
};
std::optional<std::string> openInPlace(const std::string& path, unsigned mode, InPlace& out) {
  out.file.emplace(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (out.file->fd < 0) return failure("open", path, errno);
  if (fstat(out.file->fd, &out.st) != 0) return failure("stat", path, errno);
  if (!S_ISREG(out.st.st_mode)) return std::nullopt;
  out.lock.emplace(out.file->fd, Lock::Kind::Exclusive, path);
  if (fstat(out.file->fd, &out.st) != 0) return failure("stat", path, errno);
  return std::nullopt;
}

// Whether the file open as `st` is still the one under the name, the one
// every later run reads: a run on the rename road may have put another
// there meanwhile, while this one waited for its lock or wrote.
bool underName(const std::string& path, const struct stat& st) {
  struct stat named {};
  return stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// Writes `content` over the regular file open as `fd`, whose length is
// `old`, so that, whatever ends the write (a full disk, a kill at any
// point), the file holds the old text or the new one, each whole: a YAML
// reader skips blank lines, so the file only ever holds one of the two texts
// followed by some. The room for a longer text is claimed first with blank
// lines past the old end, and flushed so that a file system that allocates
// late reports the lack of it now (the old text then stays as it was); the
// new text, followed by blank lines up to the file's length, then goes over
// it in one write, and the rest is cut off.
std::optional<std::string> writeOver(int fd, const std::string& path, std::string_view content, off_t old) {
  const auto oldSize = static_cast<std::size_t>(old);
  if (content.size() > oldSize) {
    int err = writeAll(fd, std::string(content.size() - oldSize, '\n'), old);
    if (err == 0 && fdatasync(fd) != 0) err = errno;
    if (err != 0) {
      // Only blank lines past the old end were written: cutting them off
      // again leaves the old file as it was.
      if (ftruncate(fd, old) != 0) {
        // Nothing else to undo; the write's error is the one to report.
      }
      return failure("write", path, err);
    }
  }
  std::string padded(content);
  if (padded.size() < oldSize) padded.append(oldSize - padded.size(), '\n');
  if (int err = writeAll(fd, padded, 0)) return failure("write", path, err);
  if (content.size() < oldSize && ftruncate(fd, static_cast<off_t>(content.size())) != 0)
    return failure("truncate", path, errno);
  if (fsync(fd) != 0) return failure("sync", path, errno);
  return std::nullopt;
}

// Writes `content` into the file under the name, in place. Whatever the
// wait for the lock ended with, the text goes into the file that is under
// the name when it is written: where another was put there before or during
// the write, that one is opened and written in turn, a few times at most,
// and a name that keeps changing fails the write rather than leave the new
// text in a file no one reads. What is no regular file (a device, a FIFO)
// has no old text to keep and is written as it comes.
std::optional<std::string> overwriteInPlace(const std::string& path, std::string_view content,
                                            unsigned mode) {
  constexpr int kOpens = 9;
  for (int opens = 1;; ++opens) {
    InPlace target;
    if (auto err = openInPlace(path, mode, target)) return err;
    Descriptor& file = *target.file;
    if (!S_ISREG(target.st.st_mode)) {
      if (int err = writeAll(file.fd, content)) return failure("write", path, err);
    } else {
      const bool named = underName(path, target.st);
      if (named) {
        if (auto err = writeOver(file.fd, path, content, target.st.st_size)) return err;
      }
      if (!named || !underName(path, target.st)) {
        if (opens == kOpens)
          return "write " + path + ": replaced by another file each of the " + std::to_string(kOpens) +
                 " times it was opened";
        continue;
      }
    }
    target.lock.reset();
    if (int err = file.close()) return failure("close", path, err);
    return std::nullopt;
  }
}

// Holds back the signals that end a process for its lifetime: one that
// arrives meanwhile is delivered once the temporary file is renamed into
// place or removed, and so never leaves it behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The access ACL as the file system keeps it, copied as it is.
constexpr const char* kAccessACL = "system.posix_acl_access";

// A file system without ACLs, or a file without one of its own.
bool noACL(int err) {
  return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP;
}

// The access ACL of `path` into `acl` (left empty where it has none); false
// where it cannot be told.
bool readACL(const std::string& path, std::vector<char>& acl) {
  for (;;) {
    ssize_t n = getxattr(path.c_str(), kAccessACL, nullptr, 0);
    if (n < 0) return noACL(errno);
    acl.resize(static_cast<std::size_t>(n));
    n = getxattr(path.c_str(), kAccessACL, acl.data(), acl.size());
    if (n >= 0) {
      acl.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno == ERANGE) continue;  // it grew meanwhile
    acl.clear();
    return noACL(errno);
  }
}

// Gives the file the owner and group wherever they differ from those it was
// made with (a setgid folder gives its own group); false where the process
// may not.
bool giveOwner(int fd, Owner owner) {
  struct stat made {};
  if (fstat(fd, &made) != 0) return false;
  const uid_t uid = owner.uid != made.st_uid ? owner.uid : static_cast<uid_t>(-1);
  const gid_t gid = owner.gid != made.st_gid ? owner.gid : static_cast<gid_t>(-1);
  return (uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1)) || fchown(fd, uid, gid) == 0;
}

// Removes an access ACL that the folder's default ACL gave the new file.
bool dropACL(int fd) {
  return fremovexattr(fd, kAccessACL) == 0 || noACL(errno);
}

}  // namespace

std::optional<std::string> ReplaceFile(const std::string& target, std::string_view content, unsigned mode,
                                       std::optional<Owner> owner) {
  const std::string dir = DirOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  // Declared first, so that the temporary file is gone before a held signal ends the process.
  SignalsHeld held;
  TempFile tmp;
  std::string name = dir + "/." + base + ".tmp-XXXXXX";
  tmp.fd = mkostemp(name.data(), O_CLOEXEC);
  // A folder that takes no new file (one the user cannot write, a read-only
  // mount beneath a file mounted on its own) still lets the file be written.
  if (tmp.fd < 0) return overwriteInPlace(target, content, mode);
  tmp.path = std::move(name);
  // The temporary file goes before the write in place, which may wait for
  // its lock: a kill meanwhile leaves nothing beside the file.
  auto inPlace = [&] {
    tmp.discard();
    return overwriteInPlace(target, content, mode);
  };
  // The old file's owner and group, then the mode, then its access ACL (or
  // none): the owner first, since a change of owner may clear set-ID bits,
  // and the ACL last, since a change of mode rewrites its mask. Where the
  // process may not give one of them, the file under the name must neither
  // change hands nor open wider: it is written where it is.
  std::vector<char> acl;
  if (owner && !(giveOwner(tmp.fd, *owner) && readACL(target, acl) && (!acl.empty() || dropACL(tmp.fd))))
    return inPlace();
  if (fchmod(tmp.fd, static_cast<mode_t>(mode)) != 0) return failure("chmod", tmp.path, errno);
  if (!acl.empty() && fsetxattr(tmp.fd, kAccessACL, acl.data(), acl.size(), 0) != 0) return inPlace();
  if (int err = writeAll(tmp.fd, content)) return failure("write", tmp.path, err);
  if (fsync(tmp.fd) != 0) return failure("sync", tmp.path, errno);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (close(fd) != 0) return failure("close", tmp.path, errno);
  // A file that is a mount point of its own (bind-mounted into a container)
  // cannot be renamed over: it is written where it is.
  if (rename(tmp.path.c_str(), target.c_str()) != 0) return inPlace();
  tmp.placed = true;
  // The rename itself reaches the disk with the folder's entry.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return std::nullopt;
}

std::optional<std::string> WriteFile(const std::string& path, std::string_view content, unsigned mode) {
  return writeInPlace(path, content, mode);
}

}  // namespace zelk::file
