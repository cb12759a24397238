// The field table of a block that records embed; only the sources of
// the embedding records include it.
#pragma once

#include "pkg/ds/debug.h"

namespace zelk::ds {

// The strings are the keys on the wire, so renaming a member leaves the JSON alone while changing
// a string does not. Two keys differ from their members: cpus travels as "CPUs" and cpuThreads as
// "CPUThreads". These keys sit beside those of the embedding record, so neither side may reuse a
// name of the other. A member added to Debug needs an entry here too, or its value is lost when
// the answer is written out again.
ZELK_JSON_TABLE(Debug, field("version", &Debug::version), field("revision", &Debug::revision),
                field("memory", &Debug::memory), field("gcQuantile", &Debug::gcQuantile),
                field("gcLast", &Debug::gcLast), field("gcSum", &Debug::gcSum),
                field("gcCount", &Debug::gcCount), field("CPUs", &Debug::cpus),
                field("CPUThreads", &Debug::cpuThreads), field("runtimeVersion", &Debug::runtimeVersion),
                field("taskCount", &Debug::taskCount), field("natsConnected", &Debug::natsConnected),
                field("natsMaxPayload", &Debug::natsMaxPayload), field("natsServers", &Debug::natsServers),
                field("natsNumSubscriptions", &Debug::natsNumSubscriptions),
                field("natsInMsgs", &Debug::natsInMsgs), field("natsOutMsgs", &Debug::natsOutMsgs),
                field("natsInBytes", &Debug::natsInBytes), field("natsOutBytes", &Debug::natsOutBytes),
                field("natsReconnects", &Debug::natsReconnects), field("startedTime", &Debug::startedTime),
                field("uptime", &Debug::uptime), field("debugFetchDuration", &Debug::debugFetchDuration),
                field("logOutputs", &Debug::logOutputs), field("configuration", &Debug::configuration),
                field("hostname", &Debug::hostname))

}  // namespace zelk::ds
