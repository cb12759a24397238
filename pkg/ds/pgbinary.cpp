/*
 * Decodes one PostgreSQL composite value in binary form into a JSON object keyed by the caller's
 * names. compositeFields frames each field by type OID and length and hands its bytes to
 * decodeValue, which switches on the OID and recurses through arrayValue or compositeFields for
 * nested values. Reader checks lengths against the bytes left and cuts views into the caller's
 * row, without copying. Failures are thrown as Malformed, gain their location in within, and are
 * returned as text by decodeBinaryRecord, empty on success.
 */
#include "pkg/ds/pgbinary.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace zelk::ds {

namespace {

// Type OIDs of the values that stored records hold.
constexpr std::uint32_t kBool = 16;
constexpr std::uint32_t kName = 19;
constexpr std::uint32_t kInt8 = 20;
constexpr std::uint32_t kInt2 = 21;
constexpr std::uint32_t kInt4 = 23;
constexpr std::uint32_t kText = 25;
constexpr std::uint32_t kJSON = 114;
constexpr std::uint32_t kBPChar = 1042;
constexpr std::uint32_t kVarchar = 1043;
constexpr std::uint32_t kTimestamp = 1114;
constexpr std::uint32_t kTimestampTZ = 1184;
constexpr std::uint32_t kJSONB = 3802;

struct ArrayType {
  std::uint32_t array;
  std::uint32_t element;
};
// Pairs an array type's OID with that of its elements. A new scalar type needs a case in
// decodeValue, and an entry here if arrays of it are to be accepted.
constexpr std::array<ArrayType, 13> kArrayTypes{{
    {1000, kBool},
    {1003, kName},
    {1016, kInt8},
    {1005, kInt2},
    {1007, kInt4},
    {1009, kText},
    {199, kJSON},
    {1014, kBPChar},
    {1015, kVarchar},
    {1115, kTimestamp},
    {1185, kTimestampTZ},
    {3807, kJSONB},
    {2287, kRecordOID},
}};

// Arrays and records inside each other: deep enough for any stored value,
// shallow enough that hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 16;
constexpr std::int32_t kMaxDims = 6;  // the server's own limit
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// Timestamps count microseconds from 2000-01-01 00:00:00 UTC; the largest
// and smallest values stand for infinity.
constexpr std::int64_t kEpoch2000 = 946684800;
constexpr std::int64_t kMaxUnix = 253402300799;  // 9999-12-31T23:59:59Z, the last RFC 3339 second

// Stays inside this namespace: decodeBinaryRecord catches it and returns its text.
struct Malformed {
  std::string what;
};

[[noreturn]] void fail(std::string what) {
  throw Malformed{std::move(what)};
}

// Where a failure happened, prepended as it travels out.
template <class F>
auto within(const std::string& where, F&& f) {
  try {
    return f();
  } catch (Malformed& m) {
    // The innermost call adds its place first, so the text reads from the outside in, as in "field
    // 3: array element 2: bool value of 2 bytes, want 1".
    m.what = where + ": " + m.what;
    throw;
  }
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - pos_; }

