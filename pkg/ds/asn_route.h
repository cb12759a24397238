// ASN routes: a mapping route from autonomous system numbers to tags; the routing commands send it back whole
// (as fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/mapping_route.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct ASNTag {
  std::int64_t asnRouteId = 0;
  std::int64_t asn = 0;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;  // used when the subdecision is Weight
  Tag tag;                  // filled by the controller

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ASNTag)

struct ASNRoute : MappingRouteHead {
  List<ASNTag> asnTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ASNRoute)

}  // namespace zelk::ds
