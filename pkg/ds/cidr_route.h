// CIDR routes: a mapping route from address blocks to tags, with the blocks
// that DNS routing applies per host name; the routing commands send it back whole (as fetched, changed by the
// flags), so it keeps every key it declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/mapping_route.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct CIDRTag {
  std::int64_t cidrRouteId = 0;
  std::string cidr;
  std::int64_t tagId = 0;
  std::int64_t weight = 0;
  Tag tag;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(CIDRTag)

// One CIDR block that DNS routing applies to one host name.
struct DomainMap {
  std::int64_t cidrRouteId = 0;
  std::string fqdn;  // empty for any domain
  std::string cidr;

  std::string_view Table() const;      // the controller's storage table
  std::string_view TableName() const;  // the same as Table()
};
ZELK_JSON_RECORD(DomainMap)

struct CIDRRoute : MappingRouteHead {
  List<CIDRTag> cidrTags;
  List<DomainMap> domainMaps;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(CIDRRoute)

}  // namespace zelk::ds
