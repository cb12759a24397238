// The configuration store: one YAML file with environment overrides.
#pragma once

namespace zelk::cmd {

// Loads the configuration after the command line has been parsed.
void initConfig();

}  // namespace zelk::cmd
