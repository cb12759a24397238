// The mapping grammar of the CIDR routes and their domain maps: entries from
// the flag values and CSV records, the address-range check, and the Domain
// Maps cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/ds/cidr_route.h"
#include "src/cli/core/csv.h"

namespace zelk::cmd {

// Accepts an IPv4 or IPv6 address, "/" and a prefix length within the
// address's bits, nothing before or after; throws zelk::Error
// "invalid CIDR address: %s" naming the text otherwise.
void checkCIDR(std::string_view text);

// "cidr:tag_id[~weight]" pieces joined by ","; the tag follows the last ":",
// so an IPv6 range keeps its colons. A reject route takes checked ranges
// only. Throws zelk::Error.
std::vector<ds::CIDRTag> formatCIDRToTagsCLIInput(std::string_view value, const ds::CIDRRoute& route);

// One entry per record: a checked "CIDR" on a reject route, "CIDR,tag
// ID[,weight]" otherwise. Throws zelk::Error.
std::vector<ds::CIDRTag> formatCIDRToTagsCSV(const std::vector<CSVRecord>& records,
                                             const ds::CIDRRoute& route);

// One domain map per checked range of each "<FQDN>,<CIDR>..." value, in the
// order given; "*" (or nothing) before the first "," means any domain.
std::vector<ds::DomainMap> formatDomainMapsCLIInput(const std::vector<std::string>& values,
                                                    const ds::CIDRRoute& route);

// The same from the records of a file: "FQDN,CIDR[,CIDR...]".
std::vector<ds::DomainMap> formatDomainMapsCSV(const std::vector<CSVRecord>& records,
                                               const ds::CIDRRoute& route);

// "fqdn: cidr" lines, each ending with a line break, "*" for any domain;
// above ten maps the tenth is followed by "...(%d more entries)".
std::string domainMapsCell(const std::vector<ds::DomainMap>& maps);

}  // namespace zelk::cmd
