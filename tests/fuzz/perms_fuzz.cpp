// The -p/--perms entry grammar from bytes: an accepted entry keeps the text
// before the first colon as its resource type and reads back to the same
// switches; a refused one names the part it refused; the table keeps one
// right per resource type and the later one.
#include <string>

#include "pkg/helpers/fold.h"
#include "src/cli/cmd/role.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(perms) {
  const std::string_view entry = fuzz::text(data, size);
  const auto colon = entry.find(':');
  zelk::cmd::RightsTable table;
  table.put({.resourceType = std::string(entry), .read = true, .write = true});
  try {
    const auto right = zelk::cmd::parsePermEntry(entry);
    if (colon == std::string_view::npos) fuzz::fail("an entry without a colon was accepted");
    if (right.resourceType != entry.substr(0, colon))
      fuzz::fail("the resource type is not the text before the colon");
    const std::string word = std::string(right.read ? "r" : "") + (right.write ? "w" : "");
    const auto again = zelk::cmd::parsePermEntry(right.resourceType + ":" + (word.empty() ? "-" : word));
    if (again.read != right.read || again.write != right.write) fuzz::fail("the switches do not read back");
    table.put(right);
    table.put(right);
    const auto list = table.list();
    for (const auto& r : list) {
      if (r.resourceType == right.resourceType && (r.read != right.read || r.write != right.write))
        fuzz::fail("a later right did not replace the earlier one");
    }
    if (list.size() != 2u) fuzz::fail("the table lost or doubled a right");
  } catch (const zelk::Error& e) {
    const std::string& msg = e.message();
    const bool format = msg.rfind("Invalid format for permissions: ", 0) == 0;
    const bool word = msg.rfind("Invalid permission format: ", 0) == 0;
    if (colon == std::string_view::npos ? !format : !word)
      fuzz::fail("refused with the wrong message: " + msg);
  }
  (void)zelk::helpers::EqualFold(entry, entry.substr(0, colon));
  if (!zelk::helpers::EqualFold(entry, entry)) fuzz::fail("a text differs from itself under folding");
  return 0;
}
