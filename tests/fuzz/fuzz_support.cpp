/*
 * Backs the fuzz targets: a failure exit that prints and aborts, checks on messages and split
 * counts, and a memfd whose path stays the same while each fill replaces its content.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/fuzz/fuzz.h"

namespace fuzz {

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

bool oneOf(std::string_view message, std::span<const std::string_view> templates) {
  return std::any_of(templates.begin(), templates.end(), [&](std::string_view m) {
    auto at = m.find("{}");
    if (at == std::string_view::npos) return message == m;
    std::string_view before = m.substr(0, at), after = m.substr(at + 2);
    // The length test keeps the two halves from overlapping: against "ab{}ba", the message "aba"
    // has the right start and end but 3 characters where 4 are needed.
    return message.size() >= before.size() + after.size() && message.starts_with(before) &&
           message.ends_with(after);
  });
}

std::size_t pieces(std::string_view text, char sep) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), sep)) + 1;
}

// fd_ is declared before path_, so it is already set when the path is built from it.
MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-input", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
  if (fd_ < 0) fail("cannot create the in-memory file");
}

MemoryFile::~MemoryFile() {
  close(fd_);
}

const std::string& MemoryFile::fill(const std::uint8_t* data, std::size_t size) {
  // Truncating first drops the tail of a longer earlier input; a short write counts as failure.
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
    fail("cannot fill the in-memory file");
  return path_;
}

}  // namespace fuzz
