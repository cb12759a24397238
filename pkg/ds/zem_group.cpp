/*
 * Lists the JSON keys of a group, of its git source and of its state on an agent. ZEMGroup holds
 * the other two records in gitConfig and agentStates, so the three tables together shape one
 * group's JSON. Its compileTimeout stands apart: it names NanosecondsCodec explicitly, its key
 * begins with a capital letter, and it alone is marked omitEmpty.
 */
#include "pkg/ds/zem_group.h"

#include "pkg/ds/detail/nanoseconds.h"

namespace zelk::ds {

// Within this one record "zemGroupID" and "gitRepoId" end differently, and ZGState spells the
// group's key "zemGroupId"; evening them out would change keys that the controller shares.
ZELK_JSON_FIELDS(GitConfig, field("zemGroupID", &GitConfig::zemGroupID),
                 field("gitRepoId", &GitConfig::gitRepoId), field("dir", &GitConfig::dir),
                 field("branch", &GitConfig::branch), field("mainZEM", &GitConfig::mainZEM),
                 field("exclude", &GitConfig::exclude), field("createdAt", &GitConfig::createdAt),
                 field("updatedAt", &GitConfig::updatedAt))

ZELK_JSON_FIELDS(ZGState, field("zemGroupId", &ZGState::zemGroupId), field("agentId", &ZGState::agentId),
                 field("deployed", &ZGState::deployed), field("error", &ZGState::error),
                 field("retries", &ZGState::retries), field("sha", &ZGState::sha),
                 field("rollingUpgrade", &ZGState::rollingUpgrade), field("lastFailed", &ZGState::lastFailed),
                 field("lastRetry", &ZGState::lastRetry), field("deployedAt", &ZGState::deployedAt))

ZELK_JSON_FIELDS(ZEMGroup, field("id", &ZEMGroup::id), field("name", &ZEMGroup::name),
                 field("root", &ZEMGroup::root), field("trackLatest", &ZEMGroup::trackLatest),
                 field("deployed", &ZEMGroup::deployed), field("routingRulesId", &ZEMGroup::routingRulesId),
                 field("createdAt", &ZEMGroup::createdAt), field("updatedAt", &ZEMGroup::updatedAt),
                 field("routingRules", &ZEMGroup::routingRules), field("gitConfig", &ZEMGroup::gitConfig),
                 field("mainZEM", &ZEMGroup::mainZEM), field("includes", &ZEMGroup::includes),
                 field("agentStates", &ZEMGroup::agentStates), field("routerStates", &ZEMGroup::routerStates),
                 field("domains", &ZEMGroup::domains), field("tagSets", &ZEMGroup::tagSets),
                 field<NanosecondsCodec>("CompileTimeout", &ZEMGroup::compileTimeout, omitEmpty))

}  // namespace zelk::ds
