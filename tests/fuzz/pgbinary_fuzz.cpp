// Binary composite rows from bytes: the decoder either gives a value or a
// reason, and a row scanned into a record never reads past its end.
#include <span>
#include <string>
#include <vector>

#include "pkg/ds/agent.h"
#include "pkg/ds/pgbinary.h"
#include "pkg/ds/tag.h"
#include "pkg/json/json.h"
#include "tests/fuzz/fuzz.h"

using namespace zelk::ds;

ZELK_FUZZ_TARGET(pgbinary) {
  const std::span<const std::uint8_t> row(data, size);
  static const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  Json out;
  if (decodeBinaryRecord(row, names, out).empty()) {
    // A decoded row is a JSON value that writes and parses.
    (void)parseJson(encode(out));
  }
  Tag tag;
  (void)scanBinaryToStruct(row, 1, tag);
  Agent agent;
  (void)scanBinaryToStruct(row, 0, agent);
  return 0;
}
