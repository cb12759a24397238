// Program start-up: the command tree, the root's persistent flags and the
// reporting of a failed command.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/cmdline/cmdline.h"

namespace zelk::cmd {

// The registration step of one command family: adds its commands and flags
// below the fixed top-level records.
using Registration = void (*)(cmdline::Command& root);

// Builds the tree with the families' registration steps, in the given order,
// runs the command that `argv` selects and returns the exit status.
int Execute(int argc, char** argv, std::span<const Registration> families);

// Builds the command tree anew with the families' registration steps, in the
// given order; rootCommand() returns it from then on. A family that asks for a
// top-level command without a fixed record makes it throw std::logic_error
// naming that command.
cmdline::Command& buildRootCommand(std::span<const Registration> families);

// The root of the command tree (built on first use).
cmdline::Command& rootCommand();

// The base name of a program path: the text after the last "/", trailing "/" ignored.
std::string baseProgramName(std::string_view path);

}  // namespace zelk::cmd
