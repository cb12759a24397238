/*
 * Makes a uniquely named directory on construction and deletes its tree on destruction, unless a
 * flag set in between cancels that.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace harness {

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    throw std::runtime_error("cannot create temporary directory " + pattern + ": " + std::strerror(errno));
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (keep_) return;
  // With an error_code, a failed removal is ignored rather than thrown from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::keep() {
  // Repeated calls print the path once.
  if (!keep_) std::cerr << "keeping temporary directory " << path_ << "\n";
  keep_ = true;
}

}  // namespace harness
