#pragma once

#include <string>

namespace harness {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it when the object goes,
// unless keep() was called.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "zelk-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Leaves the directory in place and says where it is on standard error, to look at after a failure.
  void keep();

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace harness
