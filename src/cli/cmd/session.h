// The expiry grammar of custom sessions.
#pragma once

#include <string_view>

#include "pkg/json/time.h"

namespace zelk::cmd {

// The span from `now` until the expiry that `text` names, white space at
// both ends ignored: a duration text (24h, 1h30m, -1h, 0), or a point in
// time, either YYYY-MM-DD, YYYY-MM-DD h[h], YYYY-MM-DD h[h]:mm or
// YYYY-MM-DD h[h]:mm:ss[.fraction] in the local time zone, or RFC 3339
// (YYYY-MM-DDTh[h]:mm:ss[.fraction] with Z or ±hh:mm). Out-of-range fields
// (month 13, 30 February, hour 24, minute 60) do not match. A point in the
// past gives a negative span; spans beyond the range of a duration are
// clamped to it. Throws zelk::Error with "%q is an invalid expire, must be
// duration or timestamp" of the trimmed text.
ds::Duration parseExpiration(std::string_view text, const ds::Time& now);

}  // namespace zelk::cmd
