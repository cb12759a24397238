// What the rolling-upgrade commands read from their flags.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/ds/rolling_upgrade.h"

namespace zelk::cmd {

// The agent slots of --agents: one per comma-separated agent ID, at
// positions 0, 1, 2 …; none for an empty value or "all". Throws zelk::Error
// "invalid agent ID: %v".
std::vector<ds::RollingUpgradeAgent> parseUpgradeAgents(std::string_view agents);

// The --interval duration text; 0 for an empty value. Throws zelk::Error
// "invalid interval: %v".
ds::Duration parseUpgradeInterval(std::string_view interval);

}  // namespace zelk::cmd
