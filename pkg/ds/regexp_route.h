// Regular-expression routes: a mapping route from request headers to tags; the routing commands send it back
// whole (as fetched, changed by the flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/mapping_route.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct RegExpTag {
  std::int64_t regExpRouteId = 0;
  std::string regExp;
  std::string header;  // the request header the expression is matched against
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RegExpTag)

struct RegExpRoute : MappingRouteHead {
  List<RegExpTag> regExpTags;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RegExpRoute)

}  // namespace zelk::ds
