// The health-check flag set: one set of descriptors for every family whose
// records embed the health check of their endpoints (routing rules and
// external routes).
#pragma once

#include "lib/cmdline/cmdline.h"
#include "pkg/ds/health_check.h"
#include "src/cli/core/flags.h"

namespace zelk::cmd {

// Registers --health-method, --health-path, --health-status,
// --health-window-size, --health-threshold, --start-healthy, --verify-tls,
// --health-interval, --health-timeout and --health-headers on the command.
void registerHealthCheckFlags(cmdline::Command& c);

// Stores the flags other than the two durations in the record: every one
// at its current value (its default when not given) when `given` is null,
// as in an add; only those given on that command otherwise. Given headers
// replace the old ones whole.
void applyHealthCheckFlags(cmdline::Command* given, ds::HealthCheck& hc);

// Parses --health-interval or --health-timeout into the record, always when
// `given` is null, else only when given on that command. Throws zelk::Error
// "wrong format for health check interval, %w" or "wrong format for health
// check timeout, %w" with the duration parser's message.
void applyHealthCheckInterval(cmdline::Command* given, ds::HealthCheck& hc);
void applyHealthCheckTimeout(cmdline::Command* given, ds::HealthCheck& hc);

}  // namespace zelk::cmd
