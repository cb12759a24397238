/*
 * Turns the text of a flag override into a typed value and lists the JSON keys of the
 * configuration records. Config::GetOverride picks a parser by dataType; the integer, float and
 * bool parsers return nullopt on bad text, and orFail turns that into an exception that names the
 * flag. A bad duration ends in the same kind of exception by way of a catch.
 */
#include "pkg/ds/configset.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace zelk::ds {
namespace {

constexpr std::string_view kIntHint = "value must be an integer (e.g. 10)";
constexpr std::string_view kFloatHint = "value must be a float (e.g. 10.11)";
constexpr std::string_view kBoolHint = "value must be a boolean ('true' or 'false')";
constexpr std::string_view kDurationHint = "value must be a duration (e.g. 10s)";

// Decimal integer with an optional sign, nothing around it.
std::optional<std::int64_t> parseSigned(std::string_view s, std::int64_t lo, std::int64_t hi) {
  // std::from_chars takes a minus but no plus, so one plus is dropped first. It stays in "+-5",
  // which would otherwise pass as -5, and in a lone "+"; both then fail.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing text, as in "10s". The bounds narrow the 64-bit result:
  // "2147483648" parses but exceeds the int32 limit.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Decimal digits only: no sign.
std::optional<std::uint64_t> parseUnsigned(std::string_view s, std::uint64_t hi) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // For an unsigned type from_chars accepts no sign, so "-1" fails here instead of wrapping to a
  // huge number.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v > hi) return std::nullopt;
  return v;
}

// A floating-point text of the given precision; only a value beyond the
// type's range fails, one too small for it rounds to zero.
template <class F>
std::optional<F> parseFloat(const std::string& s) {
  // strtof and strtod skip leading white space, which the end check below can't notice, so " 1.5"
  // must be refused here.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  char* end = nullptr;
  // The C functions set errno but don't clear it; a stale ERANGE would make the text "inf" fail
  // below.
  errno = 0;
  F v;
  if constexpr (std::is_same_v<F, float>)
    v = std::strtof(s.c_str(), &end);
  else
    v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  // ERANGE can also mean underflow, hence the second test. As a double, "1e400" becomes infinite
  // and fails, while "1e-400" passes.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

// Only the listed spellings count, case included: "True" is true, while "tRUE" and "yes" give
// nullopt.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return std::nullopt;
}

// The parser's result type selects the variant alternative, so an int32 override is held as
// std::int64_t.
template <class T>
OverrideValue orFail(const std::optional<T>& v, std::string_view hint, const std::string& flag) {
  if (!v) throw std::invalid_argument(std::string(hint) + " for " + flag);
  return *v;
}

}  // namespace

// dataType is compared exactly and hasOverride isn't consulted: an empty override of a numeric or
// bool type throws.
OverrideValue Config::GetOverride() const {
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  if (dataType == "int" || dataType == "int64")
    return orFail(parseSigned(override, i64min, i64max), kIntHint, flag);
  if (dataType == "int32") return orFail(parseSigned(override, i32min, i32max), kIntHint, flag);
  if (dataType == "uint" || dataType == "uint64")
    return orFail(parseUnsigned(override, std::numeric_limits<std::uint64_t>::max()), kIntHint, flag);
  if (dataType == "uint32")
    return orFail(parseUnsigned(override, std::numeric_limits<std::uint32_t>::max()), kIntHint, flag);
  if (dataType == "float32") return orFail(parseFloat<float>(override), kFloatHint, flag);
  if (dataType == "float64") return orFail(parseFloat<double>(override), kFloatHint, flag);
  if (dataType == "bool") return orFail(parseBool(override), kBoolHint, flag);
  if (dataType == "string") return override;
  // Duration::parse throws by itself, so its message is replaced to give callers the same form as
  // for the other types.
  if (dataType == "time.duration") {
    try {
      return Duration::parse(override);
    } catch (const std::invalid_argument&) {
      throw std::invalid_argument(std::string(kDurationHint) + " for " + flag);
    }
  }
  // An unknown or empty dataType isn't an error: the override stays unparsed and the caller gets
  // monostate.
  return std::monostate{};
}

// omitEmpty drops a key whose value is empty, so overridable appears only when true. hasOverride
// in Config lacks the mark and is written when false as well.
ZELK_JSON_FIELDS(ConfigValue, field("configSetID", &ConfigValue::configSetID),
                 field("flag", &ConfigValue::flag), field("value", &ConfigValue::value),
                 field("overridable", &ConfigValue::overridable, omitEmpty),
                 field("dataType", &ConfigValue::dataType, omitEmpty),
                 field("description", &ConfigValue::description, omitEmpty))

ZELK_JSON_FIELDS(ConfigSet, field("id", &ConfigSet::id), field("name", &ConfigSet::name),
                 field("type", &ConfigSet::type), field("weight", &ConfigSet::weight),
                 field("components", &ConfigSet::components),
                 field("createdAt", &ConfigSet::createdAt, omitEmpty),
                 field("updatedAt", &ConfigSet::updatedAt, omitEmpty), field("configs", &ConfigSet::configs),
                 field("tags", &ConfigSet::tags))

ZELK_JSON_FIELDS(Config, field("id", &Config::id), field("configSetID", &Config::configSetID),
                 field("hasOverride", &Config::hasOverride), field("type", &Config::type),
                 field("name", &Config::name), field("flag", &Config::flag),
                 field("override", &Config::override), field("value", &Config::value),
                 field("fallbackValue", &Config::fallbackValue, omitEmpty),
                 field("fallbackConfigSetID", &Config::fallbackConfigSetID),
                 field("fallbackSetFrom", &Config::fallbackSetFrom),
                 field("dataType", &Config::dataType, omitEmpty), field("setFrom", &Config::setFrom),
                 field("default", &Config::defaultValue, omitEmpty),
                 field("description", &Config::description, omitEmpty),
                 field("overridable", &Config::overridable, omitEmpty),
                 field("error", &Config::error, omitEmpty), field("detected", &Config::detected),
                 field("createdAt", &Config::createdAt, omitEmpty),
                 field("updatedAt", &Config::updatedAt, omitEmpty))

}  // namespace zelk::ds
