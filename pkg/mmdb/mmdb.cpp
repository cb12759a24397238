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
  return "Unknown";
}

}  // namespace zelk::mmdb
