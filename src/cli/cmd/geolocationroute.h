// The mapping grammar of the geolocation routes: entries from a
// --geolocation value and from the records of a --geolocation-csv file.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/ds/geolocation_route.h"
#include "src/cli/core/csv.h"

namespace zelk::cmd {

// "name[:geoname_id]:tag_id[~weight]" pieces joined by ","; a reject route
// takes "name[:geoname_id]", its weight kept all the same. The name is kept
// as written, blanks included. How many ":" parts a piece has decides what
// they are: on an ordinary route three parts give name, geoname ID and tag,
// two or four and more give name and tag; on a reject route only two parts
// carry a geoname ID. Throws zelk::Error naming the whole value (the weight
// messages of `separateWeight` name the piece).
std::vector<ds::GeolocationTag> formatGeolocationToTagsCLIInput(std::string_view value,
                                                                const ds::GeolocationRoute& route);

// One entry per record: "name[,geoname ID]" on a reject route, "name,tag
// ID[,weight[,geoname ID]]" otherwise. Throws zelk::Error naming the
// record's number or the field.
std::vector<ds::GeolocationTag> formatGeolocationToTagsCSV(const std::vector<CSVRecord>& records,
                                                           const ds::GeolocationRoute& route);

}  // namespace zelk::cmd
