// Geolocation routes: a mapping route from client locations to tags; the routing commands send it back whole
// (as fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/mapping_route.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"
#include "pkg/mmdb/mmdb.h"

namespace zelk::ds {

struct GeolocationTag {
  std::int64_t geolocationRouteId = 0;
  std::string locationName;
  mmdb::GeolocationType locationType{};
  std::int64_t geonameId = 0;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(GeolocationTag)

struct GeolocationRoute : MappingRouteHead {
  List<GeolocationTag> geolocationTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(GeolocationRoute)

}  // namespace zelk::ds
