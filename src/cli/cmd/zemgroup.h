// The ZEM group family, shared by its two sources: the group commands and the
// deployment and rolling-upgrade commands.
#pragma once

#include <string>
#include <vector>

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// Adds the deployment and rolling-upgrade subcommands to the zemgroup command.
void registerZemgroupDeploy(cmdline::Command& zemgroup);

}  // namespace zelk::cmd
