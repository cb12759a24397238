// A free JSON value that a record passes along without reading it.
//
// A Json member makes the record's header need the whole JSON library, which
// costs every unit that includes the header seconds of compilation; most of
// those units only copy the record or hand it to its codec. FreeJson holds the
// value out of line, so that it is a complete type with only the library's
// forward declarations, and reads and writes exactly as a Json member does:
// null when nothing is held, objects written back with their keys sorted.
// The value is never changed once held, so copies of a record share it: a
// copy walks no tree, however deep the value nests.
//
// A unit that looks inside the value includes <nlohmann/json.hpp> and uses
// value().
#pragma once

#include <memory>
#include <string_view>

#include "pkg/json/json.h"

namespace zelk::ds {

class FreeJson {
 public:
  FreeJson() noexcept;
  FreeJson(Json v);
  FreeJson(const FreeJson& o);
  FreeJson(FreeJson&& o) noexcept;
  FreeJson& operator=(const FreeJson& o);
  FreeJson& operator=(FreeJson&& o) noexcept;
  ~FreeJson();

  // The value held; null when there is none.
  const Json& value() const;

 private:
  std::shared_ptr<const Json> p_;  // null stands for a null value
};

template <>
struct Codec<FreeJson> {
  static constexpr std::string_view name = Codec<Json>::name;
  static void write(JsonWriter& w, const FreeJson& v);
  static void read(const JsonValue& j, FreeJson& out);
  static bool accepts(const JsonValue& j) { return Codec<Json>::accepts(j); }
  static constexpr std::uint8_t takes = detail::kTakesAll;
  static bool empty(const FreeJson& v);
};

}  // namespace zelk::ds
