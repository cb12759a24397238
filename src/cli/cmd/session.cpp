// The sessions family: list, inspect and delete the controller's sessions,
// and create long-lived custom sessions whose token set is printed once and
// never stored.
#include "src/cli/cmd/session.h"

#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pkg/auth/jwtset.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/session.h"
#include "pkg/json/json.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/family.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

namespace {

// Returns a view into the caller's text, so that text must outlive the result. Blank input gives
// an empty view, and the early return also keeps npos out of the length computed below.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Compares against ASCII digits directly, so the result does not depend on the locale and a
// negative char is simply not a digit.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `n` digits at `i`.
bool fixedDigits(std::string_view s, std::size_t& i, std::size_t n, int& out) {
  // The subtraction is unsigned and needs i <= s.size(). That holds because the parsing helpers
  // only move i past characters they have read.
  if (s.size() - i < n) return false;
  out = 0;
  // "2024" builds up as 2, 20, 202, 2024. On a non-digit, i may already have moved, so a caller
  // has to give up after a failure and not try another form from there.
  for (std::size_t k = 0; k < n; ++k, ++i) {
    if (!isDigit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Reads one or two digits at `i`.
bool hourDigits(std::string_view s, std::size_t& i, int& out) {
  // Takes at most two digits: "7:30" gives 7 and stops at the colon, while "123" gives 12 and
  // leaves the 3 for the caller to reject.
  if (i >= s.size() || !isDigit(s[i])) return false;
  out = s[i++] - '0';
  if (i < s.size() && isDigit(s[i])) out = out * 10 + (s[i++] - '0');
  return true;
}

// Moves i only on a match, so localPoint can also use it to probe for an optional part without
// losing its place.
bool literal(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but
// 28 in 1900.
int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Gives the seconds east of UTC at that instant, with daylight saving included. If the conversion
// fails, the answer is 0, so the time is then read as UTC.
std::int64_t offsetAt(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

// The instant of a wall-clock time in the local time zone: the wall time
// less the offset in force at the instant it gives, looked up again when
// that instant lies across a change of offset.
std::int64_t localToUnix(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as if they were UTC, which gives a first guess that is off by the
  // zone's offset.
  const std::time_t wall = timegm(&tm);
  const std::int64_t first = offsetAt(wall);
  // Say the zone goes from UTC+1 to UTC+2 at 01:00 UTC and the wall time is 01:30 that day. The
  // first lookup, at 01:30 UTC, finds +2 and gives 23:30 UTC of the day before. The second lookup
  // there finds +1, so the result is 00:30 UTC, which is 01:30 local.
  return wall - offsetAt(static_cast<std::time_t>(wall - first));
}

// YYYY-MM-DD, then optionally a blank and h[h], h[h]:mm or h[h]:mm:ss with
// an optional fraction, read in the local time zone.
std::optional<ds::Time> localPoint(std::string_view s) {
  std::size_t i = 0;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!fixedDigits(s, i, 4, year) || !literal(s, i, '-') || !fixedDigits(s, i, 2, month) ||
      !literal(s, i, '-') || !fixedDigits(s, i, 2, day))
    return std::nullopt;
  // Without a time part, the clock fields stay zero and a bare date means local midnight at its
  // start.
  std::int32_t nanos = 0;
  if (i < s.size()) {
    if (!literal(s, i, ' ') || !hourDigits(s, i, hour)) return std::nullopt;
    if (literal(s, i, ':')) {
      if (!fixedDigits(s, i, 2, minute)) return std::nullopt;
      if (literal(s, i, ':')) {
        if (!fixedDigits(s, i, 2, second)) return std::nullopt;
        if (literal(s, i, '.')) {
          int digits = 0;
          // Digits past the ninth are read but dropped, so the fraction is cut to nanoseconds and
          // not rounded.
          for (; i < s.size() && isDigit(s[i]); ++i, ++digits)
            if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
          if (digits == 0) return std::nullopt;
          // Scales a short fraction to nanoseconds: ".5" leaves nanos at 5 after one digit, and
          // eight more steps make it 500000000.
          for (; digits < 9; ++digits) nanos *= 10;
        }
      }
    }
  }
  // Any text left over makes the whole input invalid, including a trailing zone such as "Z", which
  // is left to zonedPoint.
  if (i != s.size()) return std::nullopt;
  // The month is tested before daysIn is called, since the || chain stops at the first true test
  // and daysIn cannot take a month outside 1 to 12. Hour 24 and second 60 are refused.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  return ds::Time::fromUnix(localToUnix(year, month, day, hour, minute, second), nanos);
}

// RFC 3339, whose hour may also be written with one digit.
std::optional<ds::Time> zonedPoint(std::string_view s) {
  std::string text(s);
  // Turns "2024-05-01T7:30:00Z" into "2024-05-01T07:30:00Z". The length test comes first because
  // it guards the three index reads.
  if (text.size() > 12 && text[10] == 'T' && isDigit(text[11]) && text[12] == ':')
    text.insert(text.begin() + 11, '0');
  try {
    return ds::Time::parse(text);
  } catch (const ds::DecodeError&) {
    return std::nullopt;
  }
}

ds::Duration between(const ds::Time& from, const ds::Time& to) {
  const std::int64_t seconds = to.unixSec - from.unixSec;
  std::int64_t ns = 0;
  // An int64_t holds about 292 years in nanoseconds. A longer span is clamped to the largest or
  // smallest value according to its direction, instead of overflowing. From 10.9 s to 12.1 s, the
  // seconds give 2000000000 and the nanoseconds take off 800000000, leaving 1.2 s. A point before
  // `from` gives a negative duration.
  if (__builtin_mul_overflow(seconds, ds::Duration::Second, &ns) ||
      __builtin_add_overflow(ns, std::int64_t{to.nsec} - from.nsec, &ns))
    ns = seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return ds::Duration(ns);
}

}  // namespace

// Tries a duration first, then a local timestamp, then a zoned one, and takes the first that
// parses. Timestamps are turned into the span from `now`, which the caller supplies, so the result
// is a duration in every case. Text that fits none of the forms ends in an Error quoting the
// trimmed input.
ds::Duration parseExpiration(std::string_view text, const ds::Time& now) {
  const std::string_view t = trimmed(text);
  try {
    return ds::Duration::parse(t);
  } catch (const std::invalid_argument&) {
  }
  if (auto point = localPoint(t)) return between(now, *point);
  if (auto point = zonedPoint(t)) return between(now, *point);
  throw Error(fmt::format("{} is an invalid expire, must be duration or timestamp", quote(t)));
}

namespace {

struct CreateFlags {
  std::string expire;
  std::string label;
  std::int64_t role = 0;
};

// The flags keep pointers into this object, so it must outlive registration. Being static, it is
// also the same object that createSession reads later.
CreateFlags& createFlags() {
  static CreateFlags f;
  return f;
}

// A role ID of 0 stands for no role and leaves the cell empty.
std::string roleCell(const ds::Session& s) {
  return s.role.id != 0 ? nameID(s.role.name, s.role.id) : std::string();
}

// Sets no update question and no flags: registerSession supplies no texts for add or update, and
// create has its own handler.
const Family<ds::Session>& sessions() {
  using ds::Session;
  static const Family<Session> f{
      .path = [](std::string_view id) { return calls().Sessions(id); },
      .word = "session",
      .missingTarget = "need at least a filter or Session ID",
      .noMatch = "no matching sessions found",
      .deleteQuestion = "Delete %d session(s)?",
      .columns =
          {
              {"ID", &Session::id},
              {"Account", [](const Session& s) { return nameID(s.account.name, s.account.id); }},
              {"Organization", [](const Session& s) { return nameID(s.org.name, s.org.id); }},
              {"Label", &Session::label},
              {"Kind", [](const Session& s) { return std::string(ds::toString(s.kind)); }},
              {"Role", roleCell},
              {"Expire", [](const Session& s) { return formatTime(s.expire); }},
          },
  };
  return f;
}

// The token set answered is printed once, in full: handing it over is what
// the command is for. It is not stored; the client's own session stays.
void createSession(cmdline::Command& c, const std::vector<std::string>&) {
  const auto& f = createFlags();
  // Flags that were not typed fall back to an empty text or role 0. A timestamp is converted
  // against the current time here, so the request carries a duration and not a date.
  const ds::Duration expire =
      parseExpiration(c.changed("expire") ? f.expire : std::string(), ds::Time::now());
  ds::CustomSession body{.expire = expire.toString(),
                         .label = c.changed("label") ? f.label : std::string(),
                         .roleID = c.changed("role") ? f.role : 0};
  ppInspect(decodeBody<auth::JWTSet>(sendRecord("POST", calls().Sessions(), body)));
}

}  // namespace

void registerSession(cmdline::Command&) {
  auto& group = topLevel("session");
  standardVerbs(group, sessions(),
                {
                    .list = VerbText{.shortHelp = "List sessions",
                                     .longHelp = "List all sessions for the organization/system.",
                                     .verbose = false},
                    .del = VerbText{.shortHelp = "Delete an session.",
                                    .longHelp = "Delete an session. All its permissions and sessions will be "
                                                "revoked."},
                    .inspect = VerbText{.shortHelp = "Inspect session details for one or more sessions",
                                        .longHelp = "Inspect details of one or more sessions (JSON output)."},
                });

  // Must stay a reference: with a copy, the flags would write into a local that is gone by the
  // time createSession runs.
  auto& f = createFlags();
  auto& create = subcommand(group, "create [session-id,... | -f]", {"c"}, "Create a custom session",
                            "Create a custom session that can be used as a long lived token/session.",
                            cmdline::ArgRule::none(), createSession);
  RegisterCommandFlag(
      flagType<std::string>{"e", "expire",
                            "Token expiration (e.g. 1h, 30m, 10s) or date ('YYYY-MM-DDThh:mm:ssZ' for UTC, "
                            "'YYYY-MM-DD hh:mm:ss', 'YYYY-MM-DD hh:mm', YYYY-MM-DD, YYYY-MM, YYYY)",
                            "", &f.expire},
      create);
  RegisterCommandFlag(
      flagType<std::string>{"l", "label", "Session label to identify custom sessions", "", &f.label}, create);
  RegisterCommandFlag(flagType<std::int64_t>{"", "role", "Role ID", 0, &f.role}, create);
}

}  // namespace zelk::cmd
