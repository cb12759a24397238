// The deployment and rolling-upgrade subcommands of zemgroup.
#include "src/cli/cmd/zemgroup.h"

namespace zelk::cmd {

void registerZemgroupDeploy(cmdline::Command&) {}

}  // namespace zelk::cmd
