#include "pkg/ds/debug.h"

#include <cmath>

#include "pkg/file/file.h"
#include "pkg/log/log.h"

namespace zelk::ds {

namespace {

// JSON has no form for these; the encoder's own text for them.
std::string unsupportedValue(double d) {
  if (std::isnan(d)) return "json: unsupported value: NaN";
  return d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
}

}  // namespace

std::string InternalUsage::Hash(std::string_view text) const {
  // A fresh, present map: an empty series encodes as {}, not null.
  auto points = Map<std::int64_t, InternalUsagePoint>::present();
  for (const auto& [key, point] : p) {
    if (!std::isfinite(point.a)) {
      log::Errorf("failed to marshal json for internal usage: {}", unsupportedValue(point.a));
      return "";
    }
    points[key] = InternalUsagePoint{std::nullopt, point.a, point.p};
  }
  std::string bytes = encode(points);
  bytes += text;
  return file::SHABuf(bytes);
}

}  // namespace zelk::ds