  std::span<const std::uint8_t> take(std::size_t n, std::string_view what) {
    // Comparing with left() instead of adding n to pos_ keeps a huge n from wrapping around.
    if (n > left()) fail(fmt::format("{} needs {} bytes, {} left", what, n, left()));
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::uint32_t u32(std::string_view what) {
    auto b = take(4, what);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }
  std::int32_t i32(std::string_view what) { return static_cast<std::int32_t>(u32(what)); }

  // A length-prefixed value: nothing for NULL (-1).
  std::optional<std::span<const std::uint8_t>> value(const std::string& what) {
    const std::int32_t len = i32(what + " length");
    if (len == -1) return std::nullopt;
    // Must precede the cast below, which would turn a negative length into a huge size.
    if (len < 0) fail(fmt::format("{} has the invalid length {}", what, len));
    return take(static_cast<std::size_t>(len), what);
  }

  void expectEnd(std::string_view what) {
    if (left() != 0) fail(fmt::format("{} bytes after the {}", left(), what));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Reads a two's complement integer of 1 to 8 bytes; callers check the size first, since an empty
// span would mean a shift by 64. For FF FE the loop gives 0xFFFE, the shift is 64 - 16 = 48, and
// shifting up and back down yields -2.
std::int64_t bigEndian(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::uint8_t c : b) v = v << 8 | c;
  // Sign-extend from the value's width.
  const unsigned shift = 64 - 8 * static_cast<unsigned>(b.size());
  return static_cast<std::int64_t>(v << shift) >> shift;
}

void expectSize(std::span<const std::uint8_t> v, std::size_t n, std::string_view type) {
  if (v.size() != n) fail(fmt::format("{} value of {} bytes, want {}", type, v.size(), n));
}

std::string_view asText(std::span<const std::uint8_t> v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// Turns the parser's exception into Malformed, so that within can add the place to it.
Json parseJSONValue(std::string_view text) {
  try {
    return parseJson(text);
  } catch (const DecodeError& e) {
    fail(fmt::format("json: {}", e.what()));
  }
}

Json timestamp(std::span<const std::uint8_t> v) {
  expectSize(v, 8, "timestamp");
  const std::int64_t us = bigEndian(v);
  if (us == std::numeric_limits<std::int64_t>::max() || us == std::numeric_limits<std::int64_t>::min())
    fail("infinite timestamp has no time value");
  std::int64_t sec = us / 1000000, frac = us % 1000000;
  // Division truncates toward zero, so times before 2000 leave a negative fraction. For -1
  // microsecond, sec 0 and frac -1 become sec -1 and frac 999999, the last microsecond of 1999.
  if (frac < 0) {
    --sec;
    frac += 1000000;
  }
  sec += kEpoch2000;
  if (sec < Time::kZeroUnix || sec > kMaxUnix) fail("timestamp outside the years 1 to 9999");
  return Time::fromUnix(sec, static_cast<std::int32_t>(frac * 1000)).toString();
}

std::vector<Json> compositeFields(std::span<const std::uint8_t> bytes, std::size_t convert, int depth);
Json decodeValue(std::uint32_t oid, std::span<const std::uint8_t> v, int depth);

Json arrayValue(std::uint32_t element, std::span<const std::uint8_t> v, int depth) {
  Reader r(v);
  const std::int32_t ndim = r.i32("array dimension count");
  if (ndim < 0 || ndim > kMaxDims) fail(fmt::format("array of {} dimensions", ndim));
  const std::int32_t flags = r.i32("array flags");
  if (flags != 0 && flags != 1) fail(fmt::format("invalid array flags {}", flags));
  const std::uint32_t got = r.u32("array element type");
  if (got != element) fail(fmt::format("array of type OID {} holds elements of type OID {}", element, got));
  std::vector<std::size_t> dims;
  // No dimensions means an empty array; otherwise 1 is the neutral start for the product of the
  // sizes.
  std::size_t total = ndim == 0 ? 0 : 1;
  for (std::int32_t d = 0; d < ndim; ++d) {
    const std::int32_t size = r.i32("array dimension size");
    r.i32("array lower bound");
    if (size < 0) fail(fmt::format("array dimension of size {}", size));
    // Every element takes at least its 4-byte length: a count beyond that
    // is refused before anything is reserved for it.
    const auto n = static_cast<std::size_t>(size);
    // Dividing avoids an overflow in the product. With total 2 and 40 bytes left, a size of 5
    // passes (40 / 4 / 5 = 2) and a size of 6 is refused (1).
    if (n != 0 && total > r.left() / 4 / n) fail("array holds more elements than its bytes");
    total *= n;
    dims.push_back(n);
  }
  // Needed again after the loop, where left() still counted the headers of later dimensions.
  if (total > r.left() / 4) fail("array holds more elements than its bytes");
  // A zero size in one dimension collapses the whole: sizes 2 and 0 give [], not [[], []].
  if (total == 0) {
    r.expectEnd("array");
    return Json::array();
  }
  std::size_t index = 0;
  // Elements lie in one flat run with the last dimension varying fastest, so a depth-first walk
  // reads them in order: for sizes 2 and 3, elements 1 to 3 form the first inner array and 4 to 6
  // the second.
  auto level = [&](auto& self, std::size_t d) -> Json {
    Json out = Json::array();
    for (std::size_t i = 0; i < dims[d]; ++i) {
      if (d + 1 < dims.size()) {
        out.push_back(self(self, d + 1));
        continue;
      }
      const std::string what = fmt::format("array element {}", ++index);
      const auto bytes = r.value(what);
      out.push_back(bytes ? within(what, [&] { return decodeValue(element, *bytes, depth + 1); }) : Json());
    }
    return out;
  };
  Json out = level(level, 0);
  r.expectEnd("array");
  return out;
}

Json decodeValue(std::uint32_t oid, std::span<const std::uint8_t> v, int depth) {
  // Fields of the row are at depth 0, and each enclosing array or record adds one, so depth 16
  // still passes and 17 fails.
  if (depth > kMaxDepth) fail("values nested too deeply");
  switch (oid) {
    case kBool:
      expectSize(v, 1, "bool");
      return v[0] != 0;
    case kInt2:
      expectSize(v, 2, "int2");
      return bigEndian(v);
    case kInt4:
      expectSize(v, 4, "int4");
      return bigEndian(v);
    case kInt8:
      expectSize(v, 8, "int8");
      return bigEndian(v);
    case kText:
    case kName:
    case kBPChar:
    case kVarchar:
      return std::string(asText(v));
    case kJSON:
      return parseJSONValue(asText(v));
    case kJSONB:
      if (v.empty()) fail("jsonb value without its version");
      if (v[0] != 1) fail(fmt::format("jsonb version {}", v[0]));
      return parseJSONValue(asText(v.subspan(1)));
    case kTimestamp:
    case kTimestampTZ:
      return timestamp(v);
    case kRecordOID: {
      // A nested record carries no field names in its bytes, so it becomes an array by position.
      Json out = Json::array();
      for (Json& f : compositeFields(v, kAll, depth + 1)) out.push_back(std::move(f));
      return out;
    }
    default:
      for (const ArrayType& a : kArrayTypes)
        if (a.array == oid) return arrayValue(a.element, v, depth);
      fail(fmt::format("unsupported type OID {}", oid));
  }
}

// The fields of a composite value, the first `convert` of them converted
// (the rest framed only).
std::vector<Json> compositeFields(std::span<const std::uint8_t> bytes, std::size_t convert, int depth) {
  Reader r(bytes);
  const std::int32_t count = r.i32("field count");
  if (count < 0) fail(fmt::format("negative field count {}", count));
  // A field takes at least 8 bytes (type and length).
  if (static_cast<std::size_t>(count) > r.left() / 8)
    fail(fmt::format("{} fields cannot fit in {} bytes", count, r.left()));
  std::vector<Json> fields;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string what = fmt::format("field {}", i + 1);
    const std::uint32_t oid = r.u32(what + " type");
    const auto value = r.value(what);
    // Surplus fields are still read, so that expectEnd can check the whole row, but their types
    // are not looked at.
    if (fields.size() == convert) continue;
    fields.push_back(value ? within(what, [&] { return decodeValue(oid, *value, depth); }) : Json());
  }
  r.expectEnd("last field");
  return fields;
}

}  // namespace

std::string decodeBinaryRecord(std::span<const std::uint8_t> row, std::span<const std::string> names,
                               Json& out) {
  out = Json::object();
  try {
    // Fields reach `out` only after all of them are decoded, so a failure leaves it an empty
    // object. A row with fewer fields than names leaves the remaining names without a key.
    std::vector<Json> fields = compositeFields(row, names.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) out[names[i]] = std::move(fields[i]);
  } catch (const Malformed& m) {
    return "binary record: " + m.what;
  }
  return {};
}

}  // namespace zelk::ds
