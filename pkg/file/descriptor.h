// A file descriptor owned for the span of one read or write of this package.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace zelk::file::detail {

// Closed when it goes, unless closed before.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // The error number of closing, or 0.
  int close() {
    const int f = fd;
    fd = -1;
    return ::close(f) != 0 ? errno : 0;
  }
};

}  // namespace zelk::file::detail
