/*
 * Converts points in time and signed nanosecond spans to and from text, and reads both from JSON
 * values. Time text goes through one scanner that checks the layout and field ranges; parsing then
 * turns the fields into Unix seconds by calendar arithmetic, while the validity check stops at the
 * scanner's answer. Formatting runs the same arithmetic backwards. Span text is summed term by
 * term as an unsigned magnitude, with the sign applied at the end, and is printed from the last
 * character to the first. The codecs sit on top and report bad text as DecodeError.
 */
#include "pkg/json/time.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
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
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
  // * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, using the same March-based year and 400-year eras of 146097 days. The
// last line adds the year back for January and February.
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

// Division rounding toward negative infinity, where plain `/` rounds toward zero: floorDiv(-1,
// 86400) is -1, not 0. The remainder left for a positive divisor is therefore never negative. b
// must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The month must already be known to be 1..12, since it indexes the table.
unsigned daysIn(unsigned month, std::int64_t year) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// ---- duration --------------------------------------------------------------

[[noreturn]] void invalidDuration(std::string_view orig) {
  throw std::invalid_argument("time: invalid duration " + cmdline::quote(orig));
}

// Nanoseconds in one unit, or 0 for an unknown one, which Duration::parse turns into its error.
// The two escaped spellings are the UTF-8 forms of the micro sign and of the Greek letter mu.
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
  // Digits come out lowest first, so nothing is written until the first nonzero one. With v = 1500
  // and prec = 3 the two zeros are skipped, ".5" is written and v is left as 1.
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
  // The loop below would write nothing for zero, yet "1h0m0s" needs its zeros.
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

// The magnitude of INT64_MIN, one more than a positive span can hold.
constexpr std::uint64_t kMaxMagnitude = 1ULL << 63;

// Exact products of a fraction and its unit.
__extension__ typedef unsigned __int128 Wide;

}  // namespace

// ---- Time --------------------------------------------------------------------

Time Time::fromUnix(std::int64_t sec, std::int32_t nsec, std::int32_t offsetSec) {
  // Fields are stored as given, without normalizing, so nsec must already be within 0..999999999.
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
  // Flooring keeps nsec non-negative even for a clock before 1970.
  return fromUnix(floorDiv(ns, 1000000000),
                  static_cast<std::int32_t>(ns - floorDiv(ns, 1000000000) * 1000000000));
}

std::string Time::toString() const {
  const std::int64_t local = unixSec + offsetSec;
  // Flooring keeps secOfDay in 0..86399 before the epoch too: local -1 gives day -1 and second
  // 86399, which prints as 1969-12-31T23:59:59.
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
  // put2 handles only 0..99, so a four-digit year is written as two pairs. Other years are written
  // at their natural length, with a minus sign if negative; scanTime does not take those back.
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
    // Ends only because nsec is not zero here. For 50000000 it leaves f = 5 and len = 2, and the
    // loop after it fills in the leading zero, giving ".05".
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
    // The sign is written on its own because put2 needs non-negative values.
    const int off = offsetSec < 0 ? -offsetSec : offsetSec;
    *p++ = offsetSec < 0 ? '-' : '+';
    put2(off / 3600);
    *p++ = ':';
    put2(off / 60 % 60);
  }
  return std::string(buf, p);
}

