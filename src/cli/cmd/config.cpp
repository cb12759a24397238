#include "src/cli/cmd/config.h"

namespace zelk::cmd {

void initConfig() {}

}  // namespace zelk::cmd
