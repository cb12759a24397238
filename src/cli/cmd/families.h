// The registration step of every command family, run once at start-up.
#pragma once

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// Runs every family's registration step, in the fixed order of start-up.
void registerFamilies(cmdline::Command& root);

void registerAgent(cmdline::Command& root);
void registerUtil(cmdline::Command& root);
void registerVersion(cmdline::Command& root);

}  // namespace zelk::cmd
