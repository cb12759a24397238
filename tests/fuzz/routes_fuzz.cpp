// The grammars of the geolocation and regular-expression routes, from flag
// values and from CSV files, on ordinary and reject routes, and the reject
// route's decision. The first byte picks the grammar and the route's kind;
// the rest is the value or the file. Every refusal must be one of the
// grammars' own messages, and what they accept must hold together.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "src/cli/cmd/geolocationroute.h"
#include "src/cli/cmd/regexproute.h"
#include "src/cli/cmd/rejectroute.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "tests/fuzz/fuzz.h"

namespace {

// Every message the grammars give, "{}" standing for the text they name.
constexpr std::array<std::string_view, 21> kMessages = {
    "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: {}",
    "Could not parse weight from input: {}. Format should be: ...:<tag_id>~<weight>",
    "input: {} does not follow expected format: Location_name:GeonameID)",
    "input: {} does not follow expected format: Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight("
    "optional,...)",
    "input: {} does not follow expected format: "
    "Stockholm:2673730:1,Sweden:2(location_name:geoname_id:tag_id~weight(optional),...)",
    "input: {} does not follow expected format: Stockholm:1,Sweden:2,Europe:3(location_name:tag_id~weight("
    "optional),...)",
    "csv line: {} does not comply with expected reject format of: Location name, Geoname ID(if location name "
    "isn't unique)",
    "csv line: {} does not comply with expected format of: Location name,tag ID,weight(optional),Geoname "
    "ID(if "
    "location name isn't unique)",
    "Could not read: {} as Geoname ID",
    "Could not read: {} as Tag ID",
    "Could not read: {} as weight",
    "input: {} does not follow expected format: ('<header>:\"<regexp>\"[:tag_id~weight(optional)]'",
    "Expected RegExp to start with '\"', started with {}",
    "got {} after regexp, expected end of regexp",
    "Expected tag after regexp, but got {}",
    "Expected ':' after regexp, but got {}",
    "csv line: {} does not comply with expected reject format of: Header, RegExp",
    "csv line: {} does not comply with expected format of: Header,RegExp,tag ID,weight(optional)",
    "decision is not in format <decision-type>:<id>",
    "{} is not a valid decision type",
    "{} is not a valid decision type ID",
};

}  // namespace

ZELK_FUZZ_TARGET(routes) {
  using namespace zelk::cmd;
  if (size == 0) return 0;
  // The first byte carries both choices: the remainder by 5 picks the grammar, and the quotient's
  // parity picks the kind. Byte 7 gives grammar 2 on a reject route (7 / 5 = 1), byte 12 the same
  // grammar on an ordinary one (12 / 5 = 2).
  const unsigned pick = data[0] % 5;
  const bool reject = (data[0] / 5) % 2 == 1;
  // The parameters themselves move past the first byte, so the flag cases and the CSV cases see
  // the same body. The size check above keeps the subtraction from wrapping; a one-byte input
  // leaves an empty body.
  ++data;
  --size;
  const std::string_view input = fuzz::text(data, size);
  static fuzz::MemoryFile file;

  zelk::ds::GeolocationRoute geo;
  // The geolocation case looks for this number in its entries.
  geo.id = 7;
  geo.reject = reject;
  zelk::ds::RegExpRoute rx;
  rx.id = 7;
  rx.reject = reject;
  try {
    switch (pick) {
      case 0: {
        auto entries = formatGeolocationToTagsCLIInput(input, geo);
        // Counting against the comma pieces shows a piece that was dropped, joined to its
        // neighbour or turned into two entries.
        if (entries.size() != fuzz::pieces(input, ','))
          fuzz::fail("geolocation entries are not one per piece");
        for (const auto& e : entries) {
          if (e.geolocationRouteId != 7) fuzz::fail("an entry without the route's ID");
          if (reject && e.tagId != 0) fuzz::fail("a reject entry with a tag");
          if (e.locationName.find_first_of(",:") != std::string::npos) fuzz::fail("a name holding , or :");
        }
        break;
      }
      // The entries are thrown away here, so this case tests only that reading ends, and that a
      // refusal passes the message check in the catch below.
      case 1:
        (void)formatGeolocationToTagsCSV(getLinesFromCSV(file.fill(data, size)), geo);
        break;
      case 2: {
        auto entries = formatRegExpToTagsCLIInput(input, rx);
        if (entries.size() != fuzz::pieces(input, ',')) fuzz::fail("regexp entries are not one per piece");
        for (const auto& e : entries) {
          if (e.header.find(':') != std::string::npos) fuzz::fail("a header holding :");
          // In a flag value the comma separates entries, so an expression that holds one would
          // mean two pieces were joined.
          if (e.regExp.find(',') != std::string::npos) fuzz::fail("an expression holding , from a value");
          // Stricter than the geolocation case, which looks at the tag alone: a weight has no
          // meaning without a tag.
          if (reject && (e.tagId != 0 || e.weight != 0)) fuzz::fail("a reject entry with a tag or weight");
        }
        break;
      }
      case 3:
        (void)formatRegExpToTagsCSV(getLinesFromCSV(file.fill(data, size)), rx);
        break;
      // Grammar 4, the one left over by the remainder.
      default: {
        Decision d = parseDecision(input);
        // Compares two truth values, so it fails both ways: on an empty text that got a type, and
        // on accepted text that got none.
        if (input.empty() != (d.type == zelk::ds::RoutingTypeIdentifier{}))
          fuzz::fail("a decision without type, or an empty one with a type");
        break;
      }
    }
  } catch (const zelk::Error& e) {
    // Only zelk::Error is a refusal; an exception of another type leaves the target uncaught.
    if (!fuzz::oneOf(e.message(), kMessages)) fuzz::fail(e.message());
  }
  return 0;
}
