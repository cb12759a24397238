// The CIDR routes: routing targets that map a client's address range to
// tags, on the tag-mapping route template, with the domain maps that DNS
// routing answers from.
#include "src/cli/cmd/cidrroute.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

namespace {

// "*" and an empty text stand for any domain, stored as empty.
std::string domainOf(std::string_view text) {
  // domainMapsCell does the reverse and prints an empty name as "*", so both spellings come back
  // to the user as "*".
  return text == "*" ? std::string() : std::string(text);
}

// Shared by the flag and CSV readers. The range is checked before the map is built, so a bad range
// throws and no map for it reaches the caller's list.
ds::DomainMap domainMap(const ds::CIDRRoute& route, const std::string& fqdn, std::string_view cidr) {
  checkCIDR(cidr);
  ds::DomainMap m;
  m.cidrRouteId = route.id;
  m.fqdn = fqdn;
  m.cidr = std::string(cidr);
  return m;
}

}  // namespace

void checkCIDR(std::string_view text) {
  const auto fail = [&] { return Error(fmt::format("invalid CIDR address: {}", text)); };
  auto slash = text.find('/');
  if (slash == std::string_view::npos) throw fail();
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string addr(text.substr(0, slash));
  const std::string_view bits = text.substr(slash + 1);
  // Sixteen bytes hold an IPv6 address, the larger of the two results. The bytes themselves are
  // never read; only the return value counts.
  unsigned char buf[16];
  int maxBits = 0;
  if (inet_pton(AF_INET, addr.c_str(), buf) == 1) {
    maxBits = 32;
  } else if (inet_pton(AF_INET6, addr.c_str(), buf) == 1) {
    maxBits = 128;
  } else {
    throw fail();
  }
  // Digits only (no sign, no blanks), and short enough not to overflow.
  if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string_view::npos)
    throw fail();
  // At most three digits arrive here, so n stays at or below 999. For "24" it goes 2, then 24;
  // leading zeros change nothing, so "024" is also 24.
  int n = 0;
  for (char c : bits) n = n * 10 + (c - '0');
  if (n > maxBits) throw fail();
}

