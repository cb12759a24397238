/*
 * Draws a one-line progress bar that rewrites itself with a carriage return. Construction draws it
 * at zero, add redraws only when the whole percent changes, and finish, called at the latest by
 * the destructor, ends the line once. The stream must stay open until then.
 */
#include "lib/term/progress.h"

#include <array>

namespace term {

namespace {
constexpr int kBarWidth = 30;
}

// 1023 gives "1023 B" and 1536 gives "1.5 KiB".
std::string formatBytes(std::uint64_t n) {
  static constexpr std::array<const char*, 6> units = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (n < 1024) return std::to_string(n) + " B";
  double v = static_cast<double>(n) / 1024;
  std::size_t u = 0;
  while (v >= 1024 && u + 1 < units.size()) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

ByteProgress::ByteProgress(std::uint64_t total, std::FILE* out) : total_(total), out_(out) {
  draw();
}

ByteProgress::~ByteProgress() {
  finish();
}

void ByteProgress::add(std::uint64_t n) {
  done_ += n;
  if (done_ > total_) done_ = total_;
  // A total of zero counts as complete, which also avoids dividing by zero.
  int percent = total_ ? static_cast<int>(done_ * 100 / total_) : 100;
  if (percent != shownPercent_) draw();
}

void ByteProgress::finish() {
  if (finished_) return;
  finished_ = true;
  draw();
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ByteProgress::draw() {
  int percent = total_ ? static_cast<int>(done_ * 100 / total_) : 100;
  shownPercent_ = percent;
  int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(kBarWidth), ' ');
  for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i)] = '=';
  // At 50% there are 15 '=' signs, then '>' at index 15; at 100% no cell is left for it.
  if (filled < kBarWidth) bar[static_cast<std::size_t>(filled)] = '>';
  std::fprintf(out_, "\r%10s / %s [%s] %3d%%", formatBytes(done_).c_str(), formatBytes(total_).c_str(),
               bar.c_str(), percent);
  std::fflush(out_);
}

}  // namespace term
