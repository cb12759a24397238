// The geolocation database's vocabulary: the kinds of location it knows and
// the location record that the suggestion and lookup answers carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "pkg/json/json.h"

namespace zelk::mmdb {

// Travels as its number; any number may arrive.
enum class GeolocationType : std::int64_t { City = 1, Subdivision = 2, Country = 3, Continent = 4 };
std::string_view toString(GeolocationType v);  // fallback "Unknown"

// One location of the location suggestion and lookup answers.
struct GeolocationData {
  std::string city;
  std::string country;
  std::string continent;
  std::int64_t geonameId = 0;
  std::string subdivisionName;
  std::string subdivisionIsoCode;
  GeolocationType type{};
};
ZELK_JSON_RECORD(GeolocationData)

}  // namespace zelk::mmdb

// Formatting a location kind prints its text.
template <>
struct fmt::formatter<zelk::mmdb::GeolocationType> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(zelk::mmdb::GeolocationType v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(zelk::mmdb::toString(v), ctx);
  }
};
