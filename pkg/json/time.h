// Points in time and signed spans, the two value types with a text form of
// their own that records carry; their JSON codecs are in json.h.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::ds {

// A point in time with the zone offset it was written in.
struct Time {
  static constexpr std::int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  std::int64_t unixSec = kZeroUnix;  // seconds since the Unix epoch
  std::int32_t nsec = 0;             // 0..999999999
  std::int32_t offsetSec = 0;        // zone offset, seconds east of UTC

  static Time fromUnix(std::int64_t sec, std::int32_t nsec = 0, std::int32_t offsetSec = 0);
  static Time now();  // UTC
  // RFC 3339 with an optional fraction (more than nine digits are cut);
  // throws DecodeError.
  static Time parse(std::string_view text);
  // Whether parse would take the text.
  static bool valid(std::string_view text);

  bool isZero() const { return unixSec == kZeroUnix && nsec == 0; }
  // RFC 3339 in the time's own offset ("Z" for 0), fraction to the
  // nanosecond with trailing zeros dropped.
  std::string toString() const;
  bool operator==(const Time&) const = default;
  // Orders by instant.
  bool before(const Time& o) const { return unixSec < o.unixSec || (unixSec == o.unixSec && nsec < o.nsec); }
};

// A signed span in nanoseconds; JSON form is its duration text.
struct Duration {
  std::int64_t ns = 0;

  static constexpr std::int64_t Nanosecond = 1;
  static constexpr std::int64_t Microsecond = 1000;
  static constexpr std::int64_t Millisecond = 1000 * Microsecond;
  static constexpr std::int64_t Second = 1000 * Millisecond;
  static constexpr std::int64_t Minute = 60 * Second;
  static constexpr std::int64_t Hour = 60 * Minute;

  constexpr Duration() = default;
  constexpr explicit Duration(std::int64_t nanos) : ns(nanos) {}

  // 1h30m0s, 1.5s, 500ms, 1.5µs, 2ns, 0s, -2s.
  std::string toString() const;
  // Duration text: [-+](number[.fraction]unit)+ with units ns, us, µs, μs,
  // ms, s, m, h, or the bare "0". Throws std::invalid_argument with messages
  // such as `time: invalid duration "x"`.
  static Duration parse(std::string_view text);

  auto operator<=>(const Duration&) const = default;
};

}  // namespace zelk::ds