namespace {
// The fields of an RFC 3339 time, as written.
struct TimeText {
  // These have no initial value; scanTime sets them only once the layout check has passed, so they
  // must not be read after a failed scan.
  int year, month, day, hour, minute, second;
  // Must start at zero, as scanTime builds the fraction up digit by digit.
  std::int32_t nanos = 0;
  std::int32_t offset = 0;  // seconds east of UTC
};

bool isDigit(char c) {
  // Characters below '0' wrap to large unsigned values, so one comparison covers both ends of the
  // range.
  return static_cast<unsigned char>(c - '0') < 10;
}
int twoDigits(const char* p) {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// Eight bytes of a fixed form, as a word in memory order: which bytes must
// be digits ('D' in the form), and the others' values.
struct WordForm {
  // The two masks split the word between them: each byte is 0xFF in exactly one, and value is zero
  // in the digit bytes.
  std::uint64_t digits = 0, fixed = 0, value = 0;
};
constexpr WordForm wordForm(const char (&form)[9]) {
  WordForm f;
  for (int i = 0; i < 8; ++i) {
    // Puts character i where a memcpy of the text would put it on this byte order, so hasForm can
    // compare whole words.
    const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
    if (form[i] == 'D') {
      f.digits |= std::uint64_t{0xFF} << shift;
    } else {
      f.fixed |= std::uint64_t{0xFF} << shift;
      f.value |= std::uint64_t{static_cast<unsigned char>(form[i])} << shift;
    }
  }
  return f;
}

// Whether the eight bytes at `p` have the form: a digit has the high half
// 3 and stays below 0x40 when 6 is added. A carry between bytes comes only
// from a byte of 0xFA or more, which fails its own test.
bool hasForm(const char* p, const WordForm& f) {
  // Eight bytes must be readable at `p`; copying them avoids any alignment demand.
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t high = 0xF0F0F0F0F0F0F0F0u & f.digits, three = 0x3030303030303030u & f.digits;
  // '9' is 0x39 and becomes 0x3F, which still has the high half 3; ':' is 0x3A and becomes 0x40,
  // which fails.
  return ((w & f.fixed) == f.value) & ((w & high) == three) & (((w + 0x0606060606060606u) & high) == three);
}

// The fixed part "YYYY-MM-DDTHH:MM:SS" as three words, the last two
// overlapping.
constexpr WordForm kDate = wordForm("DDDD-DD-"), kDayHour = wordForm("DDTDD:DD"),
                   kClock = wordForm("DD:DD:DD");

// Reads RFC 3339 with an optional fraction (more than nine digits are cut);
// false when `s` is no such time. Listings check every time they do not
// show, so the fixed part is checked at its fixed places.
bool scanTime(std::string_view s, TimeText& t) {
  // Nineteen fixed characters and at least a 'Z'. This also keeps the word reads below and s[19]
  // in bounds.
  if (s.size() < 20) return false;
  const char* p = s.data();
  // The words cover bytes 0..7, 8..15 and 11..18, so every fixed place is checked before
  // twoDigits, which does no checking itself, reads it.
  if (!(hasForm(p, kDate) & hasForm(p + 8, kDayHour) & hasForm(p + 11, kClock))) return false;
  t.year = twoDigits(p) * 100 + twoDigits(p + 2);
  t.month = twoDigits(p + 5);
  t.day = twoDigits(p + 8);
  t.hour = twoDigits(p + 11);
  t.minute = twoDigits(p + 14);
  t.second = twoDigits(p + 17);
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  // Must follow the month check, because daysIn indexes by month.
  if (static_cast<unsigned>(t.day) > daysIn(static_cast<unsigned>(t.month), t.year)) return false;
  std::size_t i = 19;
  if (s[i] == '.') {
    ++i;
    int digits = 0;
    while (i < s.size() && isDigit(s[i])) {
      if (digits < 9) {
        t.nanos = t.nanos * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return false;
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, to 500000000.
    for (int k = digits; k < 9; ++k) t.nanos *= 10;
  }
  // What is left must be exactly the zone, so trailing text is refused. When nothing is left, both
  // length tests decide before s[i] is looked at.
  const std::size_t zone = s.size() - i;
  if (zone == 1 && s[i] == 'Z') return true;
  if (zone != 6 || (s[i] != '+' && s[i] != '-') || s[i + 3] != ':' || !isDigit(s[i + 1]) ||
      !isDigit(s[i + 2]) || !isDigit(s[i + 4]) || !isDigit(s[i + 5]))
    return false;
  const int oh = twoDigits(p + i + 1), om = twoDigits(p + i + 4);
  if (oh > 23 || om > 59) return false;
  // "-05:30" gives 330 minutes, stored as -19800 seconds.
  t.offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
  return true;
}
}  // namespace

Time Time::parse(std::string_view text) {
  TimeText t;
  if (!scanTime(text, t))
    throw DecodeError(fmt::format("parsing time {}: not an RFC 3339 time", cmdline::quote(text)));
  // The fields are local time, so the offset is subtracted to reach UTC: 01:00:00+01:00 on
  // 1970-01-01 is 3600 - 3600 = 0. The offset is kept for toString.
  const std::int64_t local =
      daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
      t.hour * 3600 + t.minute * 60 + t.second;
  return fromUnix(local - t.offset, t.nanos, t.offset);
}

bool Time::valid(std::string_view text) {
  TimeText t;
  return scanTime(text, t);
}

// ---- Duration ------------------------------------------------------------------

std::string Duration::toString() const {
  char buf[32];
  // Filled from the end, so each unit letter is written before its number. The longest text, that
  // of INT64_MIN, takes 25 characters.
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
      // The two UTF-8 bytes go in reverse order because the buffer is filled backwards.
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
    // Takes off nine fractional digits and leaves whole seconds in u. For 90 s, u is 90: "30s" is
    // written, then u / 60 = 1 puts "1m" before it.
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
  // The one form without a unit; a sign before it is allowed.
  if (s == "0") return Duration(0);
  // Catches both empty text and a lone sign.
  if (s.empty()) invalidDuration(orig);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) invalidDuration(orig);
    // Whole part.
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checked before multiplying, so v * 10 plus a digit cannot wrap the 64-bit value; the
      // second check then applies the exact limit.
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
        // Surplus digits are still consumed, so that the unit is found right after them.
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
    // Digits may be absent on one side of the point, as in "1.s" or ".5s", but not on both.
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
    // Dividing the limit tests the product before it is formed, as the product itself could wrap.
    if (v > kMaxMagnitude / unit) invalidDuration(orig);
    v *= unit;
    if (f > 0) {
      // f * unit can exceed 64 bits, hence the wide type. In "1.5h", f = 5 and scale = 10 add
      // 1800000000000 ns to the whole hour.
      v += static_cast<std::uint64_t>(static_cast<Wide>(f) * unit / scale);
      if (v > kMaxMagnitude) invalidDuration(orig);
    }
    total += v;
    if (total > kMaxMagnitude) invalidDuration(orig);
  }
  // A negative span may use the full magnitude 2^63, which becomes INT64_MIN; the check below
  // refuses that same total when positive.
  if (neg) return Duration(static_cast<std::int64_t>(~total + 1));
  if (total > kMaxMagnitude - 1) invalidDuration(orig);
  return Duration(static_cast<std::int64_t>(total));
}

// ---- codecs ------------------------------------------------------------------

void Codec<Time>::read(const JsonValue& j, Time& out) {
  // A null leaves `out` as it was.
  if (j.isNull()) return;
  if (!j.isString()) throw DecodeError::mismatch(j, name);
  out = Time::parse(j.str());
}

// Gives read's verdict on a value without building a Time or throwing.
bool Codec<Time>::accepts(const JsonValue& j) {
  return j.isNull() || (j.isString() && Time::valid(j.str()));
}

void Codec<Duration>::read(const JsonValue& j, Duration& out) {
  if (j.isNumber()) {
    // Read as a 64-bit float, as the wire form is any JSON number; the
    // fraction is cut toward zero and values past the range saturate to
    // the lowest value, as the hardware conversion does.
    const double d = j.number();
    // The range is tested first because converting an out-of-range double to an integer is
    // undefined in C++. Both bounds are powers of two that a double holds exactly, and -2^63
    // itself is in range.
    out.ns = (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
                 ? std::numeric_limits<std::int64_t>::min()
                 : static_cast<std::int64_t>(d);
    return;
  }
  if (j.isString()) {
    try {
      // Rethrown as DecodeError with the same message, so bad span text surfaces as the same error
      // type as bad time text; `out` is not assigned when parsing fails.
      out = Duration::parse(j.str());
    } catch (const std::invalid_argument& e) {
      throw DecodeError(e.what());
    }
    return;
  }
  if (j.kind() == JsonValue::Kind::OutOfRange) throw DecodeError::mismatch(j, name);
  throw DecodeError("invalid duration " + valueText(j));
}

}  // namespace zelk::ds
