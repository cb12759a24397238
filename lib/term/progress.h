// A byte progress bar drawn in place on one line of a terminal stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace term {

// Shows "  45.0 KiB / 200.0 KiB [=======>                      ]  22%" and
// redraws it (carriage return, no line break) whenever the whole percentage
// changes.
class ByteProgress {
 public:
  explicit ByteProgress(std::uint64_t total, std::FILE* out = stdout);
  ~ByteProgress();
  ByteProgress(const ByteProgress&) = delete;
  ByteProgress& operator=(const ByteProgress&) = delete;

  // Counts `n` more bytes.
  void add(std::uint64_t n);
  // Draws the last state and ends the line; later calls do nothing.
  void finish();

 private:
  void draw();

  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int shownPercent_ = -1;
  std::FILE* out_;
  bool finished_ = false;
};

// 512 B, 1.5 KiB, 200.0 KiB, 3.2 MiB, ...
std::string formatBytes(std::uint64_t n);

}  // namespace term
