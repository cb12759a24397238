/*
 * Binds Command to one set of JSON keys, which serves the request and the result alike.
 */
#include "pkg/ds/command.h"

namespace zelk::ds {

ZELK_JSON_FIELDS(Command, field("command", &Command::command), field("traceID", &Command::traceID),
                 field("agentId", &Command::agentId), field("result", &Command::result),
                 field("status", &Command::status), field("error", &Command::error))

}  // namespace zelk::ds
