// The mapping grammars of the ASN and CIDR routes and of the domain maps,
// from flag values and from CSV files, on ordinary and reject routes. The
// first byte picks the grammar and the route's kind; the rest is the value
// or the file. Every refusal must be one of the grammars' own messages.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/cmd/asnroute.h"
#include "src/cli/cmd/cidrroute.h"
#include "src/cli/core/core.h"
#include "src/cli/core/csv.h"
#include "tests/fuzz/fuzz.h"

namespace {

// Every message the grammars give, "{}" standing for the text they name.
constexpr std::array<std::string_view, 15> kMessages = {
    "Invalid use of ~ for setting weight. Format should be: ...:<tag_id>~<weight>. But is: {}",
    "Could not parse weight from input: {}. Format should be: ...:<tag_id>~<weight>",
    "input: {} does not follow expected format: 8992,9993(asn,asn,...)",
    "input: {} does not follow expected format: 8993:1,9993:2(asn:tag_id,asn:tag_id~weight(optional))",
    "input: {} does not follow expected format: 8993:1,9993:2(asn:tag_id,asn:tag_id~(weight(optional))",
    "input: {} does not follow expected format: "
    "216.86.96.0/19:1,176.82.0.0/16:2(cidr:tag_id,cidr:tag_id~weight(optional))",
    "csv line: {} does not comply with expected format of: ASN",
    "csv line: {} does not comply with expected format of: ASN,tag ID,weight(optional)",
    "csv line: {} does not comply with expected reject format of: CIDR",
    "csv line: {} does not comply with expected format of: CIDR,tag ID,weight(optional)",
    "csv line: {} does not comply with expected format of: FQDN,CIDRs",
    "Could not read: {} as ASN",
    "Could not read: {} as Tag ID",
    "Could not read: {} as weight",
    "invalid CIDR address: {}",
};

}  // namespace

ZELK_FUZZ_TARGET(mapping) {
  using namespace zelk::cmd;
  if (size == 0) return 0;
  const unsigned pick = data[0] % 6;
  const bool reject = (data[0] / 6) % 2 == 1;
  ++data;
  --size;
  const std::string_view input = fuzz::text(data, size);
  static fuzz::MemoryFile file;

  zelk::ds::ASNRoute asn;
  asn.id = 7;
  asn.reject = reject;
  zelk::ds::CIDRRoute cidr;
  cidr.id = 7;
  cidr.reject = reject;
  try {
    switch (pick) {
      case 0: {
        auto entries = formatASNToTagsCLIInput(input, asn);
        if (entries.size() != fuzz::pieces(input, ',')) fuzz::fail("ASN entries are not one per piece");
        break;
      }
      case 1:
        (void)formatASNToTagsCSV(getLinesFromCSV(file.fill(data, size)), asn);
        break;
      case 2: {
        auto entries = formatCIDRToTagsCLIInput(input, cidr);
        if (entries.size() != fuzz::pieces(input, ',')) fuzz::fail("CIDR entries are not one per piece");
        for (const auto& e : entries) {
          if (e.cidrRouteId != 7) fuzz::fail("an entry without the route's ID");
          if (reject && e.tagId != 0) fuzz::fail("a reject entry with a tag");
        }
        break;
      }
      case 3:
        (void)formatCIDRToTagsCSV(getLinesFromCSV(file.fill(data, size)), cidr);
        break;
      case 4: {
        // One --domain-map occurrence per line.
        std::vector<std::string> values;
        for (std::string_view v : splitAll(input, '\n')) values.emplace_back(v);
        auto maps = formatDomainMapsCLIInput(values, cidr);
        std::size_t ranges = 0;
        for (const auto& v : values) ranges += fuzz::pieces(v, ',') - 1;
        if (maps.size() != ranges) fuzz::fail("domain maps are not one per range");
        for (const auto& m : maps) checkCIDR(m.cidr);
        break;
      }
      default:
        (void)formatDomainMapsCSV(getLinesFromCSV(file.fill(data, size)), cidr);
        break;
    }
  } catch (const zelk::Error& e) {
    if (!fuzz::oneOf(e.message(), kMessages)) fuzz::fail(e.message());
  }
  return 0;
}
