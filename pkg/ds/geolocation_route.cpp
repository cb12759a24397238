#include "pkg/ds/geolocation_route.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(GeolocationTag, field("geolocationRouteId", &GeolocationTag::geolocationRouteId),
                 field("locationName", &GeolocationTag::locationName),
                 field("locationType", &GeolocationTag::locationType),
                 field("geonameId", &GeolocationTag::geonameId), field("tagId", &GeolocationTag::tagId),
                 field("weight", &GeolocationTag::weight), field("tag", &GeolocationTag::tag))

ZELK_JSON_FIELDS(GeolocationRoute, field("id", &GeolocationRoute::id), field("name", &GeolocationRoute::name),
                 field("reject", &GeolocationRoute::reject),
                 field("subdecision", &GeolocationRoute::subdecision),
                 field("createdAt", &GeolocationRoute::createdAt),
                 field("updatedAt", &GeolocationRoute::updatedAt),
                 field("geolocationTags", &GeolocationRoute::geolocationTags))

}  // namespace zelk::ds
