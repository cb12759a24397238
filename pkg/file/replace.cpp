#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  ~TempFile() {
    if (fd >= 0) close(fd);
    if (!placed && !path.empty()) unlink(path.c_str());
  }
};

// write(2) until all of `content` is out; the error number, or 0.
int writeAll(int fd, std::string_view content) {
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Truncates and writes the file itself; `sync` also flushes a regular file to disk.
std::optional<std::string> writeInPlace(const std::string& path, std::string_view content, unsigned mode,
                                        bool sync) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return failure("open", path, errno);
  if (int err = writeAll(fd, content)) {
    close(fd);
    return failure("write", path, err);
  }
  struct stat st {};
  if (sync && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) {
    int err = errno;
    close(fd);
    return failure("sync", path, err);
  }
  if (close(fd) != 0) return failure("close", path, errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplaceFile(const std::string& target, std::string_view content, unsigned mode) {
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  TempFile tmp;
  std::string name = dir + "/." + base + ".tmp-XXXXXX";
  tmp.fd = mkostemp(name.data(), O_CLOEXEC);
  // A folder that takes no new file (one the user cannot write, a read-only
  // mount beneath a file mounted on its own) still lets the file be written.
  if (tmp.fd < 0) return writeInPlace(target, content, mode, true);
  tmp.path = std::move(name);
  if (fchmod(tmp.fd, static_cast<mode_t>(mode)) != 0) return failure("chmod", tmp.path, errno);
  if (int err = writeAll(tmp.fd, content)) return failure("write", tmp.path, err);
  if (fsync(tmp.fd) != 0) return failure("sync", tmp.path, errno);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (close(fd) != 0) return failure("close", tmp.path, errno);
  // A file that is a mount point of its own (bind-mounted into a container)
  // cannot be renamed over: it is written where it is.
  if (rename(tmp.path.c_str(), target.c_str()) != 0) return writeInPlace(target, content, mode, true);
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
  return writeInPlace(path, content, mode, false);
}

}  // namespace zelk::file
