#include "pkg/json/time.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <fmt/core.h>

#include "lib/cmdline/cmdline.h"
#include "pkg/json/json.h"

namespace zelk::ds {

namespace {

// ---- time ------------------------------------------------------------------

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

unsigned daysIn(unsigned month, std::int64_t year) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// ---- duration --------------------------------------------------------------

[[noreturn]] void invalidDuration(std::string_view orig) {
  throw std::invalid_argument("time: invalid duration " + cmdline::quote(orig));
}

std::uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ULL * 1000000000;
  if (u == "h") return 3600ULL * 1000000000;
  return 0;
}

// Writes v with `prec` fractional digits (trailing zeros and a bare point
// dropped) backwards into buf ending at w; returns the new start and v's
// integer part.
int fmtFrac(char* buf, int w, std::uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

int fmtInt(char* buf, int w, std::uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

constexpr std::uint64_t kMaxMagnitude = 1ULL << 63;

// Exact products of a fraction and its unit.
__extension__ typedef unsigned __int128 Wide;

}  // namespace

// ---- Time --------------------------------------------------------------------

Time Time::fromUnix(std::int64_t sec, std::int32_t nsec, std::int32_t offsetSec) {
  Time t;
  t.unixSec = sec;
  t.nsec = nsec;
  t.offsetSec = offsetSec;
  return t;
}

Time Time::now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return fromUnix(floorDiv(ns, 1000000000),
                  static_cast<std::int32_t>(ns - floorDiv(ns, 1000000000) * 1000000000));
}

std::string Time::toString() const {
  const std::int64_t local = unixSec + offsetSec;
  const std::int64_t days = floorDiv(local, 86400);
  const std::int64_t secOfDay = local - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[48];
  char* p = buf;
  auto put2 = [&](std::int64_t v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  if (y >= 0 && y <= 9999) {
    put2(y / 100);
    put2(y % 100);
  } else {
    p = std::to_chars(p, p + 20, y).ptr;
  }
  *p++ = '-';
  put2(m);
  *p++ = '-';
  put2(d);
  *p++ = 'T';
  put2(secOfDay / 3600);
  *p++ = ':';
  put2(secOfDay / 60 % 60);
  *p++ = ':';
  put2(secOfDay % 60);
  if (nsec != 0) {
    *p++ = '.';
    std::int32_t f = nsec;
    int len = 9;
    while (f % 10 == 0) {
      f /= 10;
      --len;
    }
    for (int i = len - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    p += len;
  }
  if (offsetSec == 0) {
    *p++ = 'Z';
  } else {
    const int off = offsetSec < 0 ? -offsetSec : offsetSec;
    *p++ = offsetSec < 0 ? '-' : '+';
    put2(off / 3600);
    *p++ = ':';
    put2(off / 60 % 60);
  }
  return std::string(buf, p);
}

Time Time::parse(std::string_view text) {
  auto fail = [&]() -> Time {
    throw DecodeError(fmt::format("parsing time {}: not an RFC 3339 time", cmdline::quote(text)));
  };
  const std::string_view s = text;
  auto num = [&](std::size_t at, std::size_t len, int lo, int hi, int& out) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    out = v;
    return v >= lo && v <= hi;
  };
  if (s.size() < 20) return fail();
  int year, month, day, hour, minute, second;
  if (!num(0, 4, 0, 9999, year) || s[4] != '-' || !num(5, 2, 1, 12, month) || s[7] != '-' ||
      !num(8, 2, 1, 31, day) || s[10] != 'T' || !num(11, 2, 0, 23, hour) || s[13] != ':' ||
      !num(14, 2, 0, 59, minute) || s[16] != ':' || !num(17, 2, 0, 59, second))
    return fail();
  if (static_cast<unsigned>(day) > daysIn(static_cast<unsigned>(month), year)) return fail();
  std::size_t i = 19;
  std::int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return fail();
    for (int k = digits; k < 9; ++k) nanos *= 10;
  }
  std::int32_t offset = 0;
  const std::string_view zone = s.substr(i);
  if (zone != "Z") {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
        !num(i + 1, 2, 0, 23, oh) || !num(i + 4, 2, 0, 59, om))
      return fail();
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  const std::int64_t local =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
      minute * 60 + second;
  return fromUnix(local - offset, nanos, offset);
}

// ---- Duration ------------------------------------------------------------------

std::string Duration::toString() const {
  char buf[32];
  int w = sizeof buf;
  std::uint64_t u = static_cast<std::uint64_t>(ns);
  const bool neg = ns < 0;
  if (neg) u = ~u + 1;  // magnitude, INT64_MIN included
  if (u < static_cast<std::uint64_t>(Second)) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < static_cast<std::uint64_t>(Microsecond)) {
      buf[--w] = 'n';
    } else if (u < static_cast<std::uint64_t>(Millisecond)) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 micro sign
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Duration Duration::parse(std::string_view orig) {
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) invalidDuration(orig);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) invalidDuration(orig);
    // Whole part.
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (v > kMaxMagnitude / 10) invalidDuration(orig);
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) invalidDuration(orig);
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: digits past what 63 bits hold are ignored.
    std::uint64_t f = 0, scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kMaxMagnitude - 1) / 10 || scale > (kMaxMagnitude - 1) / 10) {
          overflow = true;
          continue;
        }
        f = f * 10 + static_cast<std::uint64_t>(s[j] - '0');
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) invalidDuration(orig);
    // Unit: everything up to the next number.
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) throw std::invalid_argument("time: missing unit in duration " + cmdline::quote(orig));
    const std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    const std::uint64_t unit = unitOf(unitText);
    if (unit == 0)
      throw std::invalid_argument("time: unknown unit " + cmdline::quote(unitText) + " in duration " +
                                  cmdline::quote(orig));
    if (v > kMaxMagnitude / unit) invalidDuration(orig);
    v *= unit;
    if (f > 0) {
      v += static_cast<std::uint64_t>(static_cast<Wide>(f) * unit / scale);
      if (v > kMaxMagnitude) invalidDuration(orig);
    }
    total += v;
    if (total > kMaxMagnitude) invalidDuration(orig);
  }
  if (neg) return Duration(static_cast<std::int64_t>(~total + 1));
  if (total > kMaxMagnitude - 1) invalidDuration(orig);
  return Duration(static_cast<std::int64_t>(total));
}

// ---- codecs ------------------------------------------------------------------

void Codec<Time>::read(const JsonValue& j, Time& out) {
  if (j.isNull()) return;
  if (!j.isString()) throw DecodeError::mismatch(j, name);
  out = Time::parse(j.str());
}

void Codec<Duration>::read(const JsonValue& j, Duration& out) {
  if (j.isNumber()) {
    // Read as a 64-bit float, as the wire form is any JSON number; the
    // fraction is cut toward zero and values past the range saturate to
    // the lowest value, as the hardware conversion does.
    const double d = j.number();
    out.ns = (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
                 ? std::numeric_limits<std::int64_t>::min()
                 : static_cast<std::int64_t>(d);
    return;
  }
  if (j.isString()) {
    try {
      out = Duration::parse(j.str());
    } catch (const std::invalid_argument& e) {
      throw DecodeError(e.what());
    }
    return;
  }
  throw DecodeError("invalid duration " + valueText(j));
}

}  // namespace zelk::ds
