// The codec of spans that some records carry as bare numbers; only their
// sources include it.
#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/json/json.h"

namespace zelk::ds {

// A span that travels as a bare JSON number of nanoseconds rather than as
// duration text (a rolling upgrade's interval, the compile time-outs).
struct NanosecondsCodec {
  static constexpr std::string_view name = "int64";
  static void write(JsonWriter& w, const Duration& v) { w.value(v.ns); }
  static void read(const JsonValue& j, Duration& out) { Codec<std::int64_t>::read(j, out.ns); }
  static bool empty(const Duration& v) { return v.ns == 0; }
};

}  // namespace zelk::ds
