// The fields of the head that the mapping-route records inherit, in their
// order, for the tables of those records; only their sources include it.
// The head's members are the records' own, so its fields splice into each
// record's table as they are: `ZELK_JSON_FIELDS(ASNRoute,
// ZELK_MAPPING_ROUTE_HEAD, field("asnTags", ...))`.
#pragma once

#include "pkg/ds/mapping_route.h"

#define ZELK_MAPPING_ROUTE_HEAD                                                                       \
  field("id", &::zelk::ds::MappingRouteHead::id), field("name", &::zelk::ds::MappingRouteHead::name), \
      field("reject", &::zelk::ds::MappingRouteHead::reject),                                         \
      field("subdecision", &::zelk::ds::MappingRouteHead::subdecision),                               \
      field("createdAt", &::zelk::ds::MappingRouteHead::createdAt),                                   \
      field("updatedAt", &::zelk::ds::MappingRouteHead::updatedAt)
