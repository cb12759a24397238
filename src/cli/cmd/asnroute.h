// The mapping grammar of the ASN routes: entries from a --asn value and from
// the records of a --asn-csv file.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/ds/asn_route.h"
#include "src/cli/core/csv.h"

namespace zelk::cmd {

// "asn:tag_id[~weight]" pieces joined by ","; a reject route takes the bare
// ASN, its weight kept all the same. Every entry carries the route's ID.
// Throws zelk::Error naming the whole value (the weight messages of
// `separateWeight` name the piece).
std::vector<ds::ASNTag> formatASNToTagsCLIInput(std::string_view value, const ds::ASNRoute& route);

// One entry per record: "ASN" on a reject route, "ASN,tag ID[,weight]"
// otherwise. Throws zelk::Error naming the record's number or the field.
std::vector<ds::ASNTag> formatASNToTagsCSV(const std::vector<CSVRecord>& records, const ds::ASNRoute& route);

}  // namespace zelk::cmd
