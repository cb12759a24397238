// --validate values from bytes: a value that is taken sets one of the five
// placements with the fields it needs, and the body reads back alike.
#include <string>

#include "pkg/ds/deploy.h"
#include "src/cli/core/core.h"
#include "src/cli/core/deploy.h"
#include "tests/fuzz/fuzz.h"

namespace ds = zelk::ds;

ZELK_FUZZ_TARGET(deploy_placement) {
  const std::string_view text = fuzz::text(data, size);
  ds::Deploy d;
  try {
    zelk::cmd::setDeployPlacement(d, text);
  } catch (const zelk::Error&) {
    return 0;
  }
  const bool byAgents = d.deployMethod == ds::DeployMethod::Agents;
  const bool byTags = d.deployMethod == ds::DeployMethod::Tag || d.deployMethod == ds::DeployMethod::TagAll;
  if (!byAgents && !byTags && d.deployMethod != ds::DeployMethod::Random &&
      d.deployMethod != ds::DeployMethod::All)
    fuzz::fail("no placement set");
  if (byAgents == d.agents.empty()) fuzz::fail("agents set for another placement, or missing");
  if (byTags == d.filterTags.empty()) fuzz::fail("tag names set for another placement, or missing");
  const ds::Deploy back = ds::decode<ds::Deploy>(ds::encode(d));
  if (back.deployMethod != d.deployMethod || back.agents.size() != d.agents.size() ||
      back.filterTags.size() != d.filterTags.size())
    fuzz::fail("placement reads back differently");
  return 0;
}
