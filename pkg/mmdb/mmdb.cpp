/*
 * Gives the location kinds their text and the location record its JSON keys, which are spelled
 * exactly like the fields.
 */
#include "pkg/mmdb/mmdb.h"

namespace zelk::mmdb {

std::string_view toString(GeolocationType v) {
  switch (v) {
    case GeolocationType::City:
      return "City";
    case GeolocationType::Subdivision:
      return "Subdivision";
    case GeolocationType::Country:
      return "Country";
    case GeolocationType::Continent:
      return "Continent";
  }
  // Reached for numbers outside 1 to 4, such as the 0 that a default-constructed record holds in
  // its type.
  return "Unknown";
}

ZELK_JSON_FIELDS(GeolocationData, field("city", &GeolocationData::city),
                 field("country", &GeolocationData::country), field("continent", &GeolocationData::continent),
                 field("geonameId", &GeolocationData::geonameId),
                 field("subdivisionName", &GeolocationData::subdivisionName),
                 field("subdivisionIsoCode", &GeolocationData::subdivisionIsoCode),
                 field("type", &GeolocationData::type))

}  // namespace zelk::mmdb
