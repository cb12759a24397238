// Warnings and errors of the record package's server-side operations. The
// client itself makes no logging call and nothing drains the queues; a put
// into a full queue drops the message rather than wait.
#pragma once

#include <deque>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace zelk::log {

enum Level : int { Error = -2, Warning = -1, Info = 0, Debug = 1 };

Level GetLogLevel();
void SetLogLevel(Level level);
void SetTimestamps(bool on);

// A format text together with the place it was written, so that messages
// name their caller.
struct Format {
  std::string_view text;
  std::source_location where;
  template <class S>
  Format(const S& s, std::source_location loc = std::source_location::current()) : text(s), where(loc) {}
};

namespace detail {
void put(Level level, const Format& f, fmt::format_args args);
}

// fmt-style placeholders; " [file => function:line]" of the caller is
// appended, and the local time in front when timestamps are on.
template <class... A>
void Warningf(Format f, const A&... args) {
  detail::put(Warning, f, fmt::make_format_args(args...));
}
template <class... A>
void Errorf(Format f, const A&... args) {
  detail::put(Error, f, fmt::make_format_args(args...));
}

// Removes and returns the messages queued for `level`.
std::deque<std::string> TakeQueued(Level level);

}  // namespace zelk::log
