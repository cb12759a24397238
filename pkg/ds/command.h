// An administration command run on agents: the request and the result on
// one agent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pkg/json/json.h"

namespace zelk::ds {

// All keys are always written; a request sets only `command`.
struct Command {
  std::string command;  // a command of the cache server's administration tool
  std::string traceID;
  std::int64_t agentId = 0;
  std::string result;  // the command's output on that agent
  std::int64_t status = 0;
  std::optional<std::string> error;  // null when none
};
ZELK_JSON_RECORD(Command)

}  // namespace zelk::ds
