// Rolling-upgrade --agents and --interval values from bytes, split at the
// first newline: slots take positions 0, 1, 2 … in order, and an interval
// that parses prints as a text that parses to the same span.
#include <stdexcept>
#include <string>

#include "src/cli/cmd/zemgroup_deploy.h"
#include "src/cli/core/core.h"
#include "tests/fuzz/fuzz.h"

ZELK_FUZZ_TARGET(rolling_upgrade) {
  const std::string_view text = fuzz::text(data, size);
  const auto nl = text.find('\n');
  const std::string_view agents = text.substr(0, nl);
  const std::string_view interval = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  try {
    const auto slots = zelk::cmd::parseUpgradeAgents(agents);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].position != static_cast<std::int64_t>(i)) fuzz::fail("slot out of position");
    }
    if (!slots.empty() && agents == "all") fuzz::fail("slots for all agents");
  } catch (const zelk::Error&) {
  }
  try {
    const zelk::ds::Duration d = zelk::cmd::parseUpgradeInterval(interval);
    if (interval.empty() && d.ns != 0) fuzz::fail("an empty interval is not 0");
    if (zelk::ds::Duration::parse(d.toString()) != d) fuzz::fail("interval reads back differently");
  } catch (const zelk::Error&) {
  } catch (const std::invalid_argument& e) {
    fuzz::fail(std::string("printed interval refused: ") + e.what());
  }
  return 0;
}
