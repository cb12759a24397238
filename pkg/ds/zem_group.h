// ZEM groups: files deployed together, with their per-agent state and git
// source.
//
// The ID suffixes are spelled differently from record to record
// ("zemGroupId" in ZGState, "zemGroupID" elsewhere); the keys are the
// controller's and are kept exactly, and the member names follow them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/ds/domain.h"
#include "pkg/ds/enums.h"
#include "pkg/ds/file.h"
#include "pkg/ds/router.h"
#include "pkg/ds/routing_rule.h"
#include "pkg/ds/tag.h"
#include "pkg/ds/types.h"
#include "pkg/json/json.h"

namespace zelk::ds {

// The git source of a group's files.
struct GitConfig {
  std::int64_t zemGroupID = 0;
  std::int64_t gitRepoId = 0;
  std::string dir;  // inside the repository
  std::string branch;
  std::string mainZEM;  // path of the main file in the repository
  std::string exclude;  // comma-separated regular expressions
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(GitConfig)

// The state of one group on one agent.
struct ZGState {
  std::int64_t zemGroupId = 0;
  std::int64_t agentId = 0;
  bool deployed = false;
  std::string error;
  std::int64_t retries = 0;
  std::string sha;
  ZGRollingUpgradeStatus rollingUpgrade{};
  std::optional<Time> lastFailed;
  std::optional<Time> lastRetry;
  std::optional<Time> deployedAt;

  // The times, or the zero time when absent.
  Time GetLastFailed() const { return lastFailed.value_or(Time{}); }
  Time GetLastRetry() const { return lastRetry.value_or(Time{}); }
  Time GetDeployedAt() const { return deployedAt.value_or(Time{}); }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ZGState)

// A group of ZEM files deployed together.
struct ZEMGroup {
  std::int64_t id = 0;
  std::string name;
  bool root = false;         // root (dedicated) deployment
  bool trackLatest = false;  // follow the latest file versions or git changes
  bool deployed = false;
  std::int64_t routingRulesId = 0;
  std::optional<Time> createdAt;
  std::optional<Time> updatedAt;
  Box<RoutingRules> routingRules;  // the client sends only its ID
  Box<GitConfig> gitConfig;        // absent when the group uses stored files
  FileVersion mainZEM;
  List<FileVersion> includes;
  List<ZGState> agentStates;
  List<RouterState> routerStates;
  List<Domain> domains;     // the client sends only their IDs
  TagSet tagSets;           // each tag given by ID or by name
  Duration compileTimeout;  // set by the controller only

  bool HasGitRepo() const { return gitConfig && gitConfig->gitRepoId > 0; }
  std::int64_t GitRepoID() const { return HasGitRepo() ? gitConfig->gitRepoId : 0; }

  std::string_view Table() const;  // the controller's storage table
};
ZELK_JSON_RECORD(ZEMGroup)

}  // namespace zelk::ds