// Builds one entry per comma-separated piece, in the order given. The first bad piece throws, so
// the caller gets either the whole list or nothing.
std::vector<ds::CIDRTag> formatCIDRToTagsCLIInput(std::string_view value, const ds::CIDRRoute& route) {
  std::vector<ds::CIDRTag> entries;
  for (std::string_view piece : splitAll(value, ',')) {
    ds::CIDRTag e;
    e.cidrRouteId = route.id;
    if (route.reject) {
      checkCIDR(piece);
      e.cidr = std::string(piece);
    } else {
      WeightedValue w = separateWeight(piece);
      // The tag follows the last ":", so an IPv6 range keeps its colons.
      auto colon = w.value.rfind(':');
      // The test for a missing colon must stay first: npos + 1 wraps to 0, and the whole text
      // would then be read as the tag ID.
      if (colon == std::string::npos || !readInteger(std::string_view(w.value).substr(colon + 1), e.tagId))
        throw Error(
            fmt::format("input: {} does not follow expected format: "
                        "216.86.96.0/19:1,176.82.0.0/16:2(cidr:tag_id,cidr:tag_id~weight(optional))",
                        value));
      e.cidr = w.value.substr(0, colon);
      e.weight = w.weight;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<ds::CIDRTag> formatCIDRToTagsCSV(const std::vector<CSVRecord>& records,
                                             const ds::CIDRRoute& route) {
  std::vector<ds::CIDRTag> entries;
  // n counts records from zero and appears in the error messages. Blank lines give no record and a
  // quoted field may span lines, so it is an index into the records, not a line position in the
  // file.
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CSVRecord& fields = records[n];
    ds::CIDRTag e;
    e.cidrRouteId = route.id;
    if (route.reject) {
      // Exactly one field is accepted, so a file written for an ordinary route, with tag columns,
      // is refused instead of having its tags dropped.
      if (fields.size() != 1)
        throw Error(fmt::format("csv line: {} does not comply with expected reject format of: CIDR", n));
      checkCIDR(fields[0]);
    } else {
      if (fields.size() < 2)
        throw Error(fmt::format(
            "csv line: {} does not comply with expected format of: CIDR,tag ID,weight(optional)", n));
      // The size check above guarantees fields 0 and 1. Reading starts at field 1, the tag ID,
      // with the optional weight after it.
      readTagAndWeight(fields, 1, e.tagId, e.weight);
    }
    e.cidr = fields[0];
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<ds::DomainMap> formatDomainMapsCLIInput(const std::vector<std::string>& values,
                                                    const ds::CIDRRoute& route) {
  std::vector<ds::DomainMap> maps;
  for (const std::string& value : values) {
    auto pieces = splitAll(value, ',');
    const std::string fqdn = domainOf(pieces[0]);
    // Piece 0 is the domain, so ranges start at 1. A value holding only a domain adds no map.
    for (std::size_t i = 1; i < pieces.size(); ++i) maps.push_back(domainMap(route, fqdn, pieces[i]));
  }
  return maps;
}

std::vector<ds::DomainMap> formatDomainMapsCSV(const std::vector<CSVRecord>& records,
                                               const ds::CIDRRoute& route) {
  std::vector<ds::DomainMap> maps;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CSVRecord& fields = records[n];
    // Unlike the flag form, a record must name at least one range next to its domain.
    if (fields.size() < 2)
      throw Error(fmt::format("csv line: {} does not comply with expected format of: FQDN,CIDRs", n));
    const std::string fqdn = domainOf(fields[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) maps.push_back(domainMap(route, fqdn, fields[i]));
  }
  return maps;
}

std::string domainMapsCell(const std::vector<ds::DomainMap>& maps) {
  constexpr std::size_t kShown = 10;
  std::string cell;
  // With twelve maps, ten lines are printed and then "...(2 more entries)". With exactly ten the
  // loop ends before i reaches kShown, so no count appears.
  for (std::size_t i = 0; i < maps.size(); ++i) {
    // Unlike the mapping column, the count follows only above ten maps.
    if (i == kShown) {
      cell += fmt::format("...({} more entries)", maps.size() - kShown);
      break;
    }
    cell += fmt::format("{}: {}\n", maps[i].fqdn.empty() ? "*" : maps[i].fqdn, maps[i].cidr);
  }
  return cell;
}

namespace {

// Storage behind the four flags below, which hold pointers to it, so it has to live as long as the
// program. Add and update share it. The mapping template reaches the first two through valueFlag
// and csvFlag; domainMapsFromFlags reads the other two.
std::string cidrValue;
std::string cidrCSV;
std::vector<std::string> domainMapValues;
std::string domainMapCSV;

const flagType<std::string> kCIDR{"", "cidr", "CIDR (<CIDR>[:<tag_id>])", "", &cidrValue};
const flagType<std::string> kCIDRCSV{"", "cidr-csv", "CIDR to tag via CSV", "", &cidrCSV};
const flagType<std::vector<std::string>> kDomainMap{
    "",
    "domain-map",
    "Domain Maps for DNS Routing (<FQDN>,<CIDR1>,<CIDR2>...,<CIDRN>)",
    {},
    &domainMapValues};
const flagType<std::string> kDomainMapCSV{"", "domain-map-csv", "Domain maps via CSV", "", &domainMapCSV};

// Domain maps serve DNS answers of ordinary routes only: on a reject route
// the flags are not read and the maps stay as they were. Given flags
// replace every old map, the values' maps first, then the file's.
void domainMapsFromFlags(cmdline::Command& c, ds::CIDRRoute& r) {
  if (r.reject) return;
  // Asks whether the flag was given, not whether its text is empty, so an update without either
  // flag leaves the route's maps alone.
  const bool values = c.changed(std::string(kDomainMap.Long));
  const bool csv = c.changed(std::string(kDomainMapCSV.Long));
  if (!values && !csv) return;
  // Starts as a present, empty list. Flags that yield no map, such as a lone "*", therefore still
  // clear the old maps.
  ds::List<ds::DomainMap> maps = ds::List<ds::DomainMap>::present();
  if (values) {
    auto given = formatDomainMapsCLIInput(domainMapValues, r);
    maps.insert(maps.end(), given.begin(), given.end());
  }
  if (csv) {
    auto read = formatDomainMapsCSV(getLinesFromCSV(domainMapCSV), r);
    maps.insert(maps.end(), read.begin(), read.end());
  }
  // Assigned only after both sources have been read, so an error in a value or in the file leaves
  // the route's maps untouched.
  r.domainMaps = std::move(maps);
}

// The one description of the family, built on first use and kept for the whole run. Most of it
// fills in the shared template; what is particular to CIDR routes is the afterMapping hook, which
// reads the domain map flags, and the verbose column that shows the maps.
MappingRoute<ds::CIDRRoute, ds::CIDRTag>& cidrRoutes() {
  static MappingRoute<ds::CIDRRoute, ds::CIDRTag> m{
      .command = "cidrroutes",
      .family =
          {
              .path = [](std::string_view id) { return calls().CIDRRoutes(id); },
              .word = "CIDRRoute",
              .missingTarget = "need at least a filter or a cidr ID",
              .noMatch = "no matching CIDR routes found",
              .updateQuestion =
                  "Update %d CIDR route(s)? This will have an immediate effect on active CIDR routes",
              .deleteQuestion = "Delete %d CIDR route(s)?",
              .listKeys = {"name", "reject", "subdecision", "cidrTags.cidr", "cidrTags.tagId",
                           "cidrTags.tag.name", "cidrTags.weight"},
              .verboseKeys = {"domainMaps.fqdn", "domainMaps.cidr", "createdAt", "updatedAt"},
              .ownerType = "cidrroute",
          },
      .column = "CIDR-To-Tags",
      .entries = &ds::CIDRRoute::cidrTags,
      .valueFlag = &kCIDR,
      .csvFlag = &kCIDRCSV,
      .fromValue = formatCIDRToTagsCLIInput,
      .fromCSV = formatCIDRToTagsCSV,
      .shown = [](const ds::CIDRTag& e) { return e.cidr; },
      .named = [](const ds::CIDRTag& e) { return e.cidr; },
      .entryWord = "CIDR",
      .subdecisionStep = SubdecisionStep::AfterMapping,
      .afterMapping = domainMapsFromFlags,
      .verboseColumns = {{"Domain Maps", [](const ds::CIDRRoute& r) { return domainMapsCell(r.domainMaps); },
                          Shown::Verbose}},
      .help =
          {
              .list = VerbText{.shortHelp = "List CIDR routes",
                               .longHelp = "List CIDR routes configurations in the system."},
              .add = VerbText{.shortHelp = "Add new CIDR route",
                              .longHelp = "Add a new CIDR route to the system."},
              .update =
                  VerbText{.shortHelp = "Update one or more CIDR routes",
                           .longHelp =
                               "Update existing CIDR routes. Use flags to specify what should be updated."},
              .del = VerbText{.shortHelp = "Remove an CIDR route",
                              .longHelp = "Remove one or more CIDR routes that are not in use."},
              .inspect =
                  VerbText{.shortHelp = "Inspect one or more CIDR routes details",
                           .longHelp = "Show all related information for an CIDR route. (JSON output)."},
          },
  };
  return m;
}

}  // namespace

// The template creates the commands first, then the domain map flags are attached to add and
// update. domainMapsFromFlags looks these flags up by their long names on the command being run.
void registerCIDRRoute(cmdline::Command&) {
  auto commands = registerMappingRoute(cidrRoutes());
  for (cmdline::Command* c : {commands.add, commands.update}) {
    RegisterCommandFlag(kDomainMap, *c);
    RegisterCommandFlag(kDomainMapCSV, *c);
  }
}

}  // namespace zelk::cmd
