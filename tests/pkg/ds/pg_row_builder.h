// Builders of PostgreSQL's binary wire form, as the server sends composite
// columns, for tests of the row decoder and its users.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelk::ds::pgrow {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kJSON = 114,
                               kVarchar = 1043, kTimestamp = 1114, kTimestampTZ = 1184, kJSONB = 3802,
                               kRecord = 2249, kTextArray = 1009, kInt4Array = 1007, kNumeric = 1700;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// `width` bytes, big-endian.
inline Bytes be(std::uint64_t v, int width) {
  Bytes b;
  for (int s = 8 * (width - 1); s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  return b;
}
inline Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Microseconds since 2000-01-01 UTC.
inline Bytes timestamp(std::int64_t micros) {
  return be(static_cast<std::uint64_t>(micros), 8);
}
// The microseconds of timestamp() for a Unix time.
inline std::int64_t sinceY2K(std::int64_t unixSec, std::int64_t micros = 0) {
  return (unixSec - 946684800) * 1000000 + micros;
}

struct Field {
  std::uint32_t oid;
  std::optional<Bytes> value;  // nothing for NULL
};

inline Bytes record(const std::vector<Field>& fields) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(fields.size()));
  for (const Field& f : fields) {
    put32(b, f.oid);
    put32(b, f.value ? static_cast<std::uint32_t>(f.value->size()) : 0xFFFFFFFF);
    if (f.value) b.insert(b.end(), f.value->begin(), f.value->end());
  }
  return b;
}

// A one-dimensional array; nothing in `elements` for a NULL element.
inline Bytes array(std::uint32_t elementOid, const std::vector<std::optional<Bytes>>& elements) {
  Bytes b;
  for (std::uint32_t v : {1u, 0u, elementOid, static_cast<std::uint32_t>(elements.size()), 1u}) put32(b, v);
  for (const auto& e : elements) {
    put32(b, e ? static_cast<std::uint32_t>(e->size()) : 0xFFFFFFFF);
    if (e) b.insert(b.end(), e->begin(), e->end());
  }
  return b;
}

}  // namespace zelk::ds::pgrow
