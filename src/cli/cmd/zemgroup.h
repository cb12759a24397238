// The ZEM group family, shared by its two sources: the group commands and the
// deployment and rolling-upgrade commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/ds/zem_group.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

// Adds the deployment and rolling-upgrade subcommands to the zemgroup command.
void registerZemgroupDeploy(cmdline::Command& zemgroup);

// The target resolver: the groups of the filter and of the argument's
// comma-separated IDs, every one recorded in `selectedIDs`.
std::vector<ds::ZEMGroup> getZGs(const std::vector<std::string>& args);

// The group table for the current filter and selection state. Pass the
// running command.
void listZEMGroupsWithZGs(cmdline::Command& c);

// The group list that closes a change: the selected groups, fetched without
// the filter, never a no-match failure.
void closingListZEMGroups(cmdline::Command& c);

// --rr of add, update and rr-validate: one descriptor, one variable. The
// other flags shared with the deployment commands (--root, --git-branch,
// --git-tag) are the deploy request's, in src/cli/core/deploy.h.
const flagType<std::int64_t>& zgRoutingRuleFlag();

// Tag sets from -t texts, one set per text: "id=1,2" gives tags holding only
// IDs, "name=prod,eu" tags holding only names (empty pieces included); text
// after a second "=" is ignored. Throws zelk::Error.
ds::TagSet parseTagSets(const std::vector<std::string>& texts);

// Comma-separated domain IDs as domains holding only their IDs; an empty text
// gives an empty (present) list. Throws zelk::Error.
ds::List<ds::Domain> parseDomainList(std::string_view text);

}  // namespace zelk::cmd
