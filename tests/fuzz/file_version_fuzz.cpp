// File-version selectors from bytes: a selector that parses prints as
// "ID:version" (latest for -1), which parses to the same file and version.
#include <string>

#include "src/cli/core/core.h"
#include "src/cli/core/deploy.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(file_version) {
  const std::string_view text = fuzz::text(data, size);
  zelk::ds::FileVersion f;
  try {
    f = zelk::cmd::getFileVersion(text);
  } catch (const zelk::Error&) {
    return 0;
  }
  if (text.find(':') == std::string_view::npos && f.version != -1) fuzz::fail("a bare ID is not the latest");
  const std::string printed = std::to_string(f.fileId) + ":" + zelk::cmd::parseVersion(f.version);
  try {
    const zelk::ds::FileVersion again = zelk::cmd::getFileVersion(printed);
    if (again.fileId != f.fileId || again.version != f.version)
      fuzz::fail("selector reads back differently: " + printed);
  } catch (const zelk::Error& e) {
    fuzz::fail("printed selector refused: " + printed + ": " + e.what());
  }
  return 0;
}
