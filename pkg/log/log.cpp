/*
 * Keeps log messages in memory, in one bounded queue per level. A message passes the level check
 * under the settings lock, is formatted with no lock held, and is then appended under the queues
 * lock, which TakeQueued also takes to empty a queue. The two locks are not held at the same time,
 * so they need no order between them.
 */
#include "pkg/log/log.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace zelk::log {

namespace {

struct State {
  std::shared_mutex settings;
  Level level = Info;
  bool timestamps = true;
  std::mutex queues;
  std::deque<std::string> queued[4];  // debug, info, warning, error
};

State& state() {
  static State s;
  return s;
}

// Indexed by queueOf, as State::queued is: a new level needs a slot in both arrays and a case
// there.
constexpr std::size_t kCapacity[4] = {128, 512, 128, 128};

int queueOf(Level l) {
  switch (l) {
    case Debug:
      return 0;
    case Info:
      return 1;
    case Warning:
      return 2;
    default:
      return 3;
  }
}

std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string localNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The part below one second, padded to six digits: 42 microseconds print as ".000042".
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format("{}.{:06}", buf, micros);
}

}  // namespace

Level GetLogLevel() {
  std::shared_lock lock(state().settings);
  return state().level;
}

void SetLogLevel(Level level) {
  std::unique_lock lock(state().settings);
  state().level = level;
}

void SetTimestamps(bool on) {
  std::unique_lock lock(state().settings);
  state().timestamps = on;
}

namespace detail {

void put(Level level, const Format& f, fmt::format_args args) {
  bool timestamps;
  {
    std::shared_lock lock(state().settings);
    // Levels grow with verbosity. At the default Info (0) a Warning (-1) passes, as 0 < -1 is
    // false, while Debug (1) returns here before any formatting is done.
    if (state().level < level) return;
    timestamps = state().timestamps;
  }
  std::string text = fmt::vformat(fmt::string_view(f.text.data(), f.text.size()), args);
  text +=
      fmt::format(" [{} => {}:{}]", baseName(f.where.file_name()), f.where.function_name(), f.where.line());
  if (timestamps) text = fmt::format("[{}] {}", localNow(), text);
  std::lock_guard lock(state().queues);
  auto& q = state().queued[queueOf(level)];
  if (q.size() < kCapacity[queueOf(level)]) q.push_back(std::move(text));
}

}  // namespace detail

std::deque<std::string> TakeQueued(Level level) {
  std::lock_guard lock(state().queues);
  // The exchange leaves an empty queue behind, so a full one accepts messages again.
  return std::exchange(state().queued[queueOf(level)], {});
}

}  // namespace zelk::log
