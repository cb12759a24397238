// The registration steps of every command family, from families.def.
#pragma once

#include "lib/cmdline/cmdline.h"
#include "src/cli/core/root.h"

namespace zelk::cmd {

#define ZELK_FAMILY(name) void register##name(cmdline::Command& root);
#include "src/cli/cmd/families.def"
#undef ZELK_FAMILY

inline constexpr Registration kFamilies[] = {
#define ZELK_FAMILY(name) &register##name,
#include "src/cli/cmd/families.def"
#undef ZELK_FAMILY
};

}  // namespace zelk::cmd
