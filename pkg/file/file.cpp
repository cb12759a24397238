/*
 * Reads files whole or line by line, hashes buffers and finds a path's folder. Read and ReadLines
 * both call readSome until it returns 0, and report a failed open or read in the result's error
 * instead of throwing. They differ in what a failed read leaves behind: Read drops the bytes
 * gathered so far, while ReadLines keeps the lines already finished.
 */
#include "pkg/file/file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "pkg/file/descriptor.h"

namespace zelk::file {

namespace {

using detail::Descriptor;

// "open <path>: no such file or directory": the operation, the path and the
// system's reason, worded like every other error message (lower-case first).
std::string systemError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z') reason.front() += 'a' - 'A';
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return text;
}

// read(2) that retries when a signal interrupts it.
ssize_t readSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::string SHABuf(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // The high half goes first, so byte 0xaf becomes "af" and a 32-byte digest 64 digits.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // A trailing slash counts as the last one: "a/b" gives "a", but "a/b/" gives "a/b".
  return path.substr(0, slash);
}

Contents Read(const std::string& path) {
  Contents result;
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    result.error = systemError("open", path, errno);
    return result;
  }
  std::array<char, 64 * 1024> buf;
  for (;;) {
    ssize_t n = readSome(file.fd, buf.data(), buf.size());
    if (n < 0) {
      result.bytes.clear();
      result.error = systemError("read", path, errno);
      return result;
    }
    if (n == 0) return result;
    result.bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
}

Lines ReadLines(const std::string& path, std::size_t max) {
  Lines result;
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    result.error = systemError("open", path, errno);
    return result;
  }
  auto finish = [&result](std::string& line) {
    if (line.ends_with('\r')) line.pop_back();
    result.lines.push_back(std::move(line));
    // A moved-from string has unspecified content, so it is emptied before the next line is
    // gathered in it.
    line.clear();
  };
  std::string line;
  std::array<char, 4096> buf;
  // With a max of 0 the file is still opened, so a bad path is reported, but nothing is read.
  while (result.lines.size() < max) {
    ssize_t n = readSome(file.fd, buf.data(), buf.size());
    if (n < 0) {
      result.error = systemError("read", path, errno);
      return result;
    }
    if (n == 0) {
      // A last line without a newline still counts.
      if (!line.empty()) finish(line);
      return result;
    }
    for (ssize_t i = 0; i < n && result.lines.size() < max; ++i) {
      if (buf[i] == '\n') {
        finish(line);
        continue;
      }
      line += buf[i];
      // One byte more may still be the carriage return before the newline.
      if (line.size() > kMaxLineLength + 1 || (line.size() == kMaxLineLength + 1 && line.back() != '\r')) {
        // A line of 65536 bytes passes, and so does a carriage return as byte 65537; any other
        // byte there, or any byte 65538 before the newline, ends the reading. The unfinished line
        // is not added.
        result.error = "token too long";
        return result;
      }
    }
  }
  return result;
}

}  // namespace zelk::file
