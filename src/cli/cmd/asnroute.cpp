// The ASN routes: routing targets that map a client's autonomous system
// number to tags, on the tag-mapping route template.
#include "src/cli/cmd/asnroute.h"

#include <fmt/format.h>

#include "src/cli/cmd/families.h"
#include "src/cli/core/core.h"
#include "src/cli/core/mapping_route.h"

namespace zelk::cmd {

// Each piece loses its weight before the split at ":", so "8993:1~5" is split as "8993:1" and
// gives two parts. The first piece that fails throws, so a caller gets entries for the whole value
// or none.
std::vector<ds::ASNTag> formatASNToTagsCLIInput(std::string_view value, const ds::ASNRoute& route) {
  // Returns the error instead of throwing it, so the two checks that share this wording build the
  // message only when they fail and the throw stays visible where it happens.
  const auto ordinary = [&] {
    return Error(fmt::format(
        "input: {} does not follow expected format: 8993:1,9993:2(asn:tag_id,asn:tag_id~weight(optional))",
        value));
  };
  std::vector<ds::ASNTag> entries;
  for (std::string_view piece : splitAll(value, ',')) {
    WeightedValue w = separateWeight(piece);
    auto parts = splitAll(w.value, ':');
    ds::ASNTag e;
    e.asnRouteId = route.id;
    e.weight = w.weight;
    // On a reject route "8993" passes and "8993:1" is refused, because the tag would have no
    // meaning there. The entry's tagId is left as constructed.
    if (route.reject) {
      if (parts.size() != 1)
        throw Error(fmt::format("input: {} does not follow expected format: 8992,9993(asn,asn,...)", value));
    } else {
      // Both "8993" (one part) and "8993:1:2" (three) stop here, which also makes the access to
      // parts[1] below valid.
      if (parts.size() != 2) throw ordinary();
      if (!readInteger(parts[1], e.tagId))
        throw Error(
            fmt::format("input: {} does not follow expected format: "
                        "8993:1,9993:2(asn:tag_id,asn:tag_id~(weight(optional))",
                        value));
    }
    // Read last for both route kinds; the count checks above guarantee that parts[0] exists. With
    // "x:y" on an ordinary route the tag's error is therefore the one reported.
    if (!readInteger(parts[0], e.asn)) throw ordinary();
    entries.push_back(std::move(e));
  }
  return entries;
}

// The field count is checked before any field is read, and one bad record discards the whole
// result.
std::vector<ds::ASNTag> formatASNToTagsCSV(const std::vector<CSVRecord>& records, const ds::ASNRoute& route) {
  std::vector<ds::ASNTag> entries;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CSVRecord& fields = records[n];
    // Exactly one field: a record with a tag is refused on a reject route, not cut down to its
    // ASN.
    if (route.reject && fields.size() != 1)
      throw Error(fmt::format("csv line: {} does not comply with expected format of: ASN", n));
    // Two fields are the minimum, since the weight in the third is optional.
    if (!route.reject && fields.size() < 2)
      throw Error(fmt::format(
          "csv line: {} does not comply with expected format of: ASN,tag ID,weight(optional)", n));
    ds::ASNTag e;
    e.asnRouteId = route.id;
    if (!readInteger(fields[0], e.asn)) throw Error(fmt::format("Could not read: {} as ASN", fields[0]));
    // The 1 is the index of the tag field, right after the ASN. A reject entry skips this and
    // keeps the tagId and weight it was constructed with.
    if (!route.reject) readTagAndWeight(fields, 1, e.tagId, e.weight);
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// The flag descriptors below hold pointers to these two strings, so they must stay at namespace
// scope and outlive command parsing.
std::string asnValue;
std::string asnCSV;

const flagType<std::string> kASN{"", "asn", "ASN (<ASN>[:<tag_id>])", "", &asnValue};
const flagType<std::string> kASNCSV{"", "asn-csv", "ASN via CSV", "", &asnCSV};

// Built on the first call and kept for the life of the process, so the reference handed to
// registerMappingRoute stays valid when a command runs later. The two format functions above are
// plugged in as fromValue and fromCSV, one for each flag.
MappingRoute<ds::ASNRoute, ds::ASNTag>& asnRoutes() {
  static MappingRoute<ds::ASNRoute, ds::ASNTag> m{
      .command = "asnroutes",
      .family =
          {
              .path = [](std::string_view id) { return calls().ASNRoutes(id); },
              .word = "ASNRoute",
              .missingTarget = "need at least a filter or an asn ID",
              .noMatch = "no matching ASN routes found",
              .updateQuestion =
                  "Update %d ASN route(s)? This will have an immediate effect on active ASN routes",
              .deleteQuestion = "Delete %d ASN route(s)?",
              .ownerType = "asnroute",
          },
      .column = "ASN-To-Tags",
      .entries = &ds::ASNRoute::asnTags,
      .valueFlag = &kASN,
      .csvFlag = &kASNCSV,
      .fromValue = formatASNToTagsCLIInput,
      .fromCSV = formatASNToTagsCSV,
      .shown = [](const ds::ASNTag& e) { return std::to_string(e.asn); },
      .named = [](const ds::ASNTag& e) { return std::to_string(e.asn); },
      .entryWord = "ASN",
      .subdecisionStep = SubdecisionStep::BeforeMapping,
      .help =
          {
              .list = VerbText{.shortHelp = "List ASN routes",
                               .longHelp = "List ASN routes configurations in the system."},
              .add = VerbText{.shortHelp = "Add new ASN route",
                              .longHelp = "Add a new ASN route to the system."},
              .update =
                  VerbText{
                      .shortHelp = "Update one or more ASN routes",
                      .longHelp = "Update existing ASN routes. Use flags to specify what should be updated."},
              .del = VerbText{.shortHelp = "Remove an ASN route",
                              .longHelp = "Remove one or more ASN routes that are not in use."},
              .inspect = VerbText{.shortHelp = "Inspect one or more ASN routes details",
                                  .longHelp = "Show all related information for ASN routes. (JSON output)."},
          },
  };
  return m;
}

}  // namespace

// The command passed in is not used: the description from asnRoutes carries the command name along
// with its flags and texts.
void registerASNRoute(cmdline::Command&) {
  registerMappingRoute(asnRoutes());
}

}  // namespace zelk::cmd
