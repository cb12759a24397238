// The identity providers' UID-to-role grammar from bytes: an accepted value
// gives one entry per comma piece, whose UID is the piece up to its first
// colon, and reads back from its entries; a refusal is one of the two
// messages.
#include <algorithm>
#include <string>

#include "src/cli/cmd/idp.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(uidrole) {
  const std::string_view value = fuzz::text(data, size);
  try {
    const auto entries = zelk::cmd::parseUIDToRoles(value);
    std::string again;
    std::size_t at = 0;
    for (const auto& e : entries) {
      if (at > value.size()) fuzz::fail("more entries than pieces");
      const std::size_t end = std::min(value.find(',', at), value.size());
      if (value.substr(at, end - at).substr(0, e.uid.size() + 1) != e.uid + ":")
        fuzz::fail("the UID is not the text before the piece's first colon");
      at = end + 1;
      if (!again.empty()) again += ',';
      again += e.uid + ":" + std::to_string(e.roleID);
    }
    if (at != value.size() + 1) fuzz::fail("entries are not one per piece");
    const auto read = zelk::cmd::parseUIDToRoles(again);
    if (read.size() != entries.size()) fuzz::fail("the entries do not read back");
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (read[i].uid != entries[i].uid || read[i].roleID != entries[i].roleID)
        fuzz::fail("an entry reads back differently");
    }
  } catch (const zelk::Error& e) {
    const std::string& msg = e.message();
    const bool format = msg.rfind("Invalid format for UID To Role: [", 0) == 0 && msg.ends_with("]\n");
    if (!format && msg.rfind("parsing \"", 0) != 0) fuzz::fail("refused with another message: " + msg);
  }
  return 0;
}
