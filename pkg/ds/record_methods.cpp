// Methods of single records that the controller uses on its side: an
// invalidation's error list and running time, a loaded configuration's
// checksum, a domain's wildcard test.
#include <limits>
#include <mutex>

#include "pkg/ds/agent.h"
#include "pkg/ds/domain.h"
#include "pkg/ds/invalidation.h"
#include "pkg/file/file.h"
#include "pkg/helpers/helpers.h"

namespace zelk::ds {

namespace {

constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinNs = std::numeric_limits<std::int64_t>::min();

// `to` minus `from` in nanoseconds, held at the int64 bounds when the span
// is longer than they reach.
std::int64_t spanNs(const Time& from, const Time& to) {
  std::int64_t secs = 0, ns = 0;
  if (__builtin_sub_overflow(to.unixSec, from.unixSec, &secs) ||
      __builtin_mul_overflow(secs, Duration::Second, &ns) ||
      __builtin_add_overflow(ns, static_cast<std::int64_t>(to.nsec) - from.nsec, &ns))
    return to.before(from) ? kMinNs : kMaxNs;
  return ns;
}

// To the nearest multiple of `m` (> 0), halves away from zero, held at the
// int64 bounds.
std::int64_t roundTo(std::int64_t d, std::int64_t m) {
  std::int64_t r = d % m;
  auto lessThanHalf = [m](std::int64_t x) {
    return static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(m);
  };
  std::int64_t out = 0;
  if (d < 0) {
    r = -r;
    if (lessThanHalf(r)) return d + r;
    return __builtin_sub_overflow(d, m - r, &out) ? kMinNs : out;
  }
  if (lessThanHalf(r)) return d - r;
  return __builtin_add_overflow(d, m - r, &out) ? kMaxNs : out;
}

}  // namespace

void Invalidation::AppendDranthErr(std::string text) {
  std::unique_lock guard(lock.mutex);
  dranthErrors.push_back(std::move(text));
}

Duration Invalidation::CalcDuration(const Time& now) const {
  if (id == 0 || !createdAt) return Duration(0);
  const bool ended = state == InvalidationState::Completed || state == InvalidationState::Failed;
  if (ended && !updatedAt) return Duration(0);
  return Duration(roundTo(spanNs(*createdAt, ended ? *updatedAt : now), Duration::Millisecond));
}

std::string LoadedZEM::HashCode() const {
  std::string text = name;
  text += label ? "true" : "false";
  text += zemName;
  text += temp;
  text += status;
  text += state;
  text += formatFloatG(busy);
  return file::SHABuf(text);
}

bool Domain::IsWildcard() const {
  return helpers::IsWildcardFQDN(fqdn);
}

}  // namespace zelk::ds
