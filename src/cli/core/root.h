// Program start-up: the command tree, the root's persistent flags and the
// reporting of a failed command.
#pragma once

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// Builds the tree, runs the command that `argv` selects and returns the exit status.
int Execute(int argc, char** argv);

// The root of the command tree (built on first use).
cmdline::Command& rootCommand();

// The base name of a program path: the text after the last "/", trailing "/" ignored.
std::string baseProgramName(std::string_view path);

}  // namespace zelk::cmd
