// The geolocation routes: routing targets that map a client's location (a
// city, subdivision, country or continent, made unique by its geoname ID
// where names repeat) to tags, on the tag-mapping route template; and the
// two queries of the controller's location database that find the names
// and IDs to use.
#include "src/cli/cmd/geolocationroute.h"

#include <map>

#include <fmt/format.h>

#include "pkg/mmdb/mmdb.h"
#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

// Turns locations typed on the command line or read from CSV records into tag-mapping entries, and
// registers the commands around them. Both parsers build the same entry type, stamped with the
// route's ID, and branch on route.reject, since a reject route maps to no tag. They are plugged
// into the descriptor that geolocationRoutes() builds once, while parsed flag values land in
// variables of this file. The suggestion and lookup handlers stand beside the mapping template:
// each puts its query into the shared filter map before it sends its request, then prints the
// answer as a table.
std::vector<ds::GeolocationTag> formatGeolocationToTagsCLIInput(std::string_view value,
                                                                const ds::GeolocationRoute& route) {
  // Quotes the whole value, not only the faulty piece, beside the expected pattern. The lambda
  // returns the Error instead of throwing it, so each use has to write the throw itself.
  const auto fail = [&](std::string_view format) {
    return Error(fmt::format("input: {} does not follow expected format: {}", value, format));
  };
  std::vector<ds::GeolocationTag> entries;
  for (std::string_view piece : splitAll(value, ',')) {
    // The weight comes off before the split at ':', so it never ends up in the tag text:
    // Sweden:2~5 gives the weight 5 and the parts Sweden and 2.
    WeightedValue w = separateWeight(piece);
    auto parts = splitAll(w.value, ':');
    ds::GeolocationTag e;
    e.geolocationRouteId = route.id;
    e.locationName = std::string(parts[0]);
    e.weight = w.weight;
    if (route.reject) {
      // A bare name passes and keeps the entry's default geoname ID. The size test comes first, so
      // parts[1] is read only when it exists: Stockholm:2673730 stores that ID, Stockholm:abc
      // throws.
      if (parts.size() == 2 && !readInteger(parts[1], e.geonameId)) throw fail("Location_name:GeonameID)");
    } else {
      // Guards the access to parts[1] below: an ordinary route needs a tag, so a bare name such as
      // Sweden stops here.
      if (parts.size() < 2)
        throw fail("Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight(optional,...)");
      // The second part counts as the tag until a third shows that it was a geoname ID.
      // Stockholm:2 gives tag 2; Stockholm:2673730:1 gives geoname ID 2673730 and tag 1.
      std::string_view tag = parts[1];
      if (parts.size() == 3) {
        if (!readInteger(parts[1], e.geonameId))
          throw fail("Stockholm:2673730:1,Sweden:2(location_name:geoname_id:tag_id~weight(optional),...)");
        tag = parts[2];
      }
      if (!readInteger(tag, e.tagId))
        throw fail("Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight(optional),...)");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Checks the width of each record before reading from it, then takes the fields by fixed position.
// The geoname ID is field 1 on a reject route but field 3 on an ordinary one, where tag and weight
// come first. A faulty record throws, and the entries built before it are discarded.
std::vector<ds::GeolocationTag> formatGeolocationToTagsCSV(const std::vector<CSVRecord>& records,
                                                           const ds::GeolocationRoute& route) {
  // An optional number: 0 when the field is missing or empty.
  const auto optional = [](const CSVRecord& fields, std::size_t at, std::int64_t& out, const char* what) {
    // Leaves `out` untouched, so the entry's own default stands. The size test has to come first,
    // as it keeps fields[at] inside the record.
    if (at >= fields.size() || fields[at].empty()) return;
    if (!readInteger(fields[at], out)) throw Error(fmt::format("Could not read: {} as {}", fields[at], what));
  };
  std::vector<ds::GeolocationTag> entries;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CSVRecord& fields = records[n];
    // Beyond name and geoname ID nothing has a meaning on a reject route, so a third field is
    // refused rather than silently dropped.
    if (route.reject && fields.size() > 2)
      throw Error(
          fmt::format("csv line: {} does not comply with expected reject format of: Location name, "
                      "Geoname ID(if location name isn't unique)",
                      n));
    if (!route.reject && fields.size() < 2)
      throw Error(
          fmt::format("csv line: {} does not comply with expected format of: Location name,tag "
                      "ID,weight(optional),Geoname ID(if location name isn't unique)",
                      n));
    ds::GeolocationTag e;
    e.geolocationRouteId = route.id;
    e.locationName = fields[0];
    if (route.reject) {
      optional(fields, 1, e.geonameId, "Geoname ID");
    } else {
      // The record Stockholm,1,5,2673730 gives tag 1, weight 5 and geoname ID 2673730. With
      // Sweden,2 there is no field 3, and the geoname ID keeps its default.
      readTagAndWeight(fields, 1, e.tagId, e.weight);
      optional(fields, 3, e.geonameId, "Geoname ID");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// The flag descriptors below hold the addresses of these variables, so they have to live as long
// as the commands do.
std::string geolocationValue;
std::string geolocationCSV;
// Repeats the default that kMax states; change both together.
std::int64_t maxSuggestions = 10;
std::string geonameIDs;

const flagType<std::string> kGeolocation{"", "geolocation",
                                         "geolocation (<geolocation_type>:<geolocation_name>[:<tag_id>])", "",
                                         &geolocationValue};
const flagType<std::string> kGeolocationCSV{"", "geolocation-csv", "geolocation via CSV", "",
                                            &geolocationCSV};
const flagType<std::int64_t> kMax{
    "", "max",
    "maximum amount of suggestions - this is a soft limit as cities with the same name will not be counted",
    10, &maxSuggestions};
const flagType<std::string> kGeonameIDs{
    "", "geoname-ids", "Find location information based on a specific Geoname ID", "", &geonameIDs};

std::string locationShown(const ds::GeolocationTag& e) {
  return nameID(e.locationName, e.geonameId);
}

// Builds the descriptor on the first call and returns the same object afterwards, so references to
// it stay valid until the program ends.
MappingRoute<ds::GeolocationRoute, ds::GeolocationTag>& geolocationRoutes() {
  static MappingRoute<ds::GeolocationRoute, ds::GeolocationTag> m{
      .command = "geolocationroutes",
      .family =
          {
              .path = [](std::string_view id) { return calls().GeolocationRoutes(id); },
              .word = "GeolocationRoute",
              .missingTarget = "need at least a filter or a geolocation ID",
              .noMatch = "no matching Geolocation routes found",
              .updateQuestion =
                  "Update %d Geolocation route(s)? This will have an immediate effect on active "
                  "Geolocation routes",
              .deleteQuestion = "Delete %d geolocation route(s)?",
              .ownerType = "geolocationroute",
          },
      .column = "Geolocation-To-Tags",
      .entries = &ds::GeolocationRoute::geolocationTags,
      .valueFlag = &kGeolocation,
      .csvFlag = &kGeolocationCSV,
      .fromValue = formatGeolocationToTagsCLIInput,
      .fromCSV = formatGeolocationToTagsCSV,
      .shown = locationShown,
      .named = [](const ds::GeolocationTag& e) { return e.locationName; },
      .entryWord = "Geolocation",
      // A reject route keeps its subdecision: the flag is neither read nor checked.
      .subdecisionStep = SubdecisionStep::BeforeMappingOrdinary,
      .help =
          {
              .list = VerbText{.shortHelp = "List geolocation routes",
                               .longHelp = "List geolocation routes configurations in the system."},
              .add = VerbText{.shortHelp = "Add new geolocation route",
                              .longHelp = "Add a new geolocation route to the system."},
              .update = VerbText{.shortHelp = "Update one or more geolocation routes",
                                 .longHelp = "Update existing geolocation routes. Use flags to specify what "
                                             "should be updated."},
              .del = VerbText{.shortHelp = "Remove an geolocation route",
                              .longHelp = "Remove one or more geolocation routes that are not in use."},
              .inspect =
                  VerbText{
                      .shortHelp = "Inspect one or more geolocation route details",
                      .longHelp = "Show all related information for an geolocation route. (JSON output)."},
          },
  };
  return m;
}

// The location's own name, by its type.
std::string locationName(const mmdb::GeolocationData& d) {
  // There is no default case, so a compiler can warn when the enumeration gains a member. A value
  // outside the four cases falls through to the empty text below.
  switch (d.type) {
    case mmdb::GeolocationType::City:
      return d.city;
    case mmdb::GeolocationType::Subdivision:
      return d.subdivisionName;
    case mmdb::GeolocationType::Country:
      return d.country;
    case mmdb::GeolocationType::Continent:
      return d.continent;
  }
  return {};
}

// args[0] exists because the command is registered with exactly one argument. The filter map is
// replaced as a whole, and it has to be set before the request that carries it.
void geolocationSuggestion(cmdline::Command&, const std::vector<std::string>& args) {
  // The query is the filter's: the request carries it like any filter.
  state().filterMap = {{"name", args[0]}, {"max", std::to_string(maxSuggestions)}};
  auto locations =
      decodePlain<std::vector<mmdb::GeolocationData>>(apiRequest("GET", calls().GeolocationSuggestions()));
  if (locations.empty()) throw Error("no matching locations found");
  TableRows rows;
  for (const auto& d : locations)
    rows.push_back({locationName(d), std::string(mmdb::toString(d.type)), d.subdivisionName, d.country,
                    d.continent, std::to_string(d.geonameId)});
  // The six headings follow the order of the cells pushed above; a new column needs its cell at
  // the same place.
  ppTable({"Suggestions", "Type", "Subdivision", "Country", "Continent", "Geoname ID"}, rows);
}

void geolocationLookup(cmdline::Command&, const std::vector<std::string>&) {
  // The text goes out as typed, without being split or parsed on the client.
  state().filterMap = {{"geoname_ids", geonameIDs}};
  auto locations = decodePlain<std::map<std::int64_t, mmdb::GeolocationData>>(
      apiRequest("GET", calls().GeolocationLookup()));
  if (locations.empty()) throw Error("no information found for requested identifier(s)");
  TableRows rows;
  // The answer is keyed by geoname ID, and std::map iterates in ascending key order, so the rows
  // come out sorted by ID. The ID column is taken from the key, not from the record.
  for (const auto& [id, d] : locations)
    rows.push_back(
        {std::to_string(id), std::string(mmdb::toString(d.type)), d.subdivisionName, d.country, d.continent});
  ppTable({"Geoname ID", "Type", "Subdivision", "Country", "Continent"}, rows);
}

}  // namespace

void registerGeolocationRoute(cmdline::Command&) {
  registerMappingRoute(geolocationRoutes());
  auto& group = topLevel("geolocationroutes");
  auto& suggestions =
      subcommand(group, "suggestions [Name]", {"s", "suggestion", "suggestions"},
                 "Get suggestions based on location name",
                 "Get suggestions based on location name for setting up correct location names",
                 cmdline::ArgRule::exact(1), geolocationSuggestion);
  RegisterCommandFlag(kMax, suggestions);
  auto& lookup = subcommand(group, "geolocationlookup", {"ll", "lookup"}, "Get location information",
                            "Get specific location information based on location flags",
                            cmdline::ArgRule::none(), geolocationLookup);
  RegisterCommandFlag(kGeonameIDs, lookup);
}

}  // namespace zelk::cmd
