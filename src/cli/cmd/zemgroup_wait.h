// The wait of a deployment: polls the controller once a second until every
// deployed group has reached its share of agents, the time limit has passed
// or a compilation has failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pkg/ds/deploy.h"
#include "pkg/ds/zem_group.h"

namespace zelk::cmd {

// The clocks and the pause of the wait; tests drive their own.
struct WaitClock {
  std::function<std::chrono::nanoseconds()> monotonic;  // for elapsed time
  std::function<ds::Time()> wall;                       // compared with the agents' deployed times
  std::function<void(std::chrono::nanoseconds)> sleep;

  static WaitClock system();
};

// The instant taken just before the first deploy request.
struct WaitStart {
  std::chrono::nanoseconds monotonic{};
  ds::Time wall;

  static WaitStart now(const WaitClock& clock) { return {clock.monotonic(), clock.wall()}; }
};

struct DeployWait {
  std::vector<ds::ZEMGroup> groups;  // the deployed groups; names for the progress line
  WaitStart start;
  ds::Duration limit;                      // -w
  std::optional<std::int64_t> percentage;  // -p, when given
  bool showProgress = true;                // false under -j
  // The compile state of a group's last deployment, and the group with its
  // agent states; both throw zelk::Error.
  std::function<ds::Deploy(std::int64_t id)> compileState;
  std::function<ds::ZEMGroup(std::int64_t id)> group;
  std::function<void(std::string_view)> write;  // the progress line, led by "\r"
};

// Runs the cycles; throws zelk::Error "timed out" or "compile failed", or a
// fetch's error. On success returns whether some group was seen with agents,
// which is when the progress line wants its closing line break.
bool waitForDeployment(const DeployWait& w, const WaitClock& clock);

}  // namespace zelk::cmd
