// The custom-session expiry grammar from bytes: every refusal is the
// invalid-expire message of the trimmed text, an accepted text gives the
// same span with blanks around it, and a point in time gives spans that
// differ by exactly the distance of the two clocks asked.
#include <string>

#include "src/cli/cmd/session.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

using zelk::ds::Duration;
using zelk::ds::Time;

ZELK_FUZZ_TARGET(expiration) {
  const std::string text(fuzz::text(data, size));
  const Time now = Time::parse("2030-01-01T00:00:00Z");
  const Time later = Time::parse("2030-01-01T01:00:00Z");
  try {
    const Duration span = zelk::cmd::parseExpiration(text, now);
    if (zelk::cmd::parseExpiration(" \t" + text + "\n ", now) != span)
      fuzz::fail("blanks around the text changed the span");
    const Duration after = zelk::cmd::parseExpiration(text, later);
    const bool clamped =
        span.ns == INT64_MAX || span.ns == INT64_MIN || after.ns == INT64_MAX || after.ns == INT64_MIN;
    if (after != span && !clamped && span.ns - after.ns != Duration::Hour)
      fuzz::fail("a point in time moved with the clock");
  } catch (const zelk::Error& e) {
    const std::string& msg = e.message();
    const std::string tail = " is an invalid expire, must be duration or timestamp";
    if (msg.size() < tail.size() + 2 || msg.front() != '"' ||
        msg.compare(msg.size() - tail.size(), tail.size(), tail) != 0)
      fuzz::fail("refused with another message: " + msg);
  }
  return 0;
}
