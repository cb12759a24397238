/*
 * Turns stored database values into durations or JSON text, and checks component kinds against the
 * fixed list. scanDuration and storedJson probe the variant for the alternatives they accept and
 * return at the first match. A value that fits none ends in a ScanError whose message carries
 * dbValueText's rendering of it.
 */
#include "pkg/ds/types.h"

#include <cmath>
#include <limits>

namespace zelk::ds {

std::string dbValueText(const DbValue& v) {
  struct Text {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return formatFloatG(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const DbBytes& b) const {
      std::string out = "[";
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out += ' ';
        // The byte widens to int here, so it prints as a number and not as a character.
        out += std::to_string(b[i]);
      }
      return out + "]";
    }
  };
  return std::visit(Text{}, v);
}

Duration scanDuration(const DbValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return Duration(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    // Cut toward zero; past the range the conversion saturates low.
    const bool out = !(*d < 9223372036854775808.0 && *d >= -9223372036854775808.0);
    // NaN fails both comparisons, so the negated test sends it to the minimum too; 1.9 gives 1,
    // -1.9 gives -1 and 1e19 the minimum.
    return Duration(out ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(*d));
  }
  if (const auto* s = std::get_if<std::string>(&v)) return Duration::parse(*s);
  if (const auto* b = std::get_if<DbBytes>(&v))
    return Duration::parse(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  throw ScanError("invalid duration " + dbValueText(v));
}

namespace detail {

// The view points into v's own text or bytes, or at nullText, so it must not outlive them.
std::string_view storedJson(const DbValue& v, const char* nullText) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<DbBytes>(&v))
    return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  if (std::holds_alternative<std::monostate>(v) && nullText) return nullText;
  throw ScanError("Failed to unmarshal JSONB value:" + dbValueText(v));
}

}  // namespace detail

bool ValidComponentType(std::string_view t) {
  for (std::string_view v : ValidComponentTypes)
    if (t == v) return true;
  return false;
}

}  // namespace zelk::ds
