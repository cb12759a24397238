#include "pkg/json/free.h"

#include <nlohmann/json.hpp>

namespace zelk::ds {

FreeJson::FreeJson() noexcept = default;
FreeJson::FreeJson(Json v) : p_(v.is_null() ? nullptr : std::make_shared<const Json>(std::move(v))) {}
FreeJson::FreeJson(const FreeJson& o) = default;
FreeJson::FreeJson(FreeJson&& o) noexcept = default;
FreeJson& FreeJson::operator=(const FreeJson& o) = default;
FreeJson& FreeJson::operator=(FreeJson&& o) noexcept = default;
FreeJson::~FreeJson() = default;

const Json& FreeJson::value() const {
  static const Json null;
  return p_ ? *p_ : null;
}

void Codec<FreeJson>::write(JsonWriter& w, const FreeJson& v) {
  Codec<Json>::write(w, v.value());
}

void Codec<FreeJson>::read(const JsonValue& j, FreeJson& out) {
  Json v;
  Codec<Json>::read(j, v);
  out = FreeJson(std::move(v));
}

bool Codec<FreeJson>::empty(const FreeJson& v) {
  return Codec<Json>::empty(v.value());
}

}  // namespace zelk::ds
