/*
 * Maps a rolling upgrade and its per-agent progress entries to JSON. The upgrade nests its file
 * versions and its agents, and it is the one record here that needs a special codec, for its wait
 * interval.
 */
#include "pkg/ds/rolling_upgrade.h"

#include "pkg/ds/detail/nanoseconds.h"

namespace zelk::ds {

// These records spell the group key "zemGroupID", while RouterState uses "zemGroupId"; the two are
// not interchangeable. Start and completion times are optional, so an agent still waiting its turn
// can have neither.
ZELK_JSON_FIELDS(RollingUpgradeAgent, field("zemGroupID", &RollingUpgradeAgent::zemGroupID),
                 field("agentID", &RollingUpgradeAgent::agentID),
                 field("position", &RollingUpgradeAgent::position),
                 field("status", &RollingUpgradeAgent::status), field("error", &RollingUpgradeAgent::error),
                 field("startedAt", &RollingUpgradeAgent::startedAt),
                 field("completedAt", &RollingUpgradeAgent::completedAt))

ZELK_JSON_FIELDS(RollingUpgrade, field("zemGroupID", &RollingUpgrade::zemGroupID),
                 field("gitSHA", &RollingUpgrade::gitSHA), field("mainZEM", &RollingUpgrade::mainZEM),
                 field("includes", &RollingUpgrade::includes), field("agents", &RollingUpgrade::agents),
                 field<NanosecondsCodec>("interval", &RollingUpgrade::interval),
                 field("autoApply", &RollingUpgrade::autoApply),
                 field("createdAt", &RollingUpgrade::createdAt),
                 field("updatedAt", &RollingUpgrade::updatedAt), field("pausedAt", &RollingUpgrade::pausedAt))

}  // namespace zelk::ds
