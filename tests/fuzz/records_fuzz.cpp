// Every record family decoded from bytes, alone and as a list: the first
// byte picks the type, the rest is the answer body. What decodes must encode
// to a text that decodes again, and settle on one text, in every layout.
// The types are instantiated in the units of records/.
#include <vector>

#include "tests/fuzz/records_fuzz.h"

namespace {

using records_fuzz::Entry;

const std::vector<Entry>& types() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> v;
    for (auto share : {records_fuzz::fleetRecords(), records_fuzz::debugRecords(),
                       records_fuzz::identityRecords(), records_fuzz::routingRecords()})
      v.insert(v.end(), share.begin(), share.end());
    // Seven bits of the first byte pick the type.
    if (v.size() > 128) fuzz::fail("records_fuzz: more types than the first byte can pick");
    return v;
  }();
  return all;
}

}  // namespace

ZELK_FUZZ_TARGET(records) {
  if (size < 1) return 0;
  const std::size_t pick = data[0] >> 1;
  if (pick >= types().size()) return 0;
  const Entry& e = types()[pick];
  (data[0] & 1 ? e.list : e.one)(fuzz::text(data + 1, size - 1));
  return 0;
}
