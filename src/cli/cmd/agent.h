// The agent table, shared with the commands that end by listing agents.
#pragma once

#include <string>
#include <vector>

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// Prints the agent table for the current filter and selection state.
void listAgents(cmdline::Command& c, const std::vector<std::string>& args);

}  // namespace zelk::cmd
