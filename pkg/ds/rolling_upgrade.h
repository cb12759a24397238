// Rolling upgrades: deployments rolled out agent by agent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/enums.h"
#include "pkg/ds/file.h"
#include "pkg/json/json.h"

namespace zelk::ds {

struct RollingUpgradeAgent {
  std::int64_t zemGroupID = 0;
  std::int64_t agentID = 0;
  std::int64_t position = 0;  // the agent's place in the upgrade order
  RollingUpgradeStatus status{};
  std::string error;
  std::optional<Time> startedAt;
  std::optional<Time> completedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RollingUpgradeAgent)

// A deployment rolled out agent by agent.
struct RollingUpgrade {
  std::int64_t zemGroupID = 0;
  std::string gitSHA;
  FileVersion mainZEM;
  List<FileVersion> includes;
  List<RollingUpgradeAgent> agents;  // in upgrade order
  Duration interval;                 // wait after each agent before the next starts
  bool autoApply = false;            // apply when every agent succeeded
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  std::optional<Time> pausedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(RollingUpgrade)

}  // namespace zelk::ds
