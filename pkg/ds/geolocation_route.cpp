/*
 * Maps geolocation routes and their location tags to JSON, a route's shared mapping fields coming
 * from ZELK_MAPPING_ROUTE_HEAD.
 */
#include "pkg/ds/geolocation_route.h"

#include "pkg/ds/detail/mapping_route_fields.h"

namespace zelk::ds {

// The tag record travels nested beside the plain tagId, and no field is marked omitEmpty.
ZELK_JSON_FIELDS(GeolocationTag, field("geolocationRouteId", &GeolocationTag::geolocationRouteId),
                 field("locationName", &GeolocationTag::locationName),
                 field("locationType", &GeolocationTag::locationType),
                 field("geonameId", &GeolocationTag::geonameId), field("tagId", &GeolocationTag::tagId),
                 field("weight", &GeolocationTag::weight), field("tag", &GeolocationTag::tag))

ZELK_JSON_FIELDS(GeolocationRoute, ZELK_MAPPING_ROUTE_HEAD,
                 field("geolocationTags", &GeolocationRoute::geolocationTags))

}  // namespace zelk::ds
