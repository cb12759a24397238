// Helpers shared by the parser's source files; not part of its interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"

namespace cmdline::detail {

using ::cmdline::quote;

// The flags a command shows as its own (local and own persistent) and those it
// inherits from its ancestors, each sorted by long name; hidden ones included.
std::vector<Flag*> localFlags(Command& c);
std::vector<Flag*> inheritedFlags(Command& c);
// The aligned flag table of help texts, one line per visible flag.
std::string flagUsages(const std::vector<Flag*>& flags);

// Children sorted by name.
std::vector<Command*> sortedChildren(const Command& c);

// Writes a whole file; the error names the path and the system's reason.
Status writeFile(const std::string& path, std::string_view content);

}  // namespace cmdline::detail
