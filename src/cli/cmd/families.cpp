#include "src/cli/cmd/families.h"

namespace zelk::cmd {

void registerFamilies(cmdline::Command& root) {
  // Alphabetical by source file, as the start-up order fixes it; version and
  // whoami come last.
  registerAgent(root);
  registerUtil(root);
  registerVersion(root);
}

}  // namespace zelk::cmd
